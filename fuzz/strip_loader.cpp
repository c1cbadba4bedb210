// Fuzz target: any bytes as "pictures.bmp", through the game's decoder and board-size rule. The
// run must end in a strip the board can be laid out from or in one of the game's error texts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>

#include "game/board.h"
#include "platform/bmp_decoder.h"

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
      "A strip of [0-9]+ pictures (needs [0-9]+ columns, but at most 8 fit|gives [45] rows of "
      "[0-9]+ cards, an odd number)");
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

// A layout the board and the deal can hold.
void CheckLayout(const StripLayout& Layout, std::int64_t Height) {
  if (Layout.CellSize != Height - 1 || Layout.CellSize < 1) Fail("cell size");
  if (Layout.RowCount != 4 && Layout.RowCount != 5) Fail("row count");
  if (Layout.ColCount < 0 || Layout.ColCount > MaxCols) Fail("column count");
  if (Layout.RowCount * Layout.ColCount % 2 != 0) Fail("odd number of cards");
  if (Layout.RowCount * Layout.ColCount / 2 > MaxPictures) Fail("more pairs than pictures");
}

}  // namespace

// As the game loads its strip, minus reading the file: an empty file is an empty bitmap.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  std::int64_t width = 0;
  std::int64_t height = 0;
  try {
    if (Size > 0) {
      const TDecodedBmp strip = DecodeBmp(Data, Size, FuzzDecodeLimit);
      CheckStrip(strip);
      width = strip.Width;
      height = strip.Height;
    }
    CheckLayout(LayoutStrip(width, height), height);
  } catch (const std::runtime_error& error) {
    if (!IsGameText(error.what())) Fail(std::string("unknown error text: ") + error.what());
  }
  return 0;
}
