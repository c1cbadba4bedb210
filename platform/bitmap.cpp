// The bitmap: a BMP file read by the loader, its pixels kept as the canvas's QImage.
#include "platform/bitmap.h"

#include <QImage>
#include <utility>

#include "loader/bmp_file.h"

namespace {

// Hands the decoded pixels to a QImage without copying them; the image frees them.
std::unique_ptr<QImage> WrapPixels(TDecodedBmp&& Decoded) {
  auto pixels = std::make_unique<TUninitialisedVector<std::uint32_t>>(std::move(Decoded.Pixels));
  auto image = std::make_unique<QImage>(
      reinterpret_cast<uchar*>(pixels->data()), Decoded.Width, Decoded.Height,
      static_cast<qsizetype>(Decoded.Width) * 4, QImage::Format_RGB32,
      [](void* Info) { delete static_cast<TUninitialisedVector<std::uint32_t>*>(Info); },
      pixels.get());
  pixels.release();
  return image;
}

}  // namespace

TBitmap::TBitmap() : FImage(std::make_unique<QImage>()), FCanvas(FImage.get()) {}

TBitmap::~TBitmap() = default;

void TBitmap::LoadFromFile(const std::string& FileName, const TSizeCheck& CheckSize) {
  // Empty first, so that a failed load leaves an empty bitmap and the old pixels are freed
  // before the new ones are made.
  FImage = std::make_unique<QImage>();
  FCanvas.SetSurface(FImage.get());
  TDecodedBmp decoded = LoadBmpFile(FileName, CheckSize);
  if (decoded.Width == 0 && decoded.Height == 0) return;  // an empty file
  FImage = WrapPixels(std::move(decoded));
  FCanvas.SetSurface(FImage.get());
}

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
