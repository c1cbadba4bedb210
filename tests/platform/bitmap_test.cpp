// The BMP loader: good files of every kind give their size and every pixel; broken files give
// their error text and leave the bitmap empty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "loader/bmp_decoder.h"
#include "platform/bitmap.h"
#include "support/bmp_files.h"
#include "support/file_kinds.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;
using TPixels = std::vector<std::uint32_t>;

constexpr std::uint32_t Opaque = 0xFF000000;

// Palette entries that differ from each other and from black.
TPixels Ramp(std::size_t Count) {
  TPixels palette;
  for (std::uint32_t i = 0; i < Count; ++i) palette.push_back(0x0A1B2C + 0x0F0E0D * i);
  return palette;
}

// The colours indices stand for; an index beyond the palette is black.
TPixels Colours(const TPixels& Palette, const TPixels& Indices) {
  TPixels colours;
  for (const std::uint32_t index : Indices) {
    colours.push_back(Opaque | (index < Palette.size() ? Palette[index] : 0));
  }
  return colours;
}

TPixels Opaques(const TPixels& Colours) {
  TPixels pixels;
  for (const std::uint32_t colour : Colours) pixels.push_back(Opaque | colour);
  return pixels;
}

// The surface's pixels as stored, top row first: a pixel the loader never wrote shows up as
// 00000000, which no decoded pixel is.
TPixels PixelsOf(const TBitmap& Bitmap) {
  const QImage& image = *Bitmap.Canvas().Surface();
  TPixels pixels;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    pixels.insert(pixels.end(), row, row + image.width());
  }
  return pixels;
}

// Pixels in hex, rows split by "|", so that a failure shows which pixel differs.
std::string Show(const TPixels& Pixels, int Width) {
  std::string text;
  for (std::size_t i = 0; i < Pixels.size(); ++i) {
    char hex[10];
    std::snprintf(hex, sizeof hex, "%08X", Pixels[i]);
    if (i > 0) text += Width > 0 && i % static_cast<std::size_t>(Width) == 0 ? " | " : " ";
    text += hex;
  }
  return text;
}

TBmpDraft Indexed(std::uint16_t BitCount, int Width, int Height, TPixels Palette, TPixels Indices) {
  TBmpDraft draft;
  draft.Width = Width;
  draft.Height = Height;
  draft.BitCount = BitCount;
  draft.Palette = std::move(Palette);
  draft.Pixels = std::move(Indices);
  return draft;
}

TBmpDraft Direct(std::uint16_t BitCount, int Width, int Height, TPixels Values) {
  TBmpDraft draft;
  draft.Width = Width;
  draft.Height = Height;
  draft.BitCount = BitCount;
  draft.Pixels = std::move(Values);
  return draft;
}

TBmpDraft WithHeader(TBmpDraft Draft, std::uint32_t HeaderSize) {
  Draft.HeaderSize = HeaderSize;
  return Draft;
}

TBmpDraft WithMasks(TBmpDraft Draft, std::array<std::uint32_t, 3> Masks) {
  Draft.Compression = BiBitfields;
  Draft.Masks = Masks;
  return Draft;
}

TBmpDraft Rle(std::uint32_t Compression, int Width, int Height, TPixels Palette, TBytes Stream) {
  TBmpDraft draft;
  draft.Width = Width;
  draft.Height = Height;
  draft.BitCount = Compression == BiRle4 ? 4 : 8;
  draft.Compression = Compression;
  draft.Palette = std::move(Palette);
  draft.Rle = std::move(Stream);
  return draft;
}

const TPixels TwoColours = {0x102030, 0xF0E0D0};
const TPixels FourColours = {0x336699, 0xAA0000, 0x00BB00, 0x0000CC};

// A good file, as the writer makes it from Draft, and the pixels it holds, top row first.
struct TGoodFile {
  std::string Name;
  TBmpDraft Draft;
  TPixels Pixels;
  int Width() const { return Draft.Width; }
  int Height() const { return std::abs(Draft.Height); }
};

