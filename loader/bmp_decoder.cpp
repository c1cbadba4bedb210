// The BMP decoder: file header, info header, bit masks and palette front to back, then the
// pixel rows or the RLE stream.
#include "loader/bmp_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace {

const char* const ReadError = "Stream read error";
const char* const NotValid = "Bitmap image is not valid";
const char* const TooLarge = "Bitmap image is too large";

[[noreturn]] void Fail(const char* Text) {
  throw std::runtime_error(Text);
}

constexpr std::uint32_t BiRgb = 0;
constexpr std::uint32_t BiRle8 = 1;
constexpr std::uint32_t BiRle4 = 2;
constexpr std::uint32_t BiBitfields = 3;

constexpr std::uint32_t CoreHeaderSize = 12;
constexpr std::uint32_t InfoHeaderSize = 40;
constexpr std::uint32_t Os2HeaderSize = 64;

constexpr std::uint32_t Opaque = 0xFF000000;

// Bytes read at a time from a source: the reader's buffer takes this much, or one pixel row when
// a row is longer, however large the file.
constexpr std::size_t SourceChunk = std::size_t{64} << 10;

// Little-endian values read front to back; running out of bytes is a read error. The bytes come
// from a source a window at a time: a pointer Take gives stays valid only until the next Take,
// Skip or SeekTo.
class TByteReader {
 public:
  explicit TByteReader(TBmpSource& Source) : FSource(Source) {}

  std::uint64_t Position() const { return FBase + FPosition; }

  // Whether Count more bytes are there, as far as the data's present size tells.
  bool Holds(std::uint64_t Count) const {
    const std::uint64_t ahead = FSize - FPosition;
    return Count <= ahead || Count - ahead <= FSource.Remaining();
  }

  // The next Count bytes, where they lie.
  const std::uint8_t* Take(std::uint64_t Count) {
    if (Count > FSize - FPosition) Refill(Count);
    const std::uint8_t* bytes = FData + FPosition;
    FPosition += static_cast<std::size_t>(Count);
    return bytes;
  }
  void Skip(std::uint64_t Count) { Take(Count); }
  // Moves to Target, which a source's reader only reaches forward.
  void SeekTo(std::uint64_t Target) {
    if (Target >= FBase && Target - FBase <= FSize) {
      FPosition = static_cast<std::size_t>(Target - FBase);
      return;
    }
    if (Target < FBase || !Holds(Target - Position())) Fail(ReadError);
    FSource.Skip(Target - (FBase + FSize));
    FBase = Target;
    FData = FBuffer.data();
    FSize = FPosition = 0;
  }

  std::uint8_t U8() { return *Take(1); }
  std::uint16_t U16() {
    const std::uint8_t* b = Take(2);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
  }
  std::uint32_t U32() {
    const std::uint8_t* b = Take(4);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }

 private:
  // Makes the window start at the current position and hold at least Count bytes, reading a
  // chunk or more from the source; the buffer grows only for a longer Count, and never before
  // the source is known to hold that much.
  void Refill(std::uint64_t Count) {
    if (!Holds(Count)) Fail(ReadError);
    const std::size_t kept = FSize - FPosition;
    const std::size_t wanted = static_cast<std::size_t>(Count);
    if (FBuffer.size() < std::max(wanted, SourceChunk)) {
      TUninitialisedVector<std::uint8_t> larger(std::max(wanted, SourceChunk));
      std::copy_n(FData + FPosition, kept, larger.data());
      FBuffer.swap(larger);
    } else {
      std::memmove(FBuffer.data(), FData + FPosition, kept);
    }
    FBase += FPosition;
    FData = FBuffer.data();
    FPosition = 0;
    FSize = kept;
    while (FSize < wanted) {
      const std::size_t got = FSource.Read(FBuffer.data() + FSize, FBuffer.size() - FSize);
      if (got == 0) Fail(ReadError);
      FSize += got;
    }
  }

  const std::uint8_t* FData = nullptr;
  std::size_t FSize = 0;
  std::size_t FPosition = 0;
  std::uint64_t FBase = 0;  // where the window starts in the data
  TBmpSource& FSource;
  TUninitialisedVector<std::uint8_t> FBuffer;
};

struct TBmpHeader {
  std::uint32_t PixelOffset = 0;
  std::uint32_t HeaderSize = 0;
  std::int64_t Width = 0;
  std::int64_t Height = 0;  // negative: the rows are stored top row first
  std::uint16_t Planes = 0;
  std::uint16_t BitCount = 0;
  std::uint32_t Compression = BiRgb;
  std::uint32_t ColorsUsed = 0;
  std::array<std::uint32_t, 3> Masks{};  // red, green, blue, when the header carries them

