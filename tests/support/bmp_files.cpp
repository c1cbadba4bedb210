// The in-memory BMP writer for tests and fuzz seeds.
#include "support/bmp_files.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {

constexpr std::uint32_t LcsSrgb = 0x73524742;  // 'sRGB', the colour space of 108/124-byte headers

void AddU8(std::vector<std::uint8_t>& Bytes, std::uint32_t Value) {
  Bytes.push_back(static_cast<std::uint8_t>(Value));
}

void AddU16(std::vector<std::uint8_t>& Bytes, std::uint32_t Value) {
  AddU8(Bytes, Value);
  AddU8(Bytes, Value >> 8);
}

void AddU32(std::vector<std::uint8_t>& Bytes, std::uint32_t Value) {
  AddU16(Bytes, Value);
  AddU16(Bytes, Value >> 16);
}

bool IsCore(const TBmpDraft& Draft) {
  return Draft.HeaderSize == 12;
}
bool IsRle(const TBmpDraft& Draft) {
  return Draft.Compression == BiRle8 || Draft.Compression == BiRle4;
}
bool MasksFollowHeader(const TBmpDraft& Draft) {
  return Draft.HeaderSize == 40 && Draft.Compression == BiBitfields;
}

std::size_t Rows(const TBmpDraft& Draft) {
  return static_cast<std::size_t>(std::abs(Draft.Height));
}

std::size_t RowStride(const TBmpDraft& Draft) {
  return (static_cast<std::size_t>(Draft.Width) * Draft.BitCount + 31) / 32 * 4;
}

std::vector<std::uint32_t> FilePalette(const TBmpDraft& Draft) {
  std::vector<std::uint32_t> palette = Draft.Palette;
  if (IsCore(Draft) && Draft.BitCount <= 8) palette.resize(std::size_t{1} << Draft.BitCount, 0);
  return palette;
}

std::size_t PixelDataSize(const TBmpDraft& Draft) {
  return IsRle(Draft) ? Draft.Rle.size() : RowStride(Draft) * Rows(Draft);
}

void AddFileHeader(std::vector<std::uint8_t>& Bytes, std::size_t PixelOffset,
                   std::size_t FileSize) {
  AddU8(Bytes, 'B');
  AddU8(Bytes, 'M');
  AddU32(Bytes, static_cast<std::uint32_t>(FileSize));
  AddU32(Bytes, 0);
  AddU32(Bytes, static_cast<std::uint32_t>(PixelOffset));
}

void AddInfoHeader(std::vector<std::uint8_t>& Bytes, const TBmpDraft& Draft) {
  const std::size_t start = Bytes.size();
  AddU32(Bytes, Draft.HeaderSize);
  if (IsCore(Draft)) {
    AddU16(Bytes, static_cast<std::uint32_t>(Draft.Width));
    AddU16(Bytes, static_cast<std::uint32_t>(Rows(Draft)));
    AddU16(Bytes, 1);
    AddU16(Bytes, Draft.BitCount);
    return;
  }
  AddU32(Bytes, static_cast<std::uint32_t>(Draft.Width));
  AddU32(Bytes, static_cast<std::uint32_t>(Draft.Height));
  AddU16(Bytes, 1);
  AddU16(Bytes, Draft.BitCount);
  AddU32(Bytes, Draft.Compression);
  AddU32(Bytes, static_cast<std::uint32_t>(PixelDataSize(Draft)));
  AddU32(Bytes, 2835);  // 72 dots per inch, horizontally and vertically
  AddU32(Bytes, 2835);
  AddU32(Bytes, Draft.BitCount <= 8 ? static_cast<std::uint32_t>(Draft.Palette.size()) : 0);
  AddU32(Bytes, 0);
  if (Draft.HeaderSize > 40 && Draft.HeaderSize != 64) {
    for (const std::uint32_t mask : Draft.Masks) AddU32(Bytes, mask);
  }
  if (Draft.HeaderSize >= 56 && Draft.HeaderSize != 64) AddU32(Bytes, 0);  // alpha mask
  if (Draft.HeaderSize >= 108) AddU32(Bytes, LcsSrgb);
  Bytes.resize(start + Draft.HeaderSize, 0);
}

// Packs indices of 1, 4 or 8 bits, the leftmost pixel in the highest bits of its byte.
void AddIndexedRow(std::vector<std::uint8_t>& Row, const std::uint32_t* Pixels, std::size_t Width,
                   unsigned BitCount) {
  const unsigned perByte = 8 / BitCount;
  for (std::size_t x = 0; x < Width; ++x) {
    if (x % perByte == 0) Row.push_back(0);
    const unsigned shift = 8 - BitCount * (x % perByte + 1);
    Row.back() =
        static_cast<std::uint8_t>(Row.back() | (Pixels[x] & ((1u << BitCount) - 1)) << shift);
  }
}

void AddDirectRow(std::vector<std::uint8_t>& Row, const std::uint32_t* Pixels, std::size_t Width,
                  unsigned BitCount) {
  for (std::size_t x = 0; x < Width; ++x) {
    for (unsigned byte = 0; byte < BitCount / 8; ++byte) AddU8(Row, Pixels[x] >> (8 * byte));
  }
}

