// Decodes a Windows BMP file, read a chunk at a time from a file or from memory, into 32-bit
// pixels, with the standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// The most memory the decoded pixels of one picture may take.
constexpr std::uint64_t MaxDecodedBytes = std::uint64_t{256} << 20;

// Makes a container's new elements without a value. For buffers that are written whole before
// they are read: filling them with zeros first would write all their memory twice.
template <class T>
struct TUninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TUninitialisedAllocator<U>;
  };
  TUninitialisedAllocator() = default;
  template <class U>
  TUninitialisedAllocator(const TUninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* Place) noexcept {
    ::new (static_cast<void*>(Place)) U;
  }
  template <class U, class... Arguments>
  void construct(U* Place, Arguments&&... Values) {
    ::new (static_cast<void*>(Place)) U(std::forward<Arguments>(Values)...);
  }
};

template <class T>
using TUninitialisedVector = std::vector<T, TUninitialisedAllocator<T>>;

// A decoded picture: Width x Height pixels, 0xFFRRGGBB each, top row first, rows packed.
struct TDecodedBmp {
  int Width = 0;
  int Height = 0;
  TUninitialisedVector<std::uint32_t> Pixels;
};

// Looks at a picture's width and height before its pixels are decoded, and refuses the picture
// by throwing: what the picture would be used for may not want it at that size.
using TSizeCheck = std::function<void(int Width, int Height)>;

// Decodes the Size bytes at Data, a whole BMP file, read as a file is read (an empty file is the
// caller's business).
//
// Understood: the 12-byte OS/2 1.x core header (1, 4, 8 or 24 bits, 3-byte palette entries) and
// the 40, 52, 56, 64 (OS/2 2.x, read as its first 40 bytes), 108 and 124-byte info headers;
// 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed, RLE8 (8 bits), RLE4 (4 bits) or bit fields
// (16 and 32 bits); bottom-up rows, or top-down ones (negative height) when uncompressed.
//
// Every pixel of the result is written:
// - an index beyond the palette's entries is black;
// - pixels an RLE stream leaves out (a delta skip, an early end of line or of bitmap) take
//   palette entry 0;
// - the alpha channel is ignored: pixels are opaque.
//
// Throws std::runtime_error with one of these texts:
//   "Stream read error"          the data end before the headers, bit masks, palette or pixels do
//                                (an RLE stream must end with its end-of-bitmap code)
//   "Bitmap image is not valid"  no "BM", a header value out of range, bad bit masks, a palette
//                                overlapping the pixels, an RLE code writing outside the picture
//   "Bitmap image is too large"  the pixels would take more than Limit bytes
// Sizes are checked against Size and Limit before anything is allocated. Once the headers, bit
// masks and palette are read and checked, CheckSize (when given) sees the picture's size; what it
// throws passes on, and no pixel is allocated or decoded. The game always uses
// MaxDecodedBytes; a smaller Limit lets a fuzzer spend its time on more inputs than on filling
// the few legitimately huge pictures that a handful of RLE bytes can describe.
TDecodedBmp DecodeBmp(const std::uint8_t* Data, std::size_t Size,
                      std::uint64_t Limit = MaxDecodedBytes, const TSizeCheck& CheckSize = {});

// Where a file's bytes come from when they are not all in memory: read front to back, a chunk at
// a time.
class TBmpSource {
 public:
  virtual ~TBmpSource() = default;
  // Reads up to Count bytes into Into and gives how many; 0 only at the end of the data.
  virtual std::size_t Read(std::uint8_t* Into, std::size_t Count) = 0;
  // Passes over the next Count bytes, which Remaining said are there.
  virtual void Skip(std::uint64_t Count) = 0;
  // How many bytes lie ahead, as the data's present size tells.
  virtual std::uint64_t Remaining() const = 0;
};

// The same, reading the file from Source: only the headers, the palette and a chunk of the
// pixel data (or one row, when a row is longer) are held at a time, besides the pixels made.
// Whatever Source throws passes on.
TDecodedBmp DecodeBmp(TBmpSource& Source, std::uint64_t Limit = MaxDecodedBytes,
                      const TSizeCheck& CheckSize = {});
