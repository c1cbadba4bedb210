// Drawing on a QImage surface with whole device pixels, as the contract in canvas.h lays down.
#include "platform/canvas.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "platform/qt_graphics.h"

namespace {

// The font size is in points; the screen's logical resolution turns it into pixels.
constexpr double PointsPerInch = 72;
constexpr double FallbackDotsPerInch = 96;

bool IsEmpty(const TRect& Rect) {
  return Rect.Width() <= 0 || Rect.Height() <= 0;
}

// The primary screen's logical dots per inch, vertically, as text sizes on screen use; 96 when
// the application has no screen.
double ScreenDotsPerInch() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInchY() : FallbackDotsPerInch;
}

// The font's height in pixels, rounded to the nearest pixel and never below one.
int PixelSize(int Points) {
  return std::max(1, static_cast<int>(std::lround(Points * ScreenDotsPerInch() / PointsPerInch)));
}

QFont ToQFont(const TFont& Font, int PixelSize) {
  QFont font;
  font.setFamily(QString::fromStdString(Font.Name()));
  font.setPixelSize(PixelSize);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

// The width of a 1-pixel pen line in device pixels.
int PenBand(double Ratio) {
  return std::max(1, static_cast<int>(std::lround(Ratio)));
}

// The part of SourceRect (in Source's own pixels) that lies inside Source, laid on black, as an
// image of SourceRect's size.
QImage SourceOnBlack(const QImage* Source, const QRect& SourceRect) {
  QImage picture(SourceRect.size(), QImage::Format_RGB32);
  picture.fill(Qt::black);
  if (!Source || Source->isNull()) return picture;
  const QRect inside = SourceRect.intersected(Source->rect());
  if (inside.isEmpty()) return picture;
  QPainter painter(&picture);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(inside.topLeft() - SourceRect.topLeft(), DeviceView(*Source), inside);
  return picture;
}

// The box of Text written at (X, Y) in Font: as wide as the text advances and as high as the
// font's ascent plus descent, measured as on an image, where the canvas draws.
TRect TextBox(const QFont& Font, int X, int Y, const QString& Text) {
  const QImage device(1, 1, QImage::Format_RGB32);
  const QFontMetrics metrics(Font, &device);
  return Rect(X, Y, X + metrics.horizontalAdvance(Text), Y + metrics.ascent() + metrics.descent());
}

}  // namespace

int ToDevice(int Value, double Ratio) {
  if (Ratio == 1) return Value;
  return static_cast<int>(std::floor(Value * Ratio + 0.5));
}

TRect ToDevice(const TRect& Area, double Ratio) {
  return Rect(ToDevice(Area.Left, Ratio), ToDevice(Area.Top, Ratio), ToDevice(Area.Right, Ratio),
              ToDevice(Area.Bottom, Ratio));
}

TCanvas::TCanvas(QImage* Surface) : FSurface(Surface) {}

TCanvas::~TCanvas() = default;

void TCanvas::SetClip(const TRect& Clip) {
  FClipped = true;
  FClip = Clip;
}

void TCanvas::ClearClip() {
  FClipped = false;
}

void TCanvas::Changed(const TRect& Area) {
  if (FOnChanged) FOnChanged(Area);
}

double TCanvas::Ratio() const {
  return FSurface ? FSurface->devicePixelRatio() : 1;
}

TRect TCanvas::DeviceRect(const TRect& Area) const {
  return ToDevice(Area, Ratio());
}

