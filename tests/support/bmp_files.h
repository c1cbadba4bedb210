// Writes BMP files in memory, for the loader's tests and fuzz seeds: any depth, compression,
// header and row order, plus byte edits that spoil a file on purpose. Standard library only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

constexpr std::uint32_t BiRgb = 0;
constexpr std::uint32_t BiRle8 = 1;
constexpr std::uint32_t BiRle4 = 2;
constexpr std::uint32_t BiBitfields = 3;

// Where the fields a test may want to spoil lie in a file whose info header has 40 bytes or more.
namespace BmpOffset {
constexpr std::size_t Signature = 0;
constexpr std::size_t PixelOffset = 10;
constexpr std::size_t HeaderSize = 14;
constexpr std::size_t Width = 18;
constexpr std::size_t Height = 22;
constexpr std::size_t Planes = 26;
constexpr std::size_t BitCount = 28;
constexpr std::size_t Compression = 30;
constexpr std::size_t ColorsUsed = 46;
constexpr std::size_t InfoHeaderEnd = 54;  // where a 40-byte header ends
}  // namespace BmpOffset

struct TBmpDraft {
  std::int32_t Width = 1;
  std::int32_t Height = 1;  // negative: the rows are written top row first
  std::uint16_t BitCount = 24;
  std::uint32_t Compression = BiRgb;
  std::uint32_t HeaderSize = 40;  // 12, 40, 52, 56, 64, 108 or 124
  // 0xRRGGBB entries. Their number goes into the colours-used field; the 12-byte header has
  // none, so there the palette is padded with black to its full 2^BitCount entries.
  std::vector<std::uint32_t> Palette;
  // Red, green and blue: after a 40-byte header with bit fields, inside the longer headers.
  std::array<std::uint32_t, 3> Masks{};
  // Top row first, Width x |Height| of them: palette indices for 8 bits or fewer, else the value
  // stored in the file (0xRRGGBB for 24 bits).
  std::vector<std::uint32_t> Pixels;
  // The pixel data of an RLE picture, written as it stands.
  std::vector<std::uint8_t> Rle;
};

// A 24-bit picture of Width x Height whose pixel (X, Y) is Colour(X, Y), 0xRRGGBB.
TBmpDraft Painted24(int Width, int Height,
                    const std::function<std::uint32_t(int X, int Y)>& Colour);

// An RLE8 picture of Width x Height whose stream is only its end: every pixel takes the one
// palette entry. Sixty bytes for a picture of any size, up to gigabytes once decoded.
TBmpDraft BlankRle8(int Width, int Height);

// The file Draft describes. Throws std::invalid_argument if an uncompressed picture's pixels do
// not fill it.
std::vector<std::uint8_t> WriteBmp(const TBmpDraft& Draft);

// An RLE8 or RLE4 stream for indices given top row first: runs of equal indices, each row ended
// by an end of line, the last by the end of the bitmap.
std::vector<std::uint8_t> EncodeRle(const std::vector<std::uint32_t>& Indices, int Width,
                                    int Height, bool FourBits);

// Byte edits for broken files.
void PutU16(std::vector<std::uint8_t>& Bytes, std::size_t Offset, std::uint16_t Value);
void PutU32(std::vector<std::uint8_t>& Bytes, std::size_t Offset, std::uint32_t Value);
// Bytes with the 16 or 32-bit field at Offset set to Value.
std::vector<std::uint8_t> With16(std::vector<std::uint8_t> Bytes, std::size_t Offset,
                                 std::uint16_t Value);
std::vector<std::uint8_t> With32(std::vector<std::uint8_t> Bytes, std::size_t Offset,
                                 std::uint32_t Value);
// The first Length bytes of Bytes.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> Bytes, std::size_t Length);
