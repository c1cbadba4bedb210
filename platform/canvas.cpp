// Drawing on a QImage surface with whole pixels, as the contract in canvas.h lays down.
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

namespace {

// The font size is in points; the screen's logical resolution turns it into pixels.
constexpr double PointsPerInch = 72;
constexpr double FallbackDotsPerInch = 96;

QColor ToQColor(TColor Color) {
  return QColor::fromRgb(ColorToRGB(Color));
}

QRect ToQRect(const TRect& Rect) {
  return QRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
}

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

QFont ToQFont(const TFont& Font) {
  QFont font;
  font.setFamily(QString::fromStdString(Font.Name()));
  font.setPixelSize(PixelSize(Font.Size()));
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

// The part of SourceRect that lies inside Source, laid on black, as an image of SourceRect's size.
QImage SourceOnBlack(const QImage* Source, const QRect& SourceRect) {
  QImage picture(SourceRect.size(), QImage::Format_RGB32);
  picture.fill(Qt::black);
  if (!Source || Source->isNull()) return picture;
  const QRect inside = SourceRect.intersected(Source->rect());
  if (inside.isEmpty()) return picture;
  QPainter painter(&picture);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(inside.topLeft() - SourceRect.topLeft(), *Source, inside);
  return picture;
}

}  // namespace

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

// Opens a painter on the surface with whole-pixel drawing, plain source copies and the clip.
// False when the surface cannot be painted on (no surface, or a format Qt cannot paint).
bool TCanvas::BeginPainting(QPainter& Painter) const {
  if (!FSurface || FSurface->isNull() || !Painter.begin(FSurface)) return false;
  Painter.setRenderHint(QPainter::Antialiasing, false);
  Painter.setRenderHint(QPainter::TextAntialiasing, false);
  Painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  Painter.setCompositionMode(QPainter::CompositionMode_Source);
  if (FClipped) Painter.setClipRect(ToQRect(FClip));
  return true;
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  const TRect area = Rect(X1, Y1, X2, Y2);
  if (IsEmpty(area)) return;
  const QRect outline = ToQRect(area);
  QPainter painter;
  if (!BeginPainting(painter)) return;
  if (FBrush.Style() == bsSolid) {
    painter.fillRect(outline.adjusted(1, 1, -1, -1), ToQColor(FBrush.Color()));
  }
  // The outline as four 1-pixel strips: Qt's line stroker drops corner pixels of a rectangle
  // that crosses the surface's edge, and draws nothing for one a single pixel wide.
  const QColor pen = ToQColor(FPen.Color());
  painter.fillRect(QRect(X1, Y1, outline.width(), 1), pen);
  painter.fillRect(QRect(X1, Y2 - 1, outline.width(), 1), pen);
  painter.fillRect(QRect(X1, Y1, 1, outline.height()), pen);
  painter.fillRect(QRect(X2 - 1, Y1, 1, outline.height()), pen);
  painter.end();
  Changed(area);
}

void TCanvas::CopyRect(const TRect& Dest, const TCanvas& Source, const TRect& SourceRect) {
  if (IsEmpty(Dest) || IsEmpty(SourceRect)) return;
  const QRect target = ToQRect(Dest);
  const QRect source = ToQRect(SourceRect);
  const QImage* sourceImage = Source.Surface();
  // Straight from the source when it holds the whole rectangle; otherwise from a copy laid on
  // black. A copy within one surface also goes through a copy, so it never reads what it wrote.
  const bool direct =
      sourceImage && sourceImage != FSurface && sourceImage->rect().contains(source);
  const QImage picture = direct ? QImage() : SourceOnBlack(sourceImage, source);
  QPainter painter;
  if (!BeginPainting(painter)) return;
  if (direct) {
    painter.drawImage(target, *sourceImage, source);
  } else {
    painter.drawImage(target, picture);
  }
  painter.end();
  Changed(Dest);
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
  if (Text.empty()) return;
  const QString text = QString::fromStdString(Text);
  QPainter painter;
  if (!BeginPainting(painter)) return;
  painter.setFont(ToQFont(FFont));
  const QFontMetrics metrics = painter.fontMetrics();
  const TRect box =
      Rect(X, Y, X + metrics.horizontalAdvance(text), Y + metrics.ascent() + metrics.descent());
  if (FBrush.Style() == bsSolid) painter.fillRect(ToQRect(box), ToQColor(FBrush.Color()));
  // Glyphs are drawn over the box, not copied with their empty surroundings.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setPen(ToQColor(FFont.Color()));
  painter.drawText(X, Y + metrics.ascent(), text);
  painter.end();
  Changed(box);
}
