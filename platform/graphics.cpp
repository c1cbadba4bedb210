// System colours looked up in the application's palette.
#include "platform/graphics.h"

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace {
constexpr TColor SystemColorFlag = 0xFF000000;

QPalette::ColorRole PaletteRole(TColor Color) {
  switch (Color) {
    case clBtnFace:
      return QPalette::Button;
    case clBtnText:
      return QPalette::ButtonText;
    default:
      return QPalette::WindowText;
  }
}

std::uint32_t SystemColor(TColor Color) {
  const QPalette palette = QGuiApplication::palette();
  return palette.color(QPalette::Active, PaletteRole(Color)).rgb() & 0xFFFFFF;
}

// One channel of 0 to 255 made linear, as sRGB defines it.
double Linear(std::uint32_t Channel) {
  const double value = Channel / 255.0;
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(std::uint32_t Rgb) {
  return 0.2126 * Linear((Rgb >> 16) & 0xFF) + 0.7152 * Linear((Rgb >> 8) & 0xFF) +
         0.0722 * Linear(Rgb & 0xFF);
}
}  // namespace

double ContrastRatio(std::uint32_t RgbA, std::uint32_t RgbB) {
  const double a = RelativeLuminance(RgbA), b = RelativeLuminance(RgbB);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

std::uint32_t ColorToRGB(TColor Color) {
  if ((Color & SystemColorFlag) == SystemColorFlag) return SystemColor(Color);
  // Plain colours are stored as 0x00BBGGRR.
  return ((Color & 0xFF) << 16) | (Color & 0xFF00) | ((Color >> 16) & 0xFF);
}
