// The game's knowledge: the board of cells, the state of the turn, the picture strip's layout
// and the deal. All of it is global and lives as long as the program; it starts out all zero.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// A card's value packs its picture number and its state:
//   1 .. PairCount                face down
//   picture + FaceUp   (101..)    face up
//   picture + Found    (201..)    found, gone from the board
// Turning a card adds or subtracts FaceUp; finding a pair adds a further FaceUp to each card.
using CellValue = std::int32_t;

constexpr CellValue FaceUp = 100;
constexpr CellValue Found = 200;
constexpr int MaxRows = 8;
constexpr int MaxCols = 8;
constexpr int MaxPictures = 32;
// The widest and highest board in pixels: more than any screen shows, and an 8192-pixel board
// at twice the pixel density still fits a 16384-pixel surface.
constexpr int MaxBoardPixels = 8192;

inline bool IsFound(CellValue v) {
  return v > Found;
}
inline bool IsFaceUp(CellValue v) {
  return v > FaceUp && v < Found;
}
inline bool IsFaceDown(CellValue v) {
  return v > 0 && v < FaceUp;
}

// 8 rows by 8 columns, both counted from 1; only RowCount x ColCount cells are in play.
class TBoard {
 public:
  CellValue& operator()(int Row, int Col) { return Cells[Row - 1][Col - 1]; }
  CellValue operator()(int Row, int Col) const { return Cells[Row - 1][Col - 1]; }

 private:
  std::array<std::array<CellValue, MaxCols>, MaxRows> Cells{};
};

struct TCellPos {
  int Row = 0;
  int Col = 0;
};
inline bool operator==(TCellPos a, TCellPos b) {
  return a.Row == b.Row && a.Col == b.Col;
}
inline bool operator!=(TCellPos a, TCellPos b) {
  return !(a == b);
}

extern TBoard Board;
extern std::int32_t CellWidth;
extern std::int32_t CellHeight;
extern std::int32_t RowCount;
extern std::int32_t ColCount;
extern std::int32_t PairsFound;
extern std::int32_t ClickState;  // 0: no card open, 1: FirstCell open, 2: both open
extern TCellPos FirstCell;
extern TCellPos SecondCell;

// Pairs on the board: RowCount x ColCount / 2, truncated.
int PairCount();

// Pairs on a board of Rows x Cols cells, counted as PairCount counts them.
int PairCount(int Rows, int Cols);

// What a picture strip of the given size in pixels gives: square cells one pixel less than the
// strip is high, the number of pictures side by side, and the board that holds two of each.
struct StripLayout {
  int CellSize = 0;
  int TileCount = 0;
  int RowCount = 0;
  int ColCount = 0;
};

// A count and what it counts, as the game's texts and pairs-deck's say it: "1 picture",
// "3 pictures".
std::string Counted(long long Count, const std::string& Thing);

// Works the layout out from a strip's width and height. Throws std::runtime_error with the
// game's text for a strip that gives no playable board: an empty strip, a strip one pixel
// high, more than 8 columns, no column (fewer than 2 pictures), an odd number of cards, or a
// board wider or higher than MaxBoardPixels. Needs nothing but the size, so a strip can be
// refused from its header before its pixels are decoded.
StripLayout LayoutStrip(std::int64_t Width, std::int64_t Height);

// Sets the game up as start-up does once the strip's layout is known: square cells of the strip's
// picture size, its rows and columns in play, no pair found yet, and a fresh deal.
void SetUpGame(const StripLayout& Layout);

// The cell in play under pixel (X, Y) of the client area, or nothing: left of or above the board,
// beyond the rows and columns in play (the frame is sizeable, so the client area may be larger),
// or before start-up has given the cells a size.
std::optional<TCellPos> CellAt(int X, int Y);

// Deals a new game: two copies of each picture number 1..PairCount, face down, at random, on
// every cell in play. Reseeds the random generator at every deal. Touches neither PairsFound nor
// ClickState, and no cell outside the area in play.
void DealBoard();

// Puts every value of the game state back to zero, as at program start.
void ResetGameState();
