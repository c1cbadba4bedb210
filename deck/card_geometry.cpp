// The geometry of a card cut from a photo, and its pixels laid over white.
#include "deck/card_geometry.h"

#include <algorithm>
#include <cstdint>

namespace {

// Region of Picture without copying its pixels when they lie on whole bytes; the result shares
// Picture's memory and must not outlive it.
QImage CutOut(const QImage& Picture, const QRect& Region) {
  if (Picture.depth() < 8) return Picture.copy(Region);
  const uchar* first = Picture.constScanLine(Region.top()) +
                       static_cast<std::size_t>(Region.left()) * (Picture.depth() / 8);
  QImage view(first, Region.width(), Region.height(), Picture.bytesPerLine(), Picture.format());
  view.setColorTable(Picture.colorTable());
  return view;
}

// Lays a premultiplied pixel over white: each channel gains what the pixel's alpha leaves out.
QRgb OverWhite(QRgb Pixel) {
  const int clear = 255 - qAlpha(Pixel);
  return qRgb(qRed(Pixel) + clear, qGreen(Pixel) + clear, qBlue(Pixel) + clear);
}

QImage Opaque(const QImage& Picture) {
  if (!Picture.hasAlphaChannel()) return Picture.convertToFormat(QImage::Format_RGB32);
  QImage opaque = Picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < opaque.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(opaque.scanLine(y));
    std::transform(row, row + opaque.width(), row, OverWhite);
  }
  return opaque.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

int CeilDiv(std::int64_t Value, std::int64_t Divisor) {
  return static_cast<int>((Value + Divisor - 1) / Divisor);
}

QRect CentredSquare(QSize Size) {
  const int side = std::min(Size.width(), Size.height());
  return QRect((Size.width() - side) / 2, (Size.height() - side) / 2, side, side);
}

QSize CoverSize(QSize Stored, int Side) {
  const int shorter = std::min(Stored.width(), Stored.height());
  return QSize(CeilDiv(std::int64_t{Stored.width()} * Side, shorter),
               CeilDiv(std::int64_t{Stored.height()} * Side, shorter));
}

int JpegScaleDenominator(QSize Stored, int Size) {
  const int shorter = std::min(Stored.width(), Stored.height());
  int denominator = 1;
  while (denominator < 8 && shorter / (2 * denominator) >= Size) denominator *= 2;
  return denominator;
}

QRect AlignedSquare(QSize Stored, int Step) {
  const int side = std::min(Stored.width(), Stored.height()) / Step * Step;
  return QRect((Stored.width() - side) / 2 / Step * Step,
               (Stored.height() - side) / 2 / Step * Step, side, side);
}

QImage SquarePicture(const QImage& Picture, int Size) {
  const QRect square = CentredSquare(Picture.size());
  if (square.width() == Size) return Opaque(Picture.copy(square));
  return Opaque(
      CutOut(Picture, square).scaled(Size, Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