// Opens a painter in device pixels on the surface (through Device, a view of it, when it has a
// ratio of its own), with whole-pixel drawing, plain source copies and the clip. False when the
// surface cannot be painted on (no surface, or a format Qt cannot paint).
bool TCanvas::BeginPainting(QPainter& Painter, QImage& Device) const {
  if (!FSurface || FSurface->isNull()) return false;
  QImage* target = FSurface;
  if (Ratio() != 1) {
    Device = DeviceView(*FSurface);
    target = &Device;
  }
  if (!Painter.begin(target)) return false;
  Painter.setRenderHint(QPainter::Antialiasing, false);
  Painter.setRenderHint(QPainter::TextAntialiasing, false);
  Painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  Painter.setCompositionMode(QPainter::CompositionMode_Source);
  if (FClipped) Painter.setClipRect(ToQRect(DeviceRect(FClip)));
  return true;
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  const TRect area = Rect(X1, Y1, X2, Y2);
  if (IsEmpty(area)) return;
  const QRect outline = ToQRect(DeviceRect(area));
  QImage view;
  QPainter painter;
  if (!BeginPainting(painter, view)) return;
  const int band = PenBand(Ratio());
  if (FBrush.Style() == bsSolid) {
    painter.fillRect(outline.adjusted(band, band, -band, -band), ToQColor(FBrush.Color()));
  }
  // The outline as four bands: Qt's line stroker drops corner pixels of a rectangle that crosses
  // the surface's edge, and draws nothing for one a single pixel wide.
  const QColor pen = ToQColor(FPen.Color());
  const int width = outline.width();
  const int height = outline.height();
  painter.fillRect(QRect(outline.left(), outline.top(), width, band) & outline, pen);
  painter.fillRect(QRect(outline.left(), outline.bottom() + 1 - band, width, band) & outline, pen);
  painter.fillRect(QRect(outline.left(), outline.top(), band, height) & outline, pen);
  painter.fillRect(QRect(outline.right() + 1 - band, outline.top(), band, height) & outline, pen);
  painter.end();
  Changed(area);
}

void TCanvas::CopyRect(const TRect& Dest, const TCanvas& Source, const TRect& SourceRect) {
  if (IsEmpty(Dest) || IsEmpty(SourceRect)) return;
  const QRect target = ToQRect(DeviceRect(Dest));
  const QRect source = ToQRect(Source.DeviceRect(SourceRect));
  const QImage* sourceImage = Source.Surface();
  // Straight from the source when it holds the whole rectangle; otherwise from a copy laid on
  // black. A copy within one surface also goes through a copy, so it never reads what it wrote.
  const bool direct =
      sourceImage && sourceImage != FSurface && sourceImage->rect().contains(source);
  const QImage picture = direct ? QImage() : SourceOnBlack(sourceImage, source);
  QImage view;
  QPainter painter;
  if (!BeginPainting(painter, view)) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform, !IsWhole(Ratio()));
  if (direct && sourceImage->devicePixelRatio() == 1) {
    painter.drawImage(target, *sourceImage, source);
  } else if (direct) {
    painter.drawImage(target, DeviceView(*sourceImage), source);
  } else {
    painter.drawImage(target, picture);
  }
  painter.end();
  Changed(Dest);
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
  if (Text.empty()) return;
  const QString text = QString::fromStdString(Text);
  const int pixelSize = PixelSize(FFont.Size());
  const QFont logicalFont = ToQFont(FFont, pixelSize);
  const TRect box = TextBox(logicalFont, X, Y, text);
  QImage view;
  QPainter painter;
  if (!BeginPainting(painter, view)) return;
  const QRect deviceBox = ToQRect(DeviceRect(box));
  if (FBrush.Style() == bsSolid) painter.fillRect(deviceBox, ToQColor(FBrush.Color()));
  painter.setFont(
      Ratio() == 1
          ? logicalFont
          : ToQFont(FFont, std::max(1, static_cast<int>(std::lround(pixelSize * Ratio())))));
  // Glyphs are drawn over the box, not copied with their empty surroundings, and stay inside it.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setClipRect(deviceBox, FClipped ? Qt::IntersectClip : Qt::ReplaceClip);
  painter.setPen(ToQColor(FFont.Color()));
  painter.drawText(deviceBox.left(), deviceBox.top() + painter.fontMetrics().ascent(), text);
  painter.end();
  Changed(box);
}
