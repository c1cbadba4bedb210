// A picture held as a QImage, with the canvas that draws on it and copies from it.
#include "platform/bitmap.h"

#include <QImage>

TBitmap::TBitmap() : FImage(std::make_unique<QImage>()), FCanvas(FImage.get()) {}

TBitmap::~TBitmap() = default;

int TBitmap::Width() const {
  return FImage->width();
}

int TBitmap::Height() const {
  return FImage->height();
}

void TBitmap::SetSize(int Width, int Height) {
  *FImage = QImage(Width, Height, QImage::Format_RGB32);
  FImage->fill(Qt::black);
  FCanvas.SetSurface(FImage.get());
}