// An RLE8 picture of 4 x 3 that uses every code: a run, an early end of line, an absolute run
// of odd length (so padded), a delta that skips into the next row, and an early end of bitmap.
// What the codes leave out is palette entry 0.
const TBytes Rle8Codes = {
    3, 1, 0, 0,        // bottom row: 1 1 1, end of line
    0, 3, 2, 3, 1, 0,  // middle row: absolute 2 3 1 and a pad byte
    0, 2, 0, 1,        // delta: no column, one row up
    1, 2, 0, 1,        // top row, last column: 2; end of bitmap
};
const TPixels Rle8Indices = {0, 0, 0, 2,  //
                             2, 3, 1, 0,  //
                             1, 1, 1, 0};

// An RLE4 picture of 5 x 3: a run of alternating nibbles, an absolute run of 5 nibbles (3 bytes,
// so padded), a delta along the row and an early end of bitmap.
const TBytes Rle4Codes = {
    5,    0x12, 0,    0,  // bottom row: 1 2 1 2 1, end of line
    0,    5,    0x31, 0x20,
    0x30, 0,    0,    0,  // middle row: absolute 3 1 2 0 3 and a pad byte, end of line
    2,    0x21, 0,    2,
    1,    0,    1,    0x40,  // top row: 2 1, skip a column, 4
    0,    1,                 // end of bitmap
};
const TPixels Rle4Indices = {2, 1, 0, 4, 0,  //
                             3, 1, 2, 0, 3,  //
                             1, 2, 1, 2, 1};

const TPixels EncodedIndices = {1, 1, 1, 1, 2, 2, 3,  //
                                0, 0, 3, 3, 3, 3, 3,  //
                                2, 1, 2, 1, 2, 1, 2};

const std::array<std::uint32_t, 3> Masks565 = {0xF800, 0x07E0, 0x001F};

