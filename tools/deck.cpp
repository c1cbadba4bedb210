// Cropping, scaling, laying out and writing picture strips, and checking them with the game's own
// loader and board rules.
#include "tools/deck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/bitmap.h"
#include "tools/deck_counts.h"

namespace {

constexpr int BmpFileHeaderSize = 14;
constexpr int BmpInfoHeaderSize = 40;
constexpr int BmpBitsPerPixel = 24;
constexpr std::int32_t BmpPixelsPerMetre = 2835;  // 72 dots per inch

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

// Loads a strip as the game does; Width is the strip's width in pixels.
StripLayout LoadStrip(const std::string& FileName, int& Width) {
  TBitmap strip;
  StripLayout layout;
  strip.LoadFromFile(FileName, [&](int StripWidth, int StripHeight) {
    Width = StripWidth;
    layout = LayoutStrip(StripWidth, StripHeight);
  });
  return layout;
}

// A strip the game deals from and that holds whole pictures side by side, as make writes them:
// the only kind of file make replaces when it is also one of the pictures.
bool IsDeck(const std::string& FileName) {
  try {
    int width = 0;
    const StripLayout layout = LoadStrip(FileName, width);
    return layout.ColCount > 0 && width == layout.TileCount * layout.CellSize;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// Images without the old deck at Output, which a "*" catches when make runs again in its folder.
// Refuses Output when it is any other of the Images, and an image that is no regular file.
std::vector<std::string> PicturesToRead(const std::string& Output, const StripTarget& Target,
                                        const std::vector<std::string>& Images,
                                        const MakeReport& Report) {
  std::vector<std::string> pictures;
  bool leftOut = false;
  for (const std::string& image : Images) {
    const FileIdentity identity = CheckPictureFile(image);
    if (!Target.Exists || !(identity == Target.Identity)) {
      pictures.push_back(image);
    } else if (!IsDeck(Output)) {
      throw std::runtime_error("Cannot write \"" + Output + "\": it is the picture \"" + image +
                               "\", not a deck; name the strip to write after -o");
    } else if (!leftOut) {
      leftOut = true;
      if (Report.Notice)
        Report.Notice("leaving out \"" + image + "\": it is the deck being replaced");
    }
  }
  return pictures;
}

void Tell(const MakeReport& Report, const std::string& Text) {
  if (Report.Notice && !Text.empty()) Report.Notice(Text);
}

}  // namespace

void CheckPictureSize(int Size) {
  if (Size < MinPictureSize || Size > MaxPictureSize) {
    throw std::runtime_error("Picture size " + std::to_string(Size) + " is out of range: from " +
                             std::to_string(MinPictureSize) + " to " +
                             std::to_string(MaxPictureSize));
  }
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

StripLayout MakeStrip(const std::string& Output, const std::vector<std::string>& Images, int Size,
                      const MakeReport& Report) {
  CheckPictureSize(Size);
  if (Images.empty()) throw std::runtime_error("A strip needs at least one picture");
  const StripTarget target = CheckStripTarget(Output);
  const std::vector<std::string> pictures = PicturesToRead(Output, target, Images, Report);
  const StripLayout layout = PlanBoard(static_cast<int>(pictures.size()), Size);
  Tell(Report, UnusedPicturesWarning(layout, pictures));
  Tell(Report, ScreenFitWarning(layout));
  std::vector<PictureHeader> headers;
  headers.reserve(pictures.size());
  for (const std::string& picture : pictures) headers.push_back(ReadPictureHeader(picture, Size));
  const std::vector<QImage> cards = DecodeCards(headers, Size, Report.Progress);
  WriteWholeFile(Output, EncodeBmp24(BuildStrip(cards, Size)));
  return layout;
}

StripLayout CheckStrip(const std::string& FileName) {
  int width = 0;
  return LoadStrip(FileName, width);
}

std::string DescribeStrip(const std::string& FileName, const StripLayout& Layout) {
  const std::string size = std::to_string(Layout.CellSize);
  std::string facts;
  if (const int black = BlackCards(Layout)) facts += ", " + std::to_string(black) + " black cards";
  if (const int unused = UnusedPictures(Layout)) {
    facts += ", " + std::to_string(unused) + (unused == 1 ? " picture" : " pictures") + " unused";
  }
  return FileName + ": " + std::to_string(Layout.TileCount) + " pictures of " + size + "x" + size +
         " -> " + std::to_string(Layout.RowCount) + " rows x " + std::to_string(Layout.ColCount) +
         " columns, " + std::to_string(PairsOf(Layout)) + " pairs" + facts + ", board " +
         BoardSizeText(Layout);
}
