// Headers, scaled decoding, and damage found by the decoder, every byte read from the picture's
// one open file.
#include "deck/deck_decode.h"

#include <QImageIOHandler>
#include <QImageReader>
#include <QPixelFormat>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>

#include "deck/address_space.h"
#include "deck/card_geometry.h"
#include "deck/deck_text.h"
#include "deck/gif_blocks.h"
#include "deck/heif_decode.h"
#include "deck/toolkit_remarks.h"
#include "loader/bmp_decoder.h"
#include "loader/regular_file.h"

namespace {

constexpr std::int64_t MiB = std::int64_t{1} << 20;
// The toolkit's own bound on one decoding, used when a header does not tell the size.
constexpr int ToolkitAllocationLimitMiB = 128;
// A picture that cannot be cut to its square while decoding is decoded with its square this many
// times the card's side, then cut and smoothed: a cut between pixels blurs the card's edge less.
constexpr int CutMargin = 2;
// The game's decoder holds 4 bytes a pixel; a BMP file holds at most as many bytes of pixels,
// besides its headers and palette.
constexpr std::uint64_t MaxBmpFileBytes = MaxPhotoDecodeBytes + MiB;

// Room for what a decoder holds besides the pixels of the estimate: its libraries' buffers, and the
// stacks of the threads the toolkit converts pictures on.
constexpr std::int64_t DecoderRoom = 32 * MiB;

const char NotEnoughMemory[] = "not enough memory to decode it";
const char NotAPicture[] = "not a picture this tool can read (PNG, JPEG, BMP, GIF, ...)";

// The toolkit's JPEG reader names its format either way, as the file suffixes do.
bool IsJpeg(const QByteArray& Format) {
  return Format == "jpeg" || Format == "jpg";
}

// The file's first Count bytes, or as many as it has.
QByteArray FirstBytes(const PictureFile& Picture, int Count) {
  QByteArray bytes(Count, '\0');
  try {
    bytes.truncate(static_cast<int>(
        ReadAt(Picture.File->Get(), bytes.data(), static_cast<std::size_t>(Count), 0)));
  } catch (const std::system_error& e) {
    RefuseToRead(Picture.FileName, e.code().message());
  }
  return bytes;
}

// The game's decoder's texts said of a photo.
std::string BmpReason(const std::string& DecoderText) {
  if (DecoderText == "Stream read error") return "the file is cut short";
  if (DecoderText == "Bitmap image is too large") {
    return "its pixels need more than the " + std::to_string(MaxPhotoDecodeBytes / MiB) +
           " MiB allowed to decode";
  }
  return "the BMP file is damaged or of a kind the game does not read";
}

// Decodes the BMP picture with the game's decoder; CheckSize sees its size before any pixel.
TDecodedBmp DecodeBmpPicture(const PictureFile& Picture, const TSizeCheck& CheckSize) {
  TDescriptorSource source(Picture.File->Get(), MaxBmpFileBytes);
  try {
    return DecodeBmp(source, static_cast<std::uint64_t>(MaxPhotoDecodeBytes), CheckSize);
  } catch (const std::system_error& e) {
    RefuseToRead(Picture.FileName, e.code().message());
  } catch (const std::runtime_error& e) {
    RefuseToRead(Picture.FileName, BmpReason(e.what()));
  }
}

// Stops the game's decoder once it has told the size.
struct SizeTold {};

QSize BmpSize(const PictureFile& Picture) {
  QSize size;
  try {
    DecodeBmpPicture(Picture, [&](int Width, int Height) {
      size = QSize(Width, Height);
      throw SizeTold{};
    });
  } catch (const SizeTold&) {
  }
  return size;
}

// Bytes a pixel of Format takes, at least one.
int BytesPerPixel(QImage::Format Format) {
  return std::max(1, QImage::toPixelFormat(Format).bitsPerPixel() / 8);
}

// The toolkit scales smoothly in 32-bit pixels, 64-bit ones for pictures of more than 8 bits a
// channel and 128-bit ones for 32-bit floating point; a picture in any other format is first
// converted to one of those.
int ScalingBytesPerPixel(QImage::Format Format) {
  const QPixelFormat pixel = QImage::toPixelFormat(Format);
  const int bitsPerChannel = pixel.bitsPerPixel() / std::max(1, int{pixel.channelCount()});
  if (bitsPerChannel > 16) return 16;
  return bitsPerChannel > 8 ? 8 : 4;
}

bool IsScalingFormat(QImage::Format Format) {
  return Format == QImage::Format_RGB32 || Format == QImage::Format_ARGB32_Premultiplied ||
         Format == QImage::Format_RGBX64 || Format == QImage::Format_RGBA64_Premultiplied;
}

// Bytes per stored pixel that decoding and scaling hold at once: the decoded picture, and unless
// it is scaled as it is, its converted copy; a picture narrower than that copy (grey, palette)
// holds, as measured, a second copy of its own while it is widened.
int HeldBytesPerPixel(QImage::Format Format) {
  const int stored = BytesPerPixel(Format);
  if (IsScalingFormat(Format)) return stored;
  const int scaling = ScalingBytesPerPixel(Format);
  return stored + scaling + (stored < scaling ? stored : 0);
}

std::int64_t EstimateDecodeBytes(const QImageReader& Reader, QSize Stored, int Size) {
  if (!Stored.isValid()) return ToolkitAllocationLimitMiB * MiB;
  std::int64_t pixels = std::int64_t{Stored.width()} * Stored.height();
  if (IsJpeg(Reader.format())) {
    const int denominator = JpegScaleDenominator(Stored, Size);
    pixels =
        std::int64_t{CeilDiv(Stored.width(), denominator)} * CeilDiv(Stored.height(), denominator);
  }
  return pixels * HeldBytesPerPixel(Reader.imageFormat());
}

int AllocationLimitMiB(std::int64_t DecodeBytes) {
  return std::max(ToolkitAllocationLimitMiB, CeilDiv(DecodeBytes, MiB) + 1);
}

void ReadToolkitHeader(PictureHeader& Header, int Size) {
  const std::unique_ptr<QIODevice> device = OpenPictureDevice(Header.Picture);
  // What the toolkit remarks on a header it cannot read says why; on a good one, the decoding
  // remarks again on what matters.
  const ToolkitRemarks remarks;
  QImageReader reader(device.get());
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) RefuseToRead(Header.Picture.FileName, NotAPicture);
  Header.Format = reader.format();
  if (reader.supportsOption(QImageIOHandler::Size)) {
    Header.StoredSize = reader.size();
    if (Header.StoredSize.isEmpty()) {
      RefuseToRead(Header.Picture.FileName,
                   "its size cannot be read: the file is damaged or cut short" + remarks.First());
    }
  }
  if (Header.Format == "gif") {
    const GifEnding ending = WalkGifBlocks(*device);
    if (ending == GifEnding::CutShort)
      RefuseToRead(Header.Picture.FileName, "the file is cut short");
    if (ending == GifEnding::Damaged)
      RefuseToRead(Header.Picture.FileName, "the GIF file is damaged");
  }
  Header.DecodeBytes = EstimateDecodeBytes(reader, Header.StoredSize, Size);
}