std::vector<TGoodFile> GoodFiles() {
  const TPixels bits1 = {1, 0, 1, 1, 0, 0, 1, 0, 1,  //
                         0, 1, 0, 0, 1, 1, 0, 1, 0};
  const TPixels bits4 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15};
  const TPixels bits8 = {0, 1, 2, 3, 4, 200};
  const TPixels rgb = {0x112233, 0xFFFFFF, 0x000000,  //
                       0xFF0000, 0x00FF00, 0x0000FF};
  TPixels rgb54;  // every byte of every pixel differs
  for (std::uint32_t i = 0; i < 54; ++i) {
    rgb54.push_back((3 * i + 1) << 16 | (3 * i + 2) << 8 | (3 * i + 3));
  }
  const TPixels rgb555 = {0xFC00, 0x03E0, 0x001F, 0x0000, 0x7FFF, 0x4210};
  const TPixels rgb565 = {0xF800, 0x07E0, 0x001F, 0x8410};
  return {
      {"1 bit, 9 wide", Indexed(1, 9, 2, TwoColours, bits1), Colours(TwoColours, bits1)},
      {"4 bits, odd width", Indexed(4, 5, 3, Ramp(16), bits4), Colours(Ramp(16), bits4)},
      {"8 bits, an index beyond the 5 colours is black", Indexed(8, 3, 2, Ramp(5), bits8),
       Colours(Ramp(5), bits8)},
      {"16 bits 5-5-5 without bit fields, top bit ignored",
       Direct(16, 3, 2, rgb555),
       {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000, 0xFFFFFFFF, 0xFF848484}},
      {"16 bits 5-6-5 bit fields",
       WithMasks(Direct(16, 2, 2, rgb565), Masks565),
       {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF848284}},
      {"16 bits 4-4-4 bit fields in a 56-byte header",
       WithHeader(WithMasks(Direct(16, 1, 1, {0x0F80}), {0x0F00, 0x00F0, 0x000F}), 56),
       {0xFFFF8800}},
      {"24 bits, rows padded", Direct(24, 3, 2, rgb), Opaques(rgb)},
      {"24 bits top-down", Direct(24, 3, -2, rgb), Opaques(rgb)},
      {"24 bits, 27 wide: 16 pixels at a time, then 8, then 3", Direct(24, 27, 2, rgb54),
       Opaques(rgb54)},
      {"32 bits, alpha ignored",
       Direct(32, 2, 1, {0x80112233, 0x00FFFFFF}),
       {0xFF112233, 0xFFFFFFFF}},
      {"32 bits, bit fields in reverse order",
       WithMasks(Direct(32, 1, 1, {0x00332211}), {0x0000FF, 0x00FF00, 0xFF0000}),
       {0xFF112233}},
      {"32 bits, 10-bit channels in a 108-byte header",
       WithHeader(WithMasks(Direct(32, 1, 1, {0x3FF80000}), {0x3FF00000, 0x000FFC00, 0x000003FF}),
                  108),
       {0xFFFF8000}},
      {"RLE8 with every code", Rle(BiRle8, 4, 3, FourColours, Rle8Codes),
       Colours(FourColours, Rle8Indices)},
      {"RLE8 as an encoder writes it",
       Rle(BiRle8, 7, 3, FourColours, EncodeRle(EncodedIndices, 7, 3, false)),
       Colours(FourColours, EncodedIndices)},
      {"RLE4 with every code", Rle(BiRle4, 5, 3, Ramp(16), Rle4Codes),
       Colours(Ramp(16), Rle4Indices)},
      {"12-byte header, 8 bits", WithHeader(Indexed(8, 3, 2, Ramp(6), bits8), 12),
       Colours(Ramp(6), bits8)},
      {"12-byte header, 24 bits", WithHeader(Direct(24, 3, 2, rgb), 12), Opaques(rgb)},
      {"52-byte header, 5-6-5 bit fields",
       WithHeader(WithMasks(Direct(16, 1, 1, {0x07E0}), Masks565), 52),
       {0xFF00FF00}},
      {"64-byte OS/2 header, 4 bits", WithHeader(Indexed(4, 5, 3, Ramp(16), bits4), 64),
       Colours(Ramp(16), bits4)},
      {"124-byte header, 24 bits", WithHeader(Direct(24, 3, 2, rgb), 124), Opaques(rgb)},
  };
}

struct TBrokenFile {
  std::string Name;
  TBytes Bytes;
  std::string Text;
};

const std::string ReadError = "Stream read error";
const std::string NotValid = "Bitmap image is not valid";
const std::string TooLarge = "Bitmap image is too large";

TBytes Rgb3x2() {
  return WriteBmp(Direct(24, 3, 2, TPixels(6, 0x808080)));
}

TBytes Indexed8() {
  return WriteBmp(Indexed(8, 3, 2, FourColours, TPixels(6, 1)));
}

TBytes Rle8(const TBytes& Codes) {
  return WriteBmp(Rle(BiRle8, 4, 3, FourColours, Codes));
}

TBytes Bits16With(std::array<std::uint32_t, 3> Masks) {
  return WriteBmp(WithMasks(Direct(16, 2, 1, {0, 0}), Masks));
}

