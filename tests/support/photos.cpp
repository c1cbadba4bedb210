// Photos the deck tests make: small pictures of known colours, encoded in every format, and
// files shaped as cameras and damaged copies leave them.
#include "support/photos.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <random>

namespace {

// The CRC-32 that ends each PNG chunk, over the chunk's type and data.
std::uint32_t PngCrc(const QByteArray& Bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : Bytes) {
    crc ^= static_cast<std::uint8_t>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1 ? 0xEDB88320u : 0);
  }
  return ~crc;
}

void PutBigEndian(QByteArray& Bytes, int Offset, std::uint32_t Value) {
  for (int i = 0; i < 4; ++i) Bytes[Offset + i] = static_cast<char>(Value >> (24 - 8 * i));
}

}  // namespace

// A photo of Width x Height whose centred square is Top above Bottom, the rest CutAway. Filled a
// row at a time, so a photo of a hundred megapixels takes a fraction of a second.
QImage Photo(int Width, int Height, QRgb Top, QRgb Bottom) {
  QImage photo(Width, Height, QImage::Format_RGB888);
  const int side = std::min(Width, Height);
  const int left = (Width - side) / 2;
  const int top = (Height - side) / 2;
  const auto row = [&](QRgb Inside) {
    QByteArray bytes(3 * Width, '\0');
    for (int x = 0; x < Width; ++x) {
      const QRgb colour = x >= left && x < left + side ? Inside : CutAway;
      bytes[3 * x] = static_cast<char>(qRed(colour));
      bytes[3 * x + 1] = static_cast<char>(qGreen(colour));
      bytes[3 * x + 2] = static_cast<char>(qBlue(colour));
    }
    return bytes;
  };
  const QByteArray edge = row(CutAway);
  const QByteArray upper = row(Top);
  const QByteArray lower = row(Bottom);
  for (int y = 0; y < Height; ++y) {
    const bool inSquare = y >= top && y < top + side;
    const QByteArray& pattern = !inSquare ? edge : y < top + side / 2 ? upper : lower;
    std::memcpy(photo.scanLine(y), pattern.constData(), static_cast<std::size_t>(pattern.size()));
  }
  return photo;
}

// A photo of random pixels: its compressed data fills most of its file, so a cut anywhere past
// the header cuts the pixels.
QImage NoisyPhoto(int Width, int Height) {
  std::mt19937 random(11);
  QImage photo(Width, Height, QImage::Format_RGB32);
  for (int y = 0; y < Height; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
    for (int x = 0; x < Width; ++x) row[x] = random() | 0xFF000000u;
  }
  return photo;
}

QByteArray Encoded(const QImage& Image, const char* Format, int Quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(Image.save(&buffer, Format, Quality)) << Format;
  return bytes;
}

void WriteBytes(const QString& FileName, const QByteArray& Bytes) {
  QFile file(FileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << FileName.toStdString();
  ASSERT_EQ(file.write(Bytes), Bytes.size());
}

QByteArray ReadBytes(const QString& FileName) {
  QFile file(FileName);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << FileName.toStdString();
  return file.readAll();
}

// A JPEG whose header says to turn it by a quarter clockwise to show it (EXIF orientation 6), as
// phones store photos taken upright.
QByteArray StoredSideways(const QByteArray& Jpeg) {
  QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);           // big-endian, first directory at 8
  tiff += QByteArray("\0\x01", 2);                    // one entry:
  tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);  // orientation, one 16-bit value,
  tiff += QByteArray("\0\x06\0\0", 4);                // 6
  tiff += QByteArray(4, '\0');                        // no further directory
  const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
  const int length = exif.size() + 2;
  QByteArray segment("\xff\xe1", 2);
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  return Jpeg.left(2) + segment + exif + Jpeg.mid(2);
}

// A JPEG with three stray bytes after its first segment: libjpeg remarks on them and decodes the
// picture whole, as it does for many cameras' files.
QByteArray WithStrayBytes(const QByteArray& Jpeg) {
  const int firstSegmentEnd =
      4 + (static_cast<std::uint8_t>(Jpeg[4]) << 8 | static_cast<std::uint8_t>(Jpeg[5]));
  return Jpeg.left(firstSegmentEnd) + QByteArray("\x01\x02\x03", 3) + Jpeg.mid(firstSegmentEnd);
}

// A small PNG whose header, checksum and all, claims Width x Height pixels, stored as the toolkit
// stores a picture of Format.
QByteArray PngClaiming(std::uint32_t Width, std::uint32_t Height, QImage::Format Format) {
  QByteArray png = Encoded(Photo(16, 16, Red, Blue).convertToFormat(Format), "PNG");
  constexpr int HeaderType = 12;  // after the signature and the header chunk's length
  PutBigEndian(png, HeaderType + 4, Width);
  PutBigEndian(png, HeaderType + 8, Height);
  PutBigEndian(png, HeaderType + 17, PngCrc(png.mid(HeaderType, 17)));
  return png;
}

QRgb PhotoColour(int Number) {
  return QColor::fromHsv(Number * 17 % 360, 255, 220).rgb();
}

QString PhotoName(int Number) {
  return QString("photos/img%1.jpg").arg(Number, 2, 10, QChar('0'));
}

QStringList Photos(int Count) {
  QStringList names;
  for (int k = 1; k <= Count; ++k) names << PhotoName(k);
  return names;
}

// The 20 small JPEG photos of a folder "photos", each of its own colours.
void WriteTwentyPhotos(const QTemporaryDir& Folder) {
  for (int k = 1; k <= 20; ++k) {
    WriteBytes(Folder.filePath(PhotoName(k)),
               Encoded(Photo(96, 64, PhotoColour(k), PhotoColour(k + 20)), "JPEG"));
  }
}