void AddRows(std::vector<std::uint8_t>& Bytes, const TBmpDraft& Draft) {
  const std::size_t width = static_cast<std::size_t>(Draft.Width);
  const std::size_t rows = Rows(Draft);
  for (std::size_t row = 0; row < rows; ++row) {
    const std::size_t y = Draft.Height < 0 ? row : rows - 1 - row;
    const std::uint32_t* pixels = Draft.Pixels.data() + y * width;
    std::vector<std::uint8_t> line;
    if (Draft.BitCount <= 8) {
      AddIndexedRow(line, pixels, width, Draft.BitCount);
    } else {
      AddDirectRow(line, pixels, width, Draft.BitCount);
    }
    line.resize(RowStride(Draft), 0);
    Bytes.insert(Bytes.end(), line.begin(), line.end());
  }
}

}  // namespace

std::vector<std::uint8_t> WriteBmp(const TBmpDraft& Draft) {
  if (!IsRle(Draft) && Draft.Pixels.size() != static_cast<std::size_t>(Draft.Width) * Rows(Draft)) {
    throw std::invalid_argument("WriteBmp: the pixels do not fill the picture");
  }
  const std::vector<std::uint32_t> palette = FilePalette(Draft);
  const std::size_t entrySize = IsCore(Draft) ? 3 : 4;
  const std::size_t pixelOffset =
      14 + Draft.HeaderSize + (MasksFollowHeader(Draft) ? 12 : 0) + palette.size() * entrySize;

  std::vector<std::uint8_t> bytes;
  AddFileHeader(bytes, pixelOffset, pixelOffset + PixelDataSize(Draft));
  AddInfoHeader(bytes, Draft);
  if (MasksFollowHeader(Draft)) {
    for (const std::uint32_t mask : Draft.Masks) AddU32(bytes, mask);
  }
  for (const std::uint32_t colour : palette) {
    AddU8(bytes, colour);  // blue, green, red
    AddU8(bytes, colour >> 8);
    AddU8(bytes, colour >> 16);
    if (entrySize == 4) AddU8(bytes, 0);
  }
  if (IsRle(Draft)) {
    bytes.insert(bytes.end(), Draft.Rle.begin(), Draft.Rle.end());
  } else {
    AddRows(bytes, Draft);
  }
  return bytes;
}

std::vector<std::uint8_t> EncodeRle(const std::vector<std::uint32_t>& Indices, int Width,
                                    int Height, bool FourBits) {
  std::vector<std::uint8_t> stream;
  for (int y = Height - 1; y >= 0; --y) {
    const std::uint32_t* row = Indices.data() + static_cast<std::size_t>(y) * Width;
    for (int x = 0; x < Width;) {
      int run = 1;
      while (x + run < Width && run < 255 && row[x + run] == row[x]) ++run;
      AddU8(stream, static_cast<std::uint32_t>(run));
      AddU8(stream, FourBits ? (row[x] & 0x0F) * 0x11 : row[x]);
      x += run;
    }
    AddU8(stream, 0);
    AddU8(stream, y == 0 ? 1 : 0);  // end of bitmap after the top row, else end of line
  }
  return stream;
}

void PutU16(std::vector<std::uint8_t>& Bytes, std::size_t Offset, std::uint16_t Value) {
  Bytes.at(Offset) = static_cast<std::uint8_t>(Value);
  Bytes.at(Offset + 1) = static_cast<std::uint8_t>(Value >> 8);
}

void PutU32(std::vector<std::uint8_t>& Bytes, std::size_t Offset, std::uint32_t Value) {
  PutU16(Bytes, Offset, static_cast<std::uint16_t>(Value));
  PutU16(Bytes, Offset + 2, static_cast<std::uint16_t>(Value >> 16));
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> Bytes, std::size_t Length) {
  Bytes.resize(std::min(Length, Bytes.size()));
  return Bytes;
}

std::vector<std::uint8_t> With16(std::vector<std::uint8_t> Bytes, std::size_t Offset,
                                 std::uint16_t Value) {
  PutU16(Bytes, Offset, Value);
  return Bytes;
}

std::vector<std::uint8_t> With32(std::vector<std::uint8_t> Bytes, std::size_t Offset,
                                 std::uint32_t Value) {
  PutU32(Bytes, Offset, Value);
  return Bytes;
}

TBmpDraft Painted24(int Width, int Height,
                    const std::function<std::uint32_t(int X, int Y)>& Colour) {
  TBmpDraft draft;
  draft.Width = Width;
  draft.Height = Height;
  draft.BitCount = 24;
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) draft.Pixels.push_back(Colour(x, y));
  return draft;
}

TBmpDraft BlankRle8(int Width, int Height) {
  TBmpDraft draft;
  draft.Width = Width;
  draft.Height = Height;
  draft.BitCount = 8;
  draft.Compression = BiRle8;
  // One grey entry. Assigned from a one-element list, GCC 14 with the sanitizers takes the copy
  // for one past the list's end and stops the build.
  draft.Palette.assign(1, 0x808080);
  draft.Rle = {0, 1};  // end of bitmap
  return draft;
}
