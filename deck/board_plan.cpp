// Numbers of pictures weighed against the game's board rules, and the advice that goes with a
// number that does not fit them.
#include "deck/board_plan.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "deck/deck_text.h"

namespace {

// Any cell size gives the same board for a number of pictures; this one is small.
constexpr int ProbeCellSize = 8;

// The board of Pictures pictures when it deals each picture exactly once as a pair.
std::optional<StripLayout> OnePairPerPicture(int Pictures) {
  try {
    const StripLayout layout =
        LayoutStrip(static_cast<std::int64_t>(Pictures) * ProbeCellSize, ProbeCellSize + 1);
    if (layout.ColCount > 0 && PairCount(layout.RowCount, layout.ColCount) == Pictures)
      return layout;
  } catch (const std::runtime_error&) {
  }
  return std::nullopt;
}

// "add 1 picture for 5 rows x 8 columns, or remove 5 for 4 rows x 7 columns": the nearest numbers
// above and below Pictures that give one pair per picture.
std::string Advice(int Pictures) {
  std::string above;
  for (int more = Pictures + 1; more <= MaxPictures && above.empty(); ++more) {
    if (const auto layout = OnePairPerPicture(more)) {
      above = "add " + Counted(more - Pictures, "picture") + " for " + RowsAndColumnsText(*layout);
    }
  }
  std::string below;
  for (int fewer = std::min(Pictures - 1, MaxPictures); fewer > 0 && below.empty(); --fewer) {
    if (const auto layout = OnePairPerPicture(fewer)) {
      const int removed = Pictures - fewer;
      below = "remove " + (above.empty() ? Counted(removed, "picture") : std::to_string(removed)) +
              " for " + RowsAndColumnsText(*layout);
    }
  }
  if (above.empty()) return below;
  if (below.empty()) return above;
  return above + ", or " + below;
}

}  // namespace

int BlackCards(const StripLayout& Layout) {
  return 2 * std::max(0, PairCount(Layout.RowCount, Layout.ColCount) - Layout.TileCount);
}

int UnusedPictures(const StripLayout& Layout) {
  return std::max(0, Layout.TileCount - PairCount(Layout.RowCount, Layout.ColCount));
}

StripLayout PlanBoard(int Pictures, int Size) {
  StripLayout layout;
  try {
    layout = LayoutStrip(static_cast<std::int64_t>(Pictures) * Size, Size + 1);
  } catch (const std::runtime_error& refusal) {
    throw std::runtime_error(std::string(refusal.what()) + ": " + Advice(Pictures));
  }
  if (layout.ColCount == 0) {
    throw std::runtime_error("A strip of " + Counted(Pictures, "picture") +
                             " gives no pairs: " + Advice(Pictures));
  }
  if (const int black = BlackCards(layout)) {
    throw std::runtime_error(Counted(Pictures, "picture") + " give " +
                             Counted(PairCount(layout.RowCount, layout.ColCount), "pair") + ", " +
                             Counted(black / 2, "picture") + " short: " + Advice(Pictures));
  }
  return layout;
}

std::string UnusedPicturesWarning(const StripLayout& Layout,
                                  const std::vector<std::string>& Names) {
  const int unused = UnusedPictures(Layout);
  if (unused == 0) return {};
  std::string named;
  for (std::size_t k = Names.size() - static_cast<std::size_t>(unused); k < Names.size(); ++k) {
    named += (named.empty() ? "" : ", ") + Quoted(Names[k]);
  }
  return "warning: " + Counted(Layout.TileCount, "picture") + " give " +
         Counted(PairCount(Layout.RowCount, Layout.ColCount), "pair") + ", so " + named +
         (unused == 1 ? " is" : " are") + " never dealt: " + Advice(Layout.TileCount);
}

std::string RowsAndColumnsText(const StripLayout& Layout) {
  return std::to_string(Layout.RowCount) + " rows x " + std::to_string(Layout.ColCount) +
         " columns";
}

std::string BoardSizeText(const StripLayout& Layout) {
  return std::to_string(Layout.ColCount * Layout.CellSize) + " x " +
         std::to_string(Layout.RowCount * Layout.CellSize);
}

std::string ScreenFitWarning(const StripLayout& Layout) {
  const int widest = (CommonScreenWidth - WindowExtraWidth) / Layout.ColCount;
  const int highest = (CommonScreenHeight - WindowExtraHeight) / Layout.RowCount;
  if (Layout.CellSize <= std::min(widest, highest)) return {};
  return "warning: the game's window for a board of " + BoardSizeText(Layout) +
         " pixels would not fit a " + std::to_string(CommonScreenWidth) + " x " +
         std::to_string(CommonScreenHeight) + " screen; --size " +
         std::to_string(std::min(widest, highest)) + " or less fits";
}