std::vector<TBrokenFile> BrokenFiles() {
  const TBytes rgb = Rgb3x2();
  const TBytes indexed = Indexed8();
  const std::size_t palette = BmpOffset::InfoHeaderEnd;
  return {
      {"\"BM\" alone", {'B', 'M'}, ReadError},
      {"no \"BM\"", With16(rgb, BmpOffset::Signature, 0x4142), NotValid},
      {"cut in the file header", Cut(rgb, 9), ReadError},
      {"cut in the info header", Cut(rgb, 30), ReadError},
      {"cut in the bit masks", Cut(Bits16With(Masks565), palette + 6), ReadError},
      {"cut in the palette", Cut(indexed, palette + 6), ReadError},
      {"cut in the pixel rows", Cut(rgb, rgb.size() - 5), ReadError},
      {"pixel offset past the end", With32(rgb, BmpOffset::PixelOffset, 1000), ReadError},
      {"pixel offset inside the palette", With32(indexed, BmpOffset::PixelOffset, palette + 4),
       NotValid},
      {"unknown header size", With32(rgb, BmpOffset::HeaderSize, 20), NotValid},
      {"zero planes", With16(rgb, BmpOffset::Planes, 0), NotValid},
      {"7 bits per pixel", With16(rgb, BmpOffset::BitCount, 7), NotValid},
      {"16 bits in a 12-byte header", WriteBmp(WithHeader(Direct(16, 2, 1, {0, 0}), 12)), NotValid},
      {"width 0", With32(rgb, BmpOffset::Width, 0), NotValid},
      {"negative width", With32(rgb, BmpOffset::Width, 0xFFFFFFFD), NotValid},
      {"height 0", With32(rgb, BmpOffset::Height, 0), NotValid},
      {"RLE8 on 24 bits", With32(rgb, BmpOffset::Compression, BiRle8), NotValid},
      {"RLE4 on 8 bits", With32(indexed, BmpOffset::Compression, BiRle4), NotValid},
      {"bit fields on 24 bits", With32(rgb, BmpOffset::Compression, BiBitfields), NotValid},
      {"JPEG compression", With32(rgb, BmpOffset::Compression, 4), NotValid},
      {"a zero bit mask", Bits16With({0xF800, 0, 0x001F}), NotValid},
      {"overlapping bit masks", Bits16With({0xF800, 0x0FE0, 0x001F}), NotValid},
      {"a bit mask with a gap", Bits16With({0xF800, 0x07E0, 0x0015}), NotValid},
      {"a bit mask beyond 16 bits", Bits16With({0x1F0000, 0x07E0, 0x001F}), NotValid},
      {"257 colours for 8 bits", WriteBmp(Indexed(8, 1, 1, Ramp(257), {0})), NotValid},
      {"100000 x 100000", With32(With32(rgb, BmpOffset::Width, 100000), BmpOffset::Height, 100000),
       TooLarge},
      {"one row beyond 256 MiB of pixels",
       With32(With32(rgb, BmpOffset::Width, 16384), BmpOffset::Height, 4097), TooLarge},
      {"the most negative height", With32(rgb, BmpOffset::Height, 0x80000000), TooLarge},
      {"top-down RLE", With32(Rle8({0, 1}), BmpOffset::Height, 0xFFFFFFFD), NotValid},
      {"RLE run past the end of the row", Rle8({5, 1, 0, 1}), NotValid},
      {"RLE absolute run past the end of the row", Rle8({0, 5, 1, 1, 1, 1, 1, 0, 0, 1}), NotValid},
      {"RLE run above the top row", Rle8({0, 2, 0, 3, 1, 1, 0, 1}), NotValid},
      {"RLE without end of bitmap", Rle8({3, 1, 0, 0}), ReadError},
      {"RLE cut in an absolute run", Rle8({0, 3, 1, 1}), ReadError},
  };
}