  bool IsCore() const { return HeaderSize == CoreHeaderSize; }
  bool IsRle() const { return Compression == BiRle8 || Compression == BiRle4; }
  bool IsTopDown() const { return Height < 0; }
  std::int64_t Rows() const { return Height < 0 ? -Height : Height; }
};

// One colour channel of a 16 or 32-bit pixel: where its bits lie, and the 8-bit level of each
// value they can hold (values wider than 8 bits keep their top 8).
struct TChannel {
  std::uint32_t Mask = 0;
  int Shift = 0;
  int Drop = 0;
  std::array<std::uint8_t, 256> Levels{};

  std::uint32_t Level(std::uint32_t Pixel) const {
    return Levels[((Pixel & Mask) >> Shift) >> Drop];
  }
};

// How file values turn into colours: the palette for indexed pixels (black beyond the file's
// entries), the channels for 16 and 32-bit pixels.
struct TColours {
  std::array<std::uint32_t, 256> Palette{};
  std::array<TChannel, 3> Channels{};  // red, green, blue
};

std::uint32_t ReadFileHeader(TByteReader& Reader) {
  const std::uint8_t* signature = Reader.Take(2);
  if (signature[0] != 'B' || signature[1] != 'M') Fail(NotValid);
  Reader.Skip(8);  // the file's size and two reserved words, which nothing needs
  return Reader.U32();
}

bool IsKnownHeaderSize(std::uint32_t Size) {
  switch (Size) {
    case CoreHeaderSize:
    case InfoHeaderSize:
    case 52:
    case 56:
    case Os2HeaderSize:
    case 108:
    case 124:
      return true;
    default:
      return false;
  }
}

void ReadInfoHeader(TByteReader& Reader, TBmpHeader& Header) {
  const std::uint64_t start = Reader.Position();
  Header.HeaderSize = Reader.U32();
  if (!IsKnownHeaderSize(Header.HeaderSize)) Fail(NotValid);
  if (Header.IsCore()) {
    Header.Width = Reader.U16();
    Header.Height = Reader.U16();
    Header.Planes = Reader.U16();
    Header.BitCount = Reader.U16();
    return;
  }
  Header.Width = Reader.I32();
  Header.Height = Reader.I32();
  Header.Planes = Reader.U16();
  Header.BitCount = Reader.U16();
  Header.Compression = Reader.U32();
  Reader.Skip(12);  // image size and resolution
  Header.ColorsUsed = Reader.U32();
  Reader.Skip(4);  // important colours
  // Headers after the 40-byte one carry the bit masks themselves; OS/2's 64-byte one does not.
  if (Header.HeaderSize > InfoHeaderSize && Header.HeaderSize != Os2HeaderSize) {
    for (std::uint32_t& mask : Header.Masks) mask = Reader.U32();
  }
  Reader.Skip(start + Header.HeaderSize - Reader.Position());
}

bool CompressionFitsDepth(const TBmpHeader& Header) {
  switch (Header.Compression) {
    case BiRgb:
      return true;
    case BiRle8:
      return Header.BitCount == 8;
    case BiRle4:
      return Header.BitCount == 4;
    case BiBitfields:  // in OS/2's header the same number means Huffman coding
      return (Header.BitCount == 16 || Header.BitCount == 32) && Header.HeaderSize != Os2HeaderSize;
    default:
      return false;
  }
}

bool IsKnownDepth(const TBmpHeader& Header) {
  switch (Header.BitCount) {
    case 1:
    case 4:
    case 8:
    case 24:
      return true;
    case 16:
    case 32:
      return !Header.IsCore();
    default:
      return false;
  }
}

void CheckInfoHeader(const TBmpHeader& Header, std::uint64_t Limit) {
  if (Header.Planes != 1 || !IsKnownDepth(Header) || !CompressionFitsDepth(Header)) {
    Fail(NotValid);
  }
  if (Header.Width <= 0 || Header.Height == 0) Fail(NotValid);
  if (Header.IsTopDown() && Header.IsRle()) Fail(NotValid);
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(Header.Width) * static_cast<std::uint64_t>(Header.Rows());
  if (pixels > Limit / sizeof(std::uint32_t)) Fail(TooLarge);
}

