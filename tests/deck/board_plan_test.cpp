// The board a number of pictures gives: refused with the nearest good numbers, or accepted with
// the pictures it leaves undealt.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "deck/board_plan.h"
#include "game/board.h"

namespace {

struct CountRow {
  int Pictures;
  const char* Refusal;  // null when the count is accepted
  int Unused;
};

// Every number of pictures up to one past the largest board: refused with the nearest good
// numbers, or accepted with the pictures it leaves undealt.
TEST(PlanBoardTest, EachNumberOfPicturesIsRefusedWithAdviceOrAccepted) {
  const std::string oddBoard = "gives 5 rows of 7 cards, an odd number: ";
  const CountRow rows[] = {
      {1, "A strip of 1 picture gives no pairs: add 1 picture for 4 rows x 1 columns", 0},
      {2, nullptr, 0},
      {3,
       "3 pictures give 4 pairs, 1 picture short: add 1 picture for 4 rows x 2 columns, or "
       "remove 1 for 4 rows x 1 columns",
       0},
      {4, nullptr, 0},
      {5, nullptr, 1},
      {6, nullptr, 0},
      {7,
       "7 pictures give 8 pairs, 1 picture short: add 1 picture for 4 rows x 4 columns, or "
       "remove 1 for 4 rows x 3 columns",
       0},
      {8, nullptr, 0},
      {9, nullptr, 1},
      {10, nullptr, 0},
      {11,
       "11 pictures give 12 pairs, 1 picture short: add 1 picture for 4 rows x 6 columns, or "
       "remove 1 for 4 rows x 5 columns",
       0},
      {12, nullptr, 0},
      {13, nullptr, 1},
      {14, nullptr, 0},
      {15,
       "15 pictures give 16 pairs, 1 picture short: add 5 pictures for 5 rows x 8 columns, or "
       "remove 1 for 4 rows x 7 columns",
       0},
      {16, nullptr, 1},
      {17,
       "A strip of 17 pictures gives 5 rows of 7 cards, an odd number: add 3 pictures for 5 rows "
       "x 8 columns, or remove 3 for 4 rows x 7 columns",
       0},
      {18,
       "A strip of 18 pictures gives 5 rows of 7 cards, an odd number: add 2 pictures for 5 rows "
       "x 8 columns, or remove 4 for 4 rows x 7 columns",
       0},
      {19,
       "19 pictures give 20 pairs, 1 picture short: add 1 picture for 5 rows x 8 columns, or "
       "remove 5 for 4 rows x 7 columns",
       0},
      {20, nullptr, 0},
      {21, nullptr, 1},
      {22,
       "A strip of 22 pictures needs 9 columns, but at most 8 fit: remove 2 pictures for 5 rows x "
       "8 columns",
       0},
  };
  for (const CountRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.Pictures) + " pictures");
    if (row.Refusal) {
      try {
        PlanBoard(row.Pictures, 10);
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), row.Refusal);
      }
      continue;
    }
    const StripLayout layout = PlanBoard(row.Pictures, 10);
    EXPECT_EQ(BlackCards(layout), 0);
    EXPECT_EQ(UnusedPictures(layout), row.Unused);
    EXPECT_EQ(PairCount(layout.RowCount, layout.ColCount), row.Pictures - row.Unused);
  }
}

TEST(PlanBoardTest, UnusedPicturesWarningNamesThePicturesNeverDealt) {
  std::vector<std::string> names;
  for (int k = 1; k <= 16; ++k) names.push_back("p" + std::to_string(k) + ".jpg");
  EXPECT_EQ(UnusedPicturesWarning(PlanBoard(16, 10), names),
            "warning: 16 pictures give 15 pairs, so \"p16.jpg\" is never dealt: add 4 pictures "
            "for 5 rows x 8 columns, or remove 2 for 4 rows x 7 columns");
  names.resize(14);
  EXPECT_EQ(UnusedPicturesWarning(PlanBoard(14, 10), names), "");
}

}  // namespace
