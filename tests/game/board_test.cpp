// The strip layout, its refusals, and the deal.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "game/board.h"

namespace {

struct LayoutCase {
  int Pictures;
  int Rows;
  int Cols;
};

// Strips of 100-pixel pictures, 101 pixels high.
const LayoutCase LayoutCases[] = {
    {2, 4, 1},  {6, 4, 3},  {7, 4, 4},  {8, 4, 4},  {9, 4, 4},  {10, 4, 5}, {11, 4, 6}, {12, 4, 6},
    {13, 4, 6}, {14, 4, 7}, {15, 4, 8}, {16, 5, 6}, {19, 5, 8}, {20, 5, 8}, {21, 5, 8},
};

TEST(StripLayoutTest, BoardFollowsFromTheNumberOfPicturesRoundingHalvesToEven) {
  for (const LayoutCase& c : LayoutCases) {
    SCOPED_TRACE(std::to_string(c.Pictures) + " pictures");
    const StripLayout layout = LayoutStrip(c.Pictures * 100, 101);
    EXPECT_EQ(layout.CellSize, 100);
    EXPECT_EQ(layout.TileCount, c.Pictures);
    EXPECT_EQ(layout.RowCount, c.Rows);
    EXPECT_EQ(layout.ColCount, c.Cols);
  }
}

struct BoundCase {
  int Pictures;
  int Cell;
  int BoardWidth;
  int BoardHeight;
};

// The largest boards, one as wide and one as high as the bound allows.
TEST(StripLayoutTest, BoardsOfExactlyTheLargestSizeArePlayed) {
  for (const BoundCase& c : {BoundCase{20, 1024, 8192, 5120}, BoundCase{2, 2048, 2048, 8192}}) {
    SCOPED_TRACE(std::to_string(c.Pictures) + " pictures of " + std::to_string(c.Cell));
    const StripLayout layout = LayoutStrip(std::int64_t{c.Pictures} * c.Cell, c.Cell + 1);
    EXPECT_EQ(layout.ColCount * layout.CellSize, c.BoardWidth);
    EXPECT_EQ(layout.RowCount * layout.CellSize, c.BoardHeight);
  }
}

TEST(StripLayoutTest, PictureCountRoundsTheWidthToTheNearestPictureHalvesToEven) {
  EXPECT_EQ(LayoutStrip(960, 61).TileCount, 16);   // 60-pixel pictures
  EXPECT_EQ(LayoutStrip(849, 101).TileCount, 8);   // 8.49
  EXPECT_EQ(LayoutStrip(850, 101).TileCount, 8);   // 8.5 goes to the even 8
  EXPECT_EQ(LayoutStrip(950, 101).TileCount, 10);  // 9.5 goes to the even 10
}

struct RefusedCase {
  long long Width;
  long long Height;
  const char* Text;
};

const RefusedCase RefusedCases[] = {
    {0, 0, "Picture strip is empty"},
    {800, 1, "Floating point division by zero"},
    {100, 101, "A strip of 1 picture gives no pairs"},
    {99, 101, "A strip of 1 picture gives no pairs"},  // narrower than one picture
    {149, 101, "A strip of 1 picture gives no pairs"},
    {50, 101, "A strip of 0 pictures gives no pairs"},  // half a picture rounds to the even 0
    {1, 101, "A strip of 0 pictures gives no pairs"},
    {1700, 101, "A strip of 17 pictures gives 5 rows of 7 cards, an odd number"},
    {1800, 101, "A strip of 18 pictures gives 5 rows of 7 cards, an odd number"},
    {2200, 101, "A strip of 22 pictures needs 9 columns, but at most 8 fit"},
    {1000000, 3, "A strip of 500000 pictures needs 200000 columns, but at most 8 fit"},
    {36000, 1801,
     "A strip of 20 pictures of 1800 pixels gives a board of 14400 x 9000 pixels, larger than "
     "8192"},
    {20 * 1025, 1026,
     "A strip of 20 pictures of 1025 pixels gives a board of 8200 x 5125 pixels, larger than "
     "8192"},
    {2 * 2049, 2050,
     "A strip of 2 pictures of 2049 pixels gives a board of 2049 x 8196 pixels, larger than "
     "8192"},
    // A board that fails twice is refused for its shape first.
    {17 * 2000, 2001, "A strip of 17 pictures gives 5 rows of 7 cards, an odd number"},
};

TEST(StripLayoutTest, StripsThatGiveNoPlayableBoardAreRefusedWithTheirText) {
  for (const RefusedCase& c : RefusedCases) {
    SCOPED_TRACE(c.Text);
    try {
      LayoutStrip(c.Width, c.Height);
      ADD_FAILURE() << "no error for " << c.Width << " x " << c.Height;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.Text);
    }
  }
}