std::array<std::uint32_t, 3> DefaultMasks(std::uint16_t BitCount) {
  if (BitCount == 16) return {0x7C00, 0x03E0, 0x001F};
  return {0xFF0000, 0x00FF00, 0x0000FF};
}

// The red, green and blue masks of a 16 or 32-bit picture: after a 40-byte header they follow
// it, later headers hold them, and without bit fields the depth's defaults apply.
std::array<std::uint32_t, 3> ReadBitMasks(TByteReader& Reader, const TBmpHeader& Header) {
  if (Header.Compression != BiBitfields) return DefaultMasks(Header.BitCount);
  if (Header.HeaderSize != InfoHeaderSize) return Header.Masks;
  std::array<std::uint32_t, 3> masks{};
  for (std::uint32_t& mask : masks) mask = Reader.U32();
  return masks;
}

int LowestBit(std::uint32_t Mask) {
  int bit = 0;
  while ((Mask >> bit & 1) == 0) ++bit;
  return bit;
}

int BitsSet(std::uint32_t Bits) {
  int count = 0;
  for (; Bits != 0; Bits &= Bits - 1) ++count;
  return count;
}

// Each mask must be one run of bits inside the pixel, and no two may share a bit.
void CheckBitMasks(const std::array<std::uint32_t, 3>& Masks, std::uint16_t BitCount) {
  const std::uint32_t pixelBits = BitCount == 16 ? 0xFFFF : 0xFFFFFFFF;
  for (const std::uint32_t mask : Masks) {
    if (mask == 0 || (mask & ~pixelBits) != 0) Fail(NotValid);
    const std::uint32_t run = mask >> LowestBit(mask);
    if ((run & (run + 1)) != 0) Fail(NotValid);
  }
  if ((Masks[0] & Masks[1]) != 0 || (Masks[0] & Masks[2]) != 0 || (Masks[1] & Masks[2]) != 0) {
    Fail(NotValid);
  }
}

// Spreads a channel's values over 0..255, rounding to the nearest level.
TChannel MakeChannel(std::uint32_t Mask) {
  TChannel channel;
  channel.Mask = Mask;
  channel.Shift = LowestBit(Mask);
  const int bits = BitsSet(Mask);
  channel.Drop = std::max(bits - 8, 0);
  const std::uint32_t top = (1u << (bits - channel.Drop)) - 1;
  for (std::uint32_t value = 0; value <= top; ++value) {
    channel.Levels[value] = static_cast<std::uint8_t>((value * 255 + top / 2) / top);
  }
  return channel;
}

// The palette of a picture of 8 bits or fewer; deeper pictures have none that matters.
void ReadPalette(TByteReader& Reader, const TBmpHeader& Header, TColours& Colours) {
  Colours.Palette.fill(Opaque);
  if (Header.BitCount > 8) return;
  const std::uint32_t capacity = 1u << Header.BitCount;
  const std::uint32_t count =
      Header.IsCore() || Header.ColorsUsed == 0 ? capacity : Header.ColorsUsed;
  if (count > capacity) Fail(NotValid);
  const std::size_t entrySize = Header.IsCore() ? 3 : 4;  // blue, green, red (, unused)
  const std::uint8_t* entry = Reader.Take(std::uint64_t{count} * entrySize);
  for (std::uint32_t i = 0; i < count; ++i, entry += entrySize) {
    Colours.Palette[i] = Opaque | std::uint32_t{entry[2]} << 16 | std::uint32_t{entry[1]} << 8 |
                         std::uint32_t{entry[0]};
  }
}

void SeekToPixels(TByteReader& Reader, std::uint32_t PixelOffset) {
  if (PixelOffset < Reader.Position()) Fail(NotValid);  // the pixels would overlap the palette
  Reader.SeekTo(PixelOffset);
}

void DecodeIndexedRow(const std::uint8_t* In, std::uint32_t* Out, std::size_t Width,
                      unsigned BitCount, const TColours& Colours) {
  if (BitCount == 8) {
    for (std::size_t x = 0; x < Width; ++x) Out[x] = Colours.Palette[In[x]];
    return;
  }
  // The leftmost pixel sits in the byte's highest bits.
  const unsigned perByte = 8 / BitCount;
  const unsigned mask = (1u << BitCount) - 1;
  for (std::size_t x = 0; x < Width; ++x) {
    const unsigned shift = 8 - BitCount * (x % perByte + 1);
    Out[x] = Colours.Palette[In[x / perByte] >> shift & mask];
  }
}

