// Device pixels and lines of letters.
#include "support/pixel_lines.h"

#include <algorithm>
#include <cmath>

int Edge(int V, double Ratio) {
  return static_cast<int>(std::floor(V * Ratio + 0.5));
}

int Band(double Ratio) {
  return std::max(1, static_cast<int>(std::lround(Ratio)));
}

QRect DeviceRect(const QRect& Logical, double Ratio) {
  return QRect(QPoint(Edge(Logical.left(), Ratio), Edge(Logical.top(), Ratio)),
               QPoint(Edge(Logical.right() + 1, Ratio) - 1, Edge(Logical.bottom() + 1, Ratio) - 1));
}

int DeviceSide(int Logical, double Ratio) {
  return static_cast<int>(std::ceil(Logical * Ratio));
}

std::string Line(const QImage& Image, int Fixed, bool Horizontal, const Letters& Names) {
  const int length = Horizontal ? Image.width() : Image.height();
  std::string line;
  for (int i = 0; i < length; ++i) {
    const QRgb pixel = Horizontal ? Image.pixel(i, Fixed) : Image.pixel(Fixed, i);
    const auto named = std::find_if(Names.begin(), Names.end(),
                                    [pixel](const auto& Name) { return Name.first == pixel; });
    line += named == Names.end() ? '?' : named->second;
  }
  return line;
}

void Paint(std::string& Line, int From, int To, char Letter) {
  std::fill(Line.begin() + From, Line.begin() + To, Letter);
}
