// The 24-bit BMP writer.
#include "deck/bmp_writer.h"

#include <QImage>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

constexpr int BmpFileHeaderSize = 14;
constexpr int BmpInfoHeaderSize = 40;
constexpr int BmpBitsPerPixel = 24;
constexpr std::int32_t BmpPixelsPerMetre = 2835;  // 72 dots per inch

// Emits the low byte first, as BMP stores its numbers; shifting rather than copying memory makes
// the result independent of the host's byte order.
void PutUint16(QByteArray& Bytes, std::uint16_t Value) {
  Bytes.append(static_cast<char>(Value & 0xFF));
  Bytes.append(static_cast<char>(Value >> 8));
}

void PutUint32(QByteArray& Bytes, std::uint32_t Value) {
  for (int shift = 0; shift < 32; shift += 8)
    Bytes.append(static_cast<char>((Value >> shift) & 0xFF));
}

// Bytes of one pixel row in the file: 3 per pixel, padded to a multiple of 4.
std::int64_t BmpRowSize(int Width) {
  // Adding 3 before the integer division rounds up: width 5 gives 15, then 18 / 4 * 4 = 16, while
  // width 4 stays at 12. Widening first keeps the product from overflowing int.
  return (3 * static_cast<std::int64_t>(Width) + 3) / 4 * 4;
}

}  // namespace

QByteArray EncodeBmp24(const QImage& Image) {
  // Gives every pixel the 32-bit QRgb layout that the row cast below relies on, whatever format
  // came in.
  const QImage pixels = Image.convertToFormat(QImage::Format_RGB32);
  const std::int64_t rowSize = BmpRowSize(pixels.width());
  const std::int64_t dataSize = rowSize * pixels.height();
  const std::int64_t fileSize = BmpFileHeaderSize + BmpInfoHeaderSize + dataSize;
  // Checked in 64 bits before anything is narrowed, so the int passed to reserve and the 32-bit
  // header fields below hold their values exactly.
  if (fileSize > std::numeric_limits<std::int32_t>::max()) {
    throw std::runtime_error("A strip this large cannot be written as a BMP file");
  }
  QByteArray bytes;
  bytes.reserve(static_cast<int>(fileSize));

  bytes.append("BM");
  PutUint32(bytes, static_cast<std::uint32_t>(fileSize));
  PutUint32(bytes, 0);  // reserved
  // Offset of the first pixel byte: 14 + 40 = 54, as no palette lies between.
  PutUint32(bytes, BmpFileHeaderSize + BmpInfoHeaderSize);

  PutUint32(bytes, BmpInfoHeaderSize);
  PutUint32(bytes, static_cast<std::uint32_t>(pixels.width()));
  PutUint32(bytes, static_cast<std::uint32_t>(pixels.height()));  // positive: bottom-up
  PutUint16(bytes, 1);                                            // planes
  PutUint16(bytes, BmpBitsPerPixel);
  PutUint32(bytes, 0);  // no compression
  PutUint32(bytes, static_cast<std::uint32_t>(dataSize));
  PutUint32(bytes, BmpPixelsPerMetre);
  PutUint32(bytes, BmpPixelsPerMetre);
  PutUint32(bytes, 0);  // no palette
  PutUint32(bytes, 0);  // every colour matters

  // From 0 to 3 bytes: width 5 needs 16 - 15 = 1.
  const int padding = static_cast<int>(rowSize - 3 * static_cast<std::int64_t>(pixels.width()));
  // Starts at the last row to match the positive height in the header; top-down order would show
  // the picture upside down.
  for (int y = pixels.height() - 1; y >= 0; --y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      bytes.append(static_cast<char>(qBlue(row[x])));
      bytes.append(static_cast<char>(qGreen(row[x])));
      bytes.append(static_cast<char>(qRed(row[x])));
    }
    bytes.append(padding, '\0');
  }
  return bytes;
}
