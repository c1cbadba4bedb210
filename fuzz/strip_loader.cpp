// Fuzz target: any bytes as "pictures.bmp", through the game's decoder and board-size rule. The
// run must end in a strip the board can be laid out from or in one of the game's error texts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>

#include "game/board.h"
#include "loader/bmp_decoder.h"

namespace {

// Pictures beyond this are refused as too large here, as beyond MaxDecodedBytes in the game:
// the same refusal, reached far sooner than by filling 256 MiB per input.
constexpr std::uint64_t FuzzDecodeLimit = std::uint64_t{1} << 20;

[[noreturn]] void Fail(const std::string& What) {
  std::fprintf(stderr, "strip_loader: %s\n", What.c_str());
  std::abort();
}

bool IsGameText(const std::string& Text) {
  static const std::regex counted(
      "A strip of ((1 picture|0 pictures) gives no pairs|[0-9]+ pictures (needs [0-9]+ columns, "
      "but at most 8 fit|gives [45] rows of [0-9]+ cards, an odd number|of [0-9]+ pixels gives "
      "a board of [0-9]+ x [0-9]+ pixels, larger than 8192))");
  return Text == "Stream read error" || Text == "Bitmap image is not valid" ||
         Text == "Bitmap image is too large" || Text == "Picture strip is empty" ||
         Text == "Floating point division by zero" || std::regex_match(Text, counted);
}

// A decoded strip: its size within the bound, every pixel there and opaque.
void CheckStrip(const TDecodedBmp& Strip) {
  if (Strip.Width <= 0 || Strip.Height <= 0) Fail("decoded to an empty picture");
  const std::uint64_t pixels = std::uint64_t(Strip.Width) * std::uint64_t(Strip.Height);
  if (pixels * sizeof(std::uint32_t) > FuzzDecodeLimit) Fail("decoded beyond the bound");
  if (Strip.Pixels.size() != pixels) Fail("pixel count differs from the size");
  for (const std::uint32_t pixel : Strip.Pixels)
    if (pixel >> 24 != 0xFF) Fail("a pixel left unwritten or not opaque");
}

// A layout the board, the deal and a screen can hold, with a pair to find.
void CheckLayout(const StripLayout& Layout, std::int64_t Height) {
  if (Layout.CellSize != Height - 1 || Layout.CellSize < 1) Fail("cell size");
  if (Layout.RowCount != 4 && Layout.RowCount != 5) Fail("row count");
  if (Layout.ColCount < 1 || Layout.ColCount > MaxCols) Fail("column count");
  if (std::int64_t{Layout.ColCount} * Layout.CellSize > MaxBoardPixels ||
      std::int64_t{Layout.RowCount} * Layout.CellSize > MaxBoardPixels) {
    Fail("board larger than the bound");
  }
  if (Layout.RowCount * Layout.ColCount % 2 != 0) Fail("odd number of cards");
  if (Layout.RowCount * Layout.ColCount / 2 > MaxPictures) Fail("more pairs than pictures");
}

}  // namespace

// As the game loads its strip, minus reading the file: the board is laid out from the header
// before the pixels are decoded, and an empty file is an empty bitmap.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  int width = 0;
  int height = 0;
  StripLayout layout;
  const TSizeCheck layOut = [&](int Width, int Height) {
    width = Width;
    height = Height;
    layout = LayoutStrip(Width, Height);
  };
  try {
    if (Size > 0) {
      const TDecodedBmp strip = DecodeBmp(Data, Size, FuzzDecodeLimit, layOut);
      CheckStrip(strip);
      if (strip.Width != width || strip.Height != height)
        Fail("decoded another size than laid out");
    } else {
      layOut(0, 0);
    }
    CheckLayout(layout, height);
  } catch (const std::runtime_error& error) {
    if (!IsGameText(error.what())) Fail(std::string("unknown error text: ") + error.what());
  }
  return 0;
}