std::string LoadError(TBitmap& Bitmap, const std::string& FileName) {
  try {
    Bitmap.LoadFromFile(FileName);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

class BitmapTest : public testing::Test {
 protected:
  TTestFolder Folder{"bitmap"};
  TBitmap Bitmap;

  void LoadGoodPicture() {
    Bitmap.LoadFromFile(Folder.Write("good.bmp", Rgb3x2()));
    ASSERT_EQ(Bitmap.Width(), 3);
  }

  void ExpectEmpty() {
    EXPECT_EQ(Bitmap.Width(), 0);
    EXPECT_EQ(Bitmap.Height(), 0);
    ASSERT_NE(Bitmap.Canvas().Surface(), nullptr);
    EXPECT_TRUE(Bitmap.Canvas().Surface()->isNull());
  }
};

// One bitmap loads every file in turn, so each load must also replace the canvas's surface.
TEST_F(BitmapTest, GoodFilesLoadWithTheirSizeAndEveryPixel) {
  for (const TGoodFile& file : GoodFiles()) {
    SCOPED_TRACE(file.Name);
    Bitmap.LoadFromFile(Folder.Write("pictures.bmp", WriteBmp(file.Draft)));
    EXPECT_EQ(Bitmap.Width(), file.Width());
    EXPECT_EQ(Bitmap.Height(), file.Height());
    const QImage* surface = Bitmap.Canvas().Surface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->format(), QImage::Format_RGB32);
    EXPECT_EQ(Show(PixelsOf(Bitmap), file.Width()), Show(file.Pixels, file.Width()));
  }
}

TEST_F(BitmapTest, BrokenFilesGiveTheirErrorAndLeaveTheBitmapEmpty) {
  for (const TBrokenFile& file : BrokenFiles()) {
    SCOPED_TRACE(file.Name);
    LoadGoodPicture();
    EXPECT_EQ(LoadError(Bitmap, Folder.Write("pictures.bmp", file.Bytes)), file.Text);
    ExpectEmpty();
  }
}

TEST_F(BitmapTest, EmptyFileGivesAnEmptyBitmap) {
  LoadGoodPicture();
  Bitmap.LoadFromFile(Folder.Write("pictures.bmp", {}));
  ExpectEmpty();
}

TEST_F(BitmapTest, MissingFileIsReportedWithItsPathAndTheSystemsReason) {
  LoadGoodPicture();
  const std::string path = (Folder.Path() / "missing.bmp").string();
  EXPECT_EQ(LoadError(Bitmap, path),
            "Cannot open file \"" + path + "\". No such file or directory");
  ExpectEmpty();
}

TEST_F(BitmapTest, RelativeNameIsReportedInFullFromTheCurrentDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(Folder.Path());
  const std::string text = LoadError(Bitmap, "pictures.bmp");
  fs::current_path(before);
  EXPECT_EQ(text, "Cannot open file \"" + fs::canonical(Folder.Path()).string() +
                      "/pictures.bmp\". No such file or directory");
}

struct TNotAFileCase {
  const char* Name;
  std::function<void(const std::string& Path)> Make;
  std::string Reason;
};

// A FIFO without a writer would hold open() for ever, and /dev/zero fills 256 MiB before it is
// found too large: each must be refused at once, unread.
TEST_F(BitmapTest, WhatIsNoRegularFileIsRefusedAtOnceWithItsFullPath) {
  const std::vector<TNotAFileCase> cases = {
      {"a folder", [](const std::string& Path) { fs::create_directory(Path); }, "Is a directory"},
      {"a FIFO without a writer", MakeFifo, "Not a regular file"},
      {"a socket", MakeSocketName, "Not a regular file"},
      {"a link to /dev/zero", [](const std::string& Path) { MakeSymlink("/dev/zero", Path); },
       "Not a regular file"},
      {"a link to /dev/urandom", [](const std::string& Path) { MakeSymlink("/dev/urandom", Path); },
       "Not a regular file"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TNotAFileCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    LoadGoodPicture();
    const std::string path = (Folder.Path() / ("pictures-" + std::to_string(i) + ".bmp")).string();
    c.Make(path);
    const TFifoRelease release(path, std::chrono::seconds(3));
    const auto start = std::chrono::steady_clock::now();
    const std::string text = LoadError(Bitmap, path);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(release.Released()) << "the load waited for a writer";
    EXPECT_EQ(text, "Cannot open file \"" + path + "\". " + c.Reason);
    EXPECT_LT(took.count(), 1.0) << "seconds";
    ExpectEmpty();
  }
}

// The file is sparse: reading it through would take long, refusing it at once does not.
TEST_F(BitmapTest, FileBiggerThanAnyAcceptedPictureIsRefusedUnread) {
  LoadGoodPicture();
  const std::string path = Folder.Write("pictures.bmp", Rgb3x2());
  fs::resize_file(path, MaxDecodedBytes + (std::uint64_t{64} << 20));
  EXPECT_EQ(LoadError(Bitmap, path), TooLarge);
  ExpectEmpty();
}

struct TCheckOrderCase {
  std::string Name;
  TBytes Bytes;
  std::string Text;
};

// The size check refuses every picture it sees, naming the size it was shown.
std::string LoadErrorWithSizeCheck(TBitmap& Bitmap, const std::string& FileName,
                                   std::vector<std::string>& Seen) {
  try {
    Bitmap.LoadFromFile(FileName, [&Seen](int Width, int Height) {
      Seen.push_back(std::to_string(Width) + " x " + std::to_string(Height));
      throw std::runtime_error("refused at " + Seen.back());
    });
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

// A file that fails in several ways gives the first in reading order: the headers, then the
// size check, and only then the pixels, which the check spares from being decoded at all.
TEST_F(BitmapTest, TheSizeCheckSeesTheHeadersSizeBeforeAnyPixelIsDecoded) {
  const TBytes rgb = Rgb3x2();
  const std::vector<TCheckOrderCase> cases = {
      {"a good file", rgb, "refused at 3 x 2"},
      {"an empty file", {}, "refused at 0 x 0"},
      {"pixel rows cut short", Cut(rgb, rgb.size() - 5), "refused at 3 x 2"},
      {"an RLE stream without its end", Rle8({3, 1, 0, 0}), "refused at 4 x 3"},
      {"an RLE code outside the picture", Rle8({5, 1, 0, 1}), "refused at 4 x 3"},
      {"60 bytes of RLE8 for 36000 x 1801 pixels", WriteBmp(BlankRle8(36000, 1801)),
       "refused at 36000 x 1801"},
      {"no \"BM\"", With16(rgb, BmpOffset::Signature, 0x4142), NotValid},
      {"cut in the info header", Cut(rgb, 30), ReadError},
      {"cut in the palette", Cut(Indexed8(), BmpOffset::InfoHeaderEnd + 6), ReadError},
      {"pixel offset past the end", With32(rgb, BmpOffset::PixelOffset, 1000), ReadError},
      {"100000 x 100000", With32(With32(rgb, BmpOffset::Width, 100000), BmpOffset::Height, 100000),
       TooLarge},
  };
  for (const TCheckOrderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    LoadGoodPicture();
    std::vector<std::string> seen;
    EXPECT_EQ(LoadErrorWithSizeCheck(Bitmap, Folder.Write("pictures.bmp", c.Bytes), seen), c.Text);
    EXPECT_LE(seen.size(), 1u);
    ExpectEmpty();
  }
  std::vector<std::string> seen;
  EXPECT_EQ(LoadErrorWithSizeCheck(Bitmap, (Folder.Path() / "missing.bmp").string(), seen)
                .rfind("Cannot open file", 0),
            0u);
  EXPECT_TRUE(seen.empty()) << "a file that cannot be opened has no size to check";
}

TEST_F(BitmapTest, APictureTheSizeCheckAcceptsLoadsWhole) {
  int checks = 0;
  Bitmap.LoadFromFile(Folder.Write("pictures.bmp", Rgb3x2()), [&checks](int Width, int Height) {
    EXPECT_EQ(Width, 3);
    EXPECT_EQ(Height, 2);
    ++checks;
  });
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(Show(PixelsOf(Bitmap), 3), Show(TPixels(6, 0xFF808080), 3));
}

// Pictures whose files are many times the loader's reading chunk (64 KiB), so that rows, RLE
// codes and the gap before the pixels straddle its edges.
struct TLongFile {
  std::string Name;
  TBytes Bytes;
};

// Bytes with Gap zero bytes more between the palette and the pixels, as the pixel offset says.
TBytes WithGapBeforePixels(TBytes Bytes, std::size_t Gap) {
  const std::uint32_t offset = Bytes[BmpOffset::PixelOffset] |
                               Bytes[BmpOffset::PixelOffset + 1] << 8 |
                               Bytes[BmpOffset::PixelOffset + 2] << 16 |
                               static_cast<std::uint32_t>(Bytes[BmpOffset::PixelOffset + 3]) << 24;
  Bytes.insert(Bytes.begin() + offset, Gap, 0);
  PutU32(Bytes, BmpOffset::PixelOffset, offset + static_cast<std::uint32_t>(Gap));
  return Bytes;
}

std::vector<TLongFile> LongFiles() {
  const auto colour = [](int X, int Y) {
    return static_cast<std::uint32_t>(X * 0x010203 + Y * 0x030507) & 0xFFFFFF;
  };
  TPixels indices;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 500; ++x) indices.push_back(static_cast<std::uint32_t>((x + y) % 4));
  }
  TPixels bytes700;
  for (std::uint32_t i = 0; i < 700 * 250; ++i) bytes700.push_back(i * 7 % 200);
  TBmpDraft topDown = Painted24(300, 200, colour);
  topDown.Height = -200;
  return {
      {"24 bits, 300 x 200", WriteBmp(Painted24(300, 200, colour))},
      {"24 bits, top row first", WriteBmp(topDown)},
      {"24 bits, rows longer than a chunk", WriteBmp(Painted24(30000, 3, colour))},
      {"8 bits, 700 x 250", WriteBmp(Indexed(8, 700, 250, Ramp(200), bytes700))},
      {"RLE8, 500 x 300",
       WriteBmp(Rle(BiRle8, 500, 300, FourColours, EncodeRle(indices, 500, 300, false)))},
      {"pixels 200000 bytes after the palette",
       WithGapBeforePixels(WriteBmp(Indexed(8, 700, 250, Ramp(200), bytes700)), 200000)},
  };
}

// Read from the file a chunk at a time, every picture comes out as it does decoded in memory
// whole; cut anywhere, at a chunk's edge or inside a row, it is a read error.
TEST_F(BitmapTest, LongFilesLoadAsTheyDecodeInMemoryAndCutShortFailToRead) {
  constexpr std::size_t chunk = 64 << 10;
  for (const TLongFile& file : LongFiles()) {
    SCOPED_TRACE(file.Name);
    ASSERT_GT(file.Bytes.size(), 2 * chunk);
    const TDecodedBmp whole = DecodeBmp(file.Bytes.data(), file.Bytes.size());
    Bitmap.LoadFromFile(Folder.Write("pictures.bmp", file.Bytes));
    EXPECT_EQ(Bitmap.Width(), whole.Width);
    EXPECT_EQ(Bitmap.Height(), whole.Height);
    EXPECT_TRUE(PixelsOf(Bitmap) == TPixels(whole.Pixels.begin(), whole.Pixels.end()));
    for (const std::size_t length :
         {chunk - 1, chunk, chunk + 1, 2 * chunk + 5, file.Bytes.size() - 1}) {
      SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
      EXPECT_EQ(LoadError(Bitmap, Folder.Write("pictures.bmp", Cut(file.Bytes, length))),
                ReadError);
      ExpectEmpty();
    }
  }
}

// However a good file is cut short, the decoder notices that it ends early.
TEST(BmpDecoderTest, EveryGoodFileCutShortIsAStreamReadError) {
  for (const TGoodFile& file : GoodFiles()) {
    const TBytes bytes = WriteBmp(file.Draft);
    for (std::size_t length = 1; length < bytes.size(); ++length) {
      SCOPED_TRACE(file.Name + ", cut to " + std::to_string(length) + " bytes");
      try {
        DecodeBmp(bytes.data(), length);
        ADD_FAILURE() << "decoded";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), ReadError);
      }
    }
  }
}

}  // namespace