void CheckDecodeBytes(const PictureHeader& Header) {
  if (Header.DecodeBytes <= MaxPhotoDecodeBytes) return;
  RefuseToRead(Header.Picture.FileName,
               "its " + std::to_string(Header.StoredSize.width()) + " x " +
                   std::to_string(Header.StoredSize.height()) + " pixels need " +
                   std::to_string(Header.DecodeBytes / MiB) + " MiB to decode, more than the " +
                   std::to_string(MaxPhotoDecodeBytes / MiB) + " MiB allowed");
}

QImage DecodeBmpCard(const PictureHeader& Header, int Size) {
  TDecodedBmp decoded = DecodeBmpPicture(Header.Picture, {});
  const QImage picture(reinterpret_cast<const uchar*>(decoded.Pixels.data()), decoded.Width,
                       decoded.Height, static_cast<qsizetype>(decoded.Width) * 4,
                       QImage::Format_RGB32);
  // SquarePicture copies what it keeps, before the decoded pixels go.
  return SquarePicture(picture, Size);
}

QImage DecodeToolkitCard(const PictureHeader& Header, int Size) {
  const std::unique_ptr<QIODevice> device = OpenPictureDevice(Header.Picture);
  QImageReader reader(device.get(), Header.Format);
  reader.setAutoTransform(true);
  reader.setAllocationLimit(AllocationLimitMiB(Header.DecodeBytes));
  if (Header.StoredSize.isValid()) {
    const QRect square =
        AlignedSquare(Header.StoredSize, JpegScaleDenominator(Header.StoredSize, Size));
    const bool cuts = reader.supportsOption(QImageIOHandler::ClipRect);
    if (cuts) reader.setClipRect(square);
    if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
      reader.setScaledSize(
          cuts ? QSize(Size, Size)
               : CoverSize(Header.StoredSize, std::min(square.width(), CutMargin * Size)));
    }
  }
  QImage picture;
  const ToolkitRemarks remarks;
  if (!reader.read(&picture)) {
    if (remarks.TellOfNoMemory()) RefuseToRead(Header.Picture.FileName, NotEnoughMemory);
    RefuseToRead(Header.Picture.FileName, "the picture is damaged or cut short (" +
                                              reader.errorString().toStdString() + ")");
  }
  if (remarks.TellOfDamage()) {
    RefuseToRead(Header.Picture.FileName,
                 "the picture is damaged or cut short" + remarks.FirstDamage());
  }
  return SquarePicture(picture, Size);
}