// Eight bytes as a little-endian number.
std::uint64_t LittleEndianWord(const std::uint8_t* Bytes) {
  std::uint64_t word;
  std::memcpy(&word, Bytes, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// Blue, green and red bytes. A pixel's colour is the 24 bits that start at its blue byte, so eight
// pixels come from three words at a time, each made opaque by setting the top byte; the rest
// follow one by one.
void DecodeRow24(const std::uint8_t* In, std::uint32_t* Out, std::size_t Width) {
  auto opaque = [](std::uint64_t Bits) { return Opaque | static_cast<std::uint32_t>(Bits); };
  for (; Width >= 8; Width -= 8, In += 24, Out += 8) {
    const std::uint64_t first = LittleEndianWord(In);
    const std::uint64_t second = LittleEndianWord(In + 8);
    const std::uint64_t third = LittleEndianWord(In + 16);
    Out[0] = opaque(first);
    Out[1] = opaque(first >> 24);
    Out[2] = opaque(first >> 48 | second << 16);
    Out[3] = opaque(second >> 8);
    Out[4] = opaque(second >> 32);
    Out[5] = opaque(second >> 56 | third << 8);
    Out[6] = opaque(third >> 16);
    Out[7] = opaque(third >> 40);
  }
  for (; Width > 0; --Width, In += 3, ++Out) {
    *Out = Opaque | std::uint32_t{In[2]} << 16 | std::uint32_t{In[1]} << 8 | In[0];
  }
}

void DecodeMaskedRow(const std::uint8_t* In, std::uint32_t* Out, std::size_t Width,
                     unsigned BitCount, const TColours& Colours) {
  const TChannel& red = Colours.Channels[0];
  const TChannel& green = Colours.Channels[1];
  const TChannel& blue = Colours.Channels[2];
  const std::size_t bytes = BitCount / 8;
  for (std::uint32_t* end = Out + Width; Out != end; ++Out, In += bytes) {
    std::uint32_t pixel = std::uint32_t{In[0]} | std::uint32_t{In[1]} << 8;
    if (bytes == 4) pixel |= std::uint32_t{In[2]} << 16 | std::uint32_t{In[3]} << 24;
    *Out = Opaque | red.Level(pixel) << 16 | green.Level(pixel) << 8 | blue.Level(pixel);
  }
}

// Uncompressed rows, each padded to 4 bytes; all of them must lie inside the file.
void DecodeRows(TByteReader& Reader, const TBmpHeader& Header, const TColours& Colours,
                TDecodedBmp& Image) {
  const std::size_t width = static_cast<std::size_t>(Image.Width);
  const std::size_t rows = static_cast<std::size_t>(Image.Height);
  const std::uint64_t stride = (std::uint64_t{width} * Header.BitCount + 31) / 32 * 4;
  if (!Reader.Holds(stride * rows)) Fail(ReadError);
  Image.Pixels.resize(width * rows);  // left unset: every row below is decoded whole
  for (std::size_t row = 0; row < rows; ++row) {
    const std::uint8_t* in = Reader.Take(stride);
    const std::size_t y = Header.IsTopDown() ? row : rows - 1 - row;
    std::uint32_t* out = Image.Pixels.data() + y * width;
    switch (Header.BitCount) {
      case 24:
        DecodeRow24(in, out, width);
        break;
      case 16:
      case 32:
        DecodeMaskedRow(in, out, width, Header.BitCount, Colours);
        break;
      default:
        DecodeIndexedRow(in, out, width, Header.BitCount, Colours);
    }
  }
}

// The picture as an RLE stream paints it: a pen that moves right along rows counted from the
// bottom, and refuses to paint outside the picture.
class TRlePainter {
 public:
  TRlePainter(TDecodedBmp& Image, bool FourBits, const TColours& Colours)
      : FPixels(Image.Pixels.data()),
        FWidth(static_cast<std::size_t>(Image.Width)),
        FRows(static_cast<std::size_t>(Image.Height)),
        FFourBits(FourBits),
        FPalette(Colours.Palette) {}

  void EndOfLine() {
    FX = 0;
    ++FY;
  }
  void Move(std::size_t Right, std::size_t Up) {
    FX += Right;
    FY += Up;
  }

  // Count pixels from one byte, which holds one index (RLE8) or two that alternate (RLE4).
  void Run(std::size_t Count, std::uint8_t Byte) {
    std::uint32_t* out = Span(Count);
    const std::uint32_t first = FPalette[FFourBits ? Byte >> 4 : Byte];
    const std::uint32_t second = FPalette[FFourBits ? Byte & 0x0F : Byte];
    for (std::size_t i = 0; i < Count; ++i) out[i] = i % 2 == 0 ? first : second;
  }

  // Count indices as they stand in the stream, padded to a 16-bit boundary.
  void Absolute(std::size_t Count, TByteReader& Reader) {
    std::uint32_t* out = Span(Count);
    const std::size_t bytes = FFourBits ? (Count + 1) / 2 : Count;
    const std::uint8_t* in = Reader.Take(bytes + bytes % 2);
    for (std::size_t i = 0; i < Count; ++i) {
      out[i] = FPalette[FFourBits ? in[i / 2] >> (i % 2 == 0 ? 4 : 0) & 0x0F : in[i]];
    }
  }

 private:
  // The Count pixels from the pen on, which then moves past them.
  std::uint32_t* Span(std::size_t Count) {
    if (FY >= FRows || FX > FWidth || Count > FWidth - FX) Fail(NotValid);
    std::uint32_t* span = FPixels + (FRows - 1 - FY) * FWidth + FX;
    FX += Count;
    return span;
  }

  std::uint32_t* FPixels;
  std::size_t FWidth;
  std::size_t FRows;
  bool FFourBits;
  const std::array<std::uint32_t, 256>& FPalette;
  std::size_t FX = 0;
  std::size_t FY = 0;
};

// An RLE stream, code by code up to its end-of-bitmap code. Pixels it does not paint keep
// palette entry 0.
void DecodeRle(TByteReader& Reader, const TBmpHeader& Header, const TColours& Colours,
               TDecodedBmp& Image) {
  Image.Pixels.assign(static_cast<std::size_t>(Image.Width) * Image.Height, Colours.Palette[0]);
  TRlePainter painter(Image, Header.Compression == BiRle4, Colours);
  for (;;) {
    const std::uint8_t count = Reader.U8();
    const std::uint8_t code = Reader.U8();
    if (count > 0) {
      painter.Run(count, code);
      continue;
    }
    switch (code) {
      case 0:
        painter.EndOfLine();
        break;
      case 1:
        return;
      case 2: {
        const std::uint8_t right = Reader.U8();
        painter.Move(right, Reader.U8());
        break;
      }
      default:
        painter.Absolute(code, Reader);
    }
  }
}

// A whole file held in memory, read as a file is.
class TMemorySource : public TBmpSource {
 public:
  TMemorySource(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}

  std::size_t Read(std::uint8_t* Into, std::size_t Count) override {
    const std::size_t got = std::min(Count, FSize - FOffset);
    std::copy_n(FData + FOffset, got, Into);
    FOffset += got;
    return got;
  }
  void Skip(std::uint64_t Count) override { FOffset += static_cast<std::size_t>(Count); }
  std::uint64_t Remaining() const override { return FSize - FOffset; }

 private:
  const std::uint8_t* const FData;
  const std::size_t FSize;
  std::size_t FOffset = 0;
};

TDecodedBmp Decode(TByteReader& Reader, std::uint64_t Limit, const TSizeCheck& CheckSize) {
  TBmpHeader header;
  header.PixelOffset = ReadFileHeader(Reader);
  ReadInfoHeader(Reader, header);
  CheckInfoHeader(header, Limit);
  TColours colours;
  if (header.BitCount == 16 || header.BitCount == 32) {
    const std::array<std::uint32_t, 3> masks = ReadBitMasks(Reader, header);
    CheckBitMasks(masks, header.BitCount);
    for (int i = 0; i < 3; ++i) colours.Channels[i] = MakeChannel(masks[i]);
  }
  ReadPalette(Reader, header, colours);
  SeekToPixels(Reader, header.PixelOffset);

  TDecodedBmp image;
  image.Width = static_cast<int>(header.Width);
  image.Height = static_cast<int>(header.Rows());
  if (CheckSize) CheckSize(image.Width, image.Height);
  if (header.IsRle()) {
    DecodeRle(Reader, header, colours, image);
  } else {
    DecodeRows(Reader, header, colours, image);
  }
  return image;
}

}  // namespace

TDecodedBmp DecodeBmp(const std::uint8_t* Data, std::size_t Size, std::uint64_t Limit,
                      const TSizeCheck& CheckSize) {
  TMemorySource source(Data, Size);
  return DecodeBmp(source, Limit, CheckSize);
}

TDecodedBmp DecodeBmp(TBmpSource& Source, std::uint64_t Limit, const TSizeCheck& CheckSize) {
  TByteReader reader(Source);
  return Decode(reader, Limit, CheckSize);
}