class DealTest : public testing::Test {
 protected:
  void SetUp() override { ResetGameState(); }
  void TearDown() override { ResetGameState(); }

  void UseBoardOf(int Pictures) {
    const StripLayout layout = LayoutStrip(Pictures * 100, 101);
    RowCount = layout.RowCount;
    ColCount = layout.ColCount;
  }

  // How often each value lies on the cells in play.
  static std::map<CellValue, int> ValuesInPlay() {
    std::map<CellValue, int> counts;
    for (int row = 1; row <= RowCount; ++row)
      for (int col = 1; col <= ColCount; ++col) ++counts[Board(row, col)];
    return counts;
  }
};

TEST_F(DealTest, EveryPictureLiesOnExactlyTwoCellsOnEveryPlayableBoard) {
  for (int pictures = 2; pictures <= 21; ++pictures) {  // 1 is refused: no pairs
    if (pictures == 17 || pictures == 18) continue;     // refused: odd boards
    SCOPED_TRACE(std::to_string(pictures) + " pictures");
    UseBoardOf(pictures);
    DealBoard();
    std::map<CellValue, int> expected;
    for (int picture = 1; picture <= PairCount(); ++picture) expected[picture] = 2;
    EXPECT_EQ(ValuesInPlay(), expected);
  }
}

TEST_F(DealTest, DealOverwritesFaceUpAndFoundCardsAndLeavesCellsOutsideThePlayAlone) {
  UseBoardOf(8);
  for (int row = 1; row <= MaxRows; ++row)
    for (int col = 1; col <= MaxCols; ++col) Board(row, col) = (row + col) % 2 ? 205 : 103;
  PairsFound = 3;
  ClickState = 2;
  DealBoard();
  for (int row = 1; row <= MaxRows; ++row) {
    for (int col = 1; col <= MaxCols; ++col) {
      const CellValue v = Board(row, col);
      if (row <= RowCount && col <= ColCount) {
        EXPECT_TRUE(v >= 1 && v <= PairCount()) << row << "," << col << " holds " << v;
      } else {
        EXPECT_EQ(v, (row + col) % 2 ? 205 : 103) << row << "," << col;
      }
    }
  }
  EXPECT_EQ(PairsFound, 3);
  EXPECT_EQ(ClickState, 2);
}

TEST_F(DealTest, NinePicturesNeverDealTheNinthAndFifteenDealPictureSixteenTwice) {
  UseBoardOf(9);
  DealBoard();
  EXPECT_EQ(ValuesInPlay().count(9), 0u);
  UseBoardOf(15);
  DealBoard();
  EXPECT_EQ(ValuesInPlay()[16], 2);
}

// The board of a start-up cut short: a new game chosen there deals nothing.
TEST_F(DealTest, ABoardWithoutColumnsDealsNothing) {
  RowCount = 4;
  ColCount = 0;
  DealBoard();
  EXPECT_EQ(Board(1, 1), 0);
}

// Would catch a generator seeded once, or from a clock too coarse to change between deals.
TEST_F(DealTest, TwoDealsInARowDiffer) {
  UseBoardOf(20);
  int differing = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    DealBoard();
    const TBoard first = Board;
    DealBoard();
    for (int row = 1; row <= RowCount; ++row)
      for (int col = 1; col <= ColCount; ++col)
        if (first(row, col) != Board(row, col)) {
          ++differing;
          row = RowCount;
          break;
        }
  }
  EXPECT_GE(differing, 4);
}

}  // namespace

// The one rule from a pixel to a cell, which clicks and the window's current cell both follow: on
// a window the player enlarged, the row just below the board and the column just right of it are
// no cell, nor is anything before start-up.
TEST(CellAtTest, PixelsGiveTheCellInPlayUnderThemAndNothingOutsideTheBoard) {
  ResetGameState();
  EXPECT_FALSE(CellAt(0, 0)) << "before start-up";
  SetUpGame(LayoutStrip(10 * 100, 101));  // 4 rows of 5 cards, 100 pixels each
  struct {
    int X, Y;
    std::optional<TCellPos> Cell;
  } const rows[] = {
      {0, 0, TCellPos{1, 1}},     {99, 99, TCellPos{1, 1}}, {100, 0, TCellPos{1, 2}},
      {499, 399, TCellPos{4, 5}}, {500, 0, std::nullopt},   {0, 400, std::nullopt},
      {500, 400, std::nullopt},   {-1, 0, std::nullopt},    {0, -1, std::nullopt},
      {499, 400, std::nullopt},   {500, 399, std::nullopt}, {799, 799, std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(CellAt(row.X, row.Y), row.Cell) << "pixel (" << row.X << ", " << row.Y << ")";
  }
  ResetGameState();
}