// Whether Bytes can be had now, tried by reserving them without touching a page. Within an
// address-space limit this tells beforehand what the decoders tell badly or not at all: the PNG
// library says nothing of its own failed allocations, and the toolkit's image conversion waits
// for ever for threads it could not start.
bool MemoryAtHand(std::int64_t Bytes) {
  return AddressSpaceAtHand(static_cast<std::size_t>(Bytes));
}

}  // namespace

PictureHeader ReadPictureHeader(const PictureFile& Picture, int Size) {
  PictureHeader header;
  header.Picture = Picture;
  // Enough of the file to tell a HEIF file's type box.
  const QByteArray start = FirstBytes(Picture, 16);
  if (start.isEmpty()) RefuseToRead(Picture.FileName, "the file is empty");
  if (start.startsWith("BM")) {
    header.Format = "bmp";
    header.StoredSize = BmpSize(Picture);
    header.DecodeBytes = std::int64_t{4} * header.StoredSize.width() * header.StoredSize.height();
  } else if (IsHeifPicture(start)) {
    ReadHeifHeader(header);
  } else {
    ReadToolkitHeader(header, Size);
  }
  CheckDecodeBytes(header);
  return header;
}

PictureHeader ReadPictureHeader(const std::string& FileName, int Size) {
  return ReadPictureHeader(OpenPictureFile(FileName), Size);
}

QImage DecodeCard(const PictureHeader& Header, int Size) {
  CheckUnchanged(Header.Picture);
  if (!MemoryAtHand(Header.DecodeBytes + DecoderRoom)) {
    RefuseToRead(Header.Picture.FileName, NotEnoughMemory);
  }
  QImage card;
  try {
    if (Header.Format == "bmp") {
      card = DecodeBmpCard(Header, Size);
    } else if (Header.Format == "heif") {
      card = DecodeHeifCard(Header, Size);
    } else {
      card = DecodeToolkitCard(Header, Size);
    }
  } catch (const std::bad_alloc&) {
    RefuseToRead(Header.Picture.FileName, NotEnoughMemory);
  }
  // The toolkit's images come out null, rather than throw, when their memory cannot be had.
  if (card.isNull()) RefuseToRead(Header.Picture.FileName, NotEnoughMemory);
  CheckUnchanged(Header.Picture);
  return card;
}
