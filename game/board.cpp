// The board, the game state, the strip layout and the deal.
#include "game/board.h"

#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

TBoard Board;
std::int32_t CellWidth = 0;
std::int32_t CellHeight = 0;
std::int32_t RowCount = 0;
std::int32_t ColCount = 0;
std::int32_t PairsFound = 0;
std::int32_t ClickState = 0;
TCellPos FirstCell;
TCellPos SecondCell;

namespace {

// Doubles from 2^52 up are all whole numbers, so adding 2^52 to a smaller magnitude and taking it
// away again rounds it as every sum is rounded: to the nearest whole number, halves to the even
// one. Plain arithmetic, with no call into the maths library.
constexpr double FirstWholeOnly = 4503599627370496.0;  // 2^52

// Rounds to the nearest integer, halves to the even neighbour (3.5 -> 4, 4.5 -> 4).
double RoundHalfEven(double x) {
  if (!(std::fabs(x) < FirstWholeOnly)) return x;
  return x < 0 ? (x - FirstWholeOnly) + FirstWholeOnly : (x + FirstWholeOnly) - FirstWholeOnly;
}

std::string Count(double n) {
  return std::to_string(static_cast<long long>(n));
}

std::string Pictures(double n) {
  return Counted(static_cast<long long>(n), "picture");
}

// Refuses a board that no screen could show: its window would be absurd, and the surface
// behind it would cost gigabytes.
void CheckBoardSize(const StripLayout& Layout) {
  const std::int64_t width = std::int64_t{Layout.ColCount} * Layout.CellSize;
  const std::int64_t height = std::int64_t{Layout.RowCount} * Layout.CellSize;
  if (width <= MaxBoardPixels && height <= MaxBoardPixels) return;
  throw std::runtime_error("A strip of " + Pictures(Layout.TileCount) + " of " +
                           Count(Layout.CellSize) + " pixels gives a board of " + Count(width) +
                           " x " + Count(height) + " pixels, larger than " + Count(MaxBoardPixels));
}

// A new seed at every deal: the clock alone repeats within one tick, so mix in the system's
// random device as well. The device is opened once, and the seed is one 64-bit word: opening the
// device and spreading a seed sequence over the 32-bit twister's state cost far more than the
// deal itself. The 64-bit twister has half the state to fill and stir before its first number.
std::mt19937_64 FreshGenerator() {
  static std::random_device device;
  const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  const std::uint64_t noise = (static_cast<std::uint64_t>(device()) << 32) | device();
  return std::mt19937_64(static_cast<std::uint64_t>(ticks) ^ noise);
}

}  // namespace

std::string Counted(long long Count, const std::string& Thing) {
  return std::to_string(Count) + " " + Thing + (Count == 1 ? "" : "s");
}

int PairCount() {
  return PairCount(RowCount, ColCount);
}

int PairCount(int Rows, int Cols) {
  return static_cast<int>(static_cast<double>(Rows) * Cols / 2);
}

StripLayout LayoutStrip(std::int64_t Width, std::int64_t Height) {
  if (Height <= 0) throw std::runtime_error("Picture strip is empty");
  StripLayout layout;
  layout.CellSize = static_cast<int>(Height - 1);
  if (layout.CellSize == 0) throw std::runtime_error("Floating point division by zero");
  const double tiles = RoundHalfEven(static_cast<double>(Width) / layout.CellSize);
  layout.RowCount = tiles <= 15 ? 4 : 5;
  const double cols = RoundHalfEven(2 * tiles / layout.RowCount);
  if (cols > MaxCols) {
    throw std::runtime_error("A strip of " + Count(tiles) + " pictures needs " + Count(cols) +
                             " columns, but at most 8 fit");
  }
  layout.TileCount = static_cast<int>(tiles);
  layout.ColCount = static_cast<int>(cols);
  // One picture, or a strip narrower than half a picture, leaves no column: nothing to pair.
  if (layout.ColCount == 0) {
    throw std::runtime_error("A strip of " + Pictures(tiles) + " gives no pairs");
  }
  if (layout.RowCount * layout.ColCount % 2 != 0) {
    throw std::runtime_error("A strip of " + Count(tiles) + " pictures gives " +
                             Count(layout.RowCount) + " rows of " + Count(layout.ColCount) +
                             " cards, an odd number");
  }
  CheckBoardSize(layout);
  return layout;
}

void SetUpGame(const StripLayout& Layout) {
  CellHeight = Layout.CellSize;
  CellWidth = CellHeight;
  RowCount = Layout.RowCount;
  ColCount = Layout.ColCount;
  PairsFound = 0;
  DealBoard();
}

std::optional<TCellPos> CellAt(int X, int Y) {
  if (CellWidth <= 0 || CellHeight <= 0 || X < 0 || Y < 0) return std::nullopt;
  // On pixels at or right of the origin, integer division truncates as the real quotient does.
  // Counted from 0 until the bounds are checked, so even the largest pixel cannot overflow.
  const int col = X / CellWidth;
  const int row = Y / CellHeight;
  if (col >= ColCount || row >= RowCount || col >= MaxCols || row >= MaxRows) return std::nullopt;
  return TCellPos{row + 1, col + 1};
}

void DealBoard() {
  std::mt19937_64 generator = FreshGenerator();
  const int pairs = PairCount();
  std::array<int, MaxPictures + 1> UseCount{};
  std::uniform_int_distribution<int> picture(1, pairs > 0 ? pairs : 1);
  for (int row = 1; row <= RowCount; ++row) {
    for (int col = 1; col <= ColCount; ++col) {
      int t = picture(generator);
      while (UseCount[t] >= 2) t = picture(generator);
      Board(row, col) = t;
      ++UseCount[t];
    }
  }
}

void ResetGameState() {
  Board = TBoard();
  CellWidth = CellHeight = RowCount = ColCount = PairsFound = ClickState = 0;
  FirstCell = SecondCell = TCellPos();
}
