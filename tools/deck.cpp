// Cropping, scaling, laying out and writing picture strips, and checking them with the game's own
// loader and board rules.
#include "tools/deck.h"

#include <QFile>
#include <QImageReader>
#include <QSaveFile>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/bitmap.h"

namespace {

constexpr int BmpFileHeaderSize = 14;
constexpr int BmpInfoHeaderSize = 40;
constexpr int BmpBitsPerPixel = 24;
constexpr std::int32_t BmpPixelsPerMetre = 2835;  // 72 dots per inch

QString FromLocal(const std::string& FileName) {
  return QFile::decodeName(QByteArray::fromStdString(FileName));
}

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
  return (3 * static_cast<std::int64_t>(Width) + 3) / 4 * 4;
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

void CheckPictureSize(int Size) {
  if (Size < MinPictureSize || Size > MaxPictureSize) {
    throw std::runtime_error("Picture size " + std::to_string(Size) + " is out of range: from " +
                             std::to_string(MinPictureSize) + " to " +
                             std::to_string(MaxPictureSize));
  }
}

QImage ReadPicture(const std::string& FileName) {
  QImageReader reader(FromLocal(FileName));
  reader.setAutoTransform(true);
  QImage picture;
  if (!reader.read(&picture)) {
    throw std::runtime_error("Cannot read image \"" + FileName +
                             "\": " + reader.errorString().toStdString());
  }
  return picture;
}

QImage SquarePicture(const QImage& Picture, int Size) {
  const int side = std::min(Picture.width(), Picture.height());
  // Scaling premultiplied pixels keeps the colour of transparent parts from bleeding in.
  const QImage square =
      Picture.copy((Picture.width() - side) / 2, (Picture.height() - side) / 2, side, side)
          .convertToFormat(Picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                     : QImage::Format_RGB32);
  return Opaque(square.scaled(Size, Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QImage BuildStrip(const std::vector<QImage>& Squares, int Size) {
  QImage strip(Size * static_cast<int>(Squares.size()), Size + 1, QImage::Format_RGB32);
  strip.fill(Qt::white);
  for (std::size_t k = 0; k < Squares.size(); ++k) {
    const QImage square = Squares[k].convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < Size; ++y) {
      std::memcpy(strip.scanLine(y) + k * Size * sizeof(QRgb), square.constScanLine(y),
                  Size * sizeof(QRgb));
    }
  }
  return strip;
}

QByteArray EncodeBmp24(const QImage& Image) {
  const QImage pixels = Image.convertToFormat(QImage::Format_RGB32);
  const std::int64_t rowSize = BmpRowSize(pixels.width());
  const std::int64_t dataSize = rowSize * pixels.height();
  const std::int64_t fileSize = BmpFileHeaderSize + BmpInfoHeaderSize + dataSize;
  if (fileSize > std::numeric_limits<std::int32_t>::max()) {
    throw std::runtime_error("A strip this large cannot be written as a BMP file");
  }
  QByteArray bytes;
  bytes.reserve(static_cast<int>(fileSize));

  bytes.append("BM");
  PutUint32(bytes, static_cast<std::uint32_t>(fileSize));
  PutUint32(bytes, 0);  // reserved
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

  const int padding = static_cast<int>(rowSize - 3 * static_cast<std::int64_t>(pixels.width()));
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

void WriteWholeFile(const std::string& FileName, const QByteArray& Bytes) {
  // QSaveFile writes to a temporary file in the same folder and renames it over FileName on
  // commit; when anything fails, it removes the temporary file and leaves FileName alone.
  QSaveFile file(FromLocal(FileName));
  const bool written =
      file.open(QIODevice::WriteOnly) && file.write(Bytes) == Bytes.size() && file.commit();
  if (!written) {
    throw std::runtime_error("Cannot write \"" + FileName +
                             "\": " + file.errorString().toStdString());
  }
}

StripLayout MakeStrip(const std::string& Output, const std::vector<std::string>& Images, int Size) {
  CheckPictureSize(Size);
  if (Images.empty()) throw std::runtime_error("A strip needs at least one picture");
  const StripLayout layout = LayoutStrip(
      static_cast<std::int64_t>(Size) * static_cast<std::int64_t>(Images.size()), Size + 1);
  std::vector<QImage> squares;
  squares.reserve(Images.size());
  for (const std::string& image : Images)
    squares.push_back(SquarePicture(ReadPicture(image), Size));
  WriteWholeFile(Output, EncodeBmp24(BuildStrip(squares, Size)));
  return layout;
}

StripLayout CheckStrip(const std::string& FileName) {
  TBitmap strip;
  StripLayout layout;
  strip.LoadFromFile(FileName,
                     [&layout](int Width, int Height) { layout = LayoutStrip(Width, Height); });
  return layout;
}

std::string DescribeStrip(const std::string& FileName, const StripLayout& Layout) {
  const std::string size = std::to_string(Layout.CellSize);
  return FileName + ": " + std::to_string(Layout.TileCount) + " pictures of " + size + "x" + size +
         " -> " + std::to_string(Layout.RowCount) + " rows x " + std::to_string(Layout.ColCount) +
         " columns, " + std::to_string(Layout.RowCount * Layout.ColCount / 2) + " pairs";
}
