// The recording window stand-in and the rules every turn must leave standing.
#include "tests/game/turn_checks.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

std::string CellName(int Row, int Col) {
  return std::to_string(Row) + "," + std::to_string(Col);
}

void RecordingView::RedrawCell(int Row, int Col) {
  Calls.push_back("draw " + CellName(Row, Col));
}

void RecordingView::SetMatchTimer(bool Running) {
  TimerRunning = Running;
  Calls.push_back(Running ? "timer on" : "timer off");
}

void RecordingView::ShowBanner() {
  Calls.push_back("banner");
}

void RecordingView::ClearClientArea() {
  Calls.push_back("clear");
}

// Hands over the recorded lines and leaves the list empty, so each event's calls can be judged
// alone. TimerRunning is kept, since a timer started by one event may still run at the next.
CallList RecordingView::TakeCalls() {
  return std::exchange(Calls, {});
}

namespace {

bool InPlay(TCellPos Cell) {
  return Cell.Row >= 1 && Cell.Row <= RowCount && Cell.Col >= 1 && Cell.Col <= ColCount;
}

// Counts within the current RowCount and ColCount whichever board is passed, so an earlier board
// must have the same size for the counts to compare.
int FoundCards(const TBoard& B) {
  int found = 0;
  for (int row = 1; row <= RowCount; ++row)
    for (int col = 1; col <= ColCount; ++col) found += IsFound(B(row, col));
  return found;
}

// An open card of the turn: a cell in play showing its face.
void CheckOpenCard(const char* Name, TCellPos Cell, std::vector<std::string>& Broken) {
  // The range test comes first so that Board is never indexed with a cell outside the play.
  if (!InPlay(Cell)) {
    Broken.push_back(std::string(Name) + " outside the board: " + CellName(Cell.Row, Cell.Col));
  } else if (!IsFaceUp(Board(Cell.Row, Cell.Col))) {
    Broken.push_back(std::string(Name) + " not face up at " + CellName(Cell.Row, Cell.Col));
  }
}

}  // namespace

std::vector<std::string> BrokenTurnRules(const RecordingView& View, const CallList& Calls,
                                         const TBoard& Before, bool NewDeal) {
  std::vector<std::string> broken;
  const int pairs = PairCount();
  // Indexed by picture number from 1; slot 0 stays unused.
  std::vector<int> uses(static_cast<std::size_t>(std::max(pairs, 0)) + 1);
  std::vector<CellValue> open;
  std::set<std::string> changed;
  for (int row = 1; row <= MaxRows; ++row)
    for (int col = 1; col <= MaxCols; ++col) {
      const CellValue v = Board(row, col);
      if (!InPlay({row, col})) {
        if (v != Before(row, col))
          broken.push_back("changed outside the board at " + CellName(row, col));
        continue;
      }
      // Strips the state from the card to get its picture: 205 is found picture 5, 103 is face-up
      // picture 3, and 7 is face down as it stands.
      const CellValue picture = IsFound(v) ? v - Found : IsFaceUp(v) ? v - FaceUp : v;
      if (picture < 1 || picture > pairs) {
        broken.push_back("value " + std::to_string(v) + " at " + CellName(row, col));
        // A value that names no picture must not reach uses, where it would index out of range.
        continue;
      }
      ++uses[picture];
      if (IsFaceUp(v)) open.push_back(v);
      // Stored in the wording RedrawCell records, so that changed and drawn cells compare as plain
      // strings.
      if (v != Before(row, col)) changed.insert("draw " + CellName(row, col));
    }
  for (int picture = 1; picture <= pairs; ++picture)
    if (uses[picture] != 2)
      broken.push_back("picture " + std::to_string(picture) + " on " +
                       std::to_string(uses[picture]) + " cells");

  if (open.size() > 2) broken.push_back(std::to_string(open.size()) + " cards face up");
  if (ClickState != static_cast<int>(open.size()))
    broken.push_back("ClickState " + std::to_string(ClickState) + " with " +
                     std::to_string(open.size()) + " cards face up");
  if (ClickState >= 1) CheckOpenCard("first card", FirstCell, broken);
  if (ClickState == 2) CheckOpenCard("second card", SecondCell, broken);
  // Both values carry FaceUp, so equal values mean equal pictures.
  const bool pairWaiting = open.size() == 2 && open[0] == open[1];
  const int found = FoundCards(Board);
  // A pair counts at its second click but turns found only later: 4 found cards and a waiting pair
  // give 4 / 2 + 1 = 3.
  if (PairsFound != found / 2 + (pairWaiting ? 1 : 0))
    broken.push_back("PairsFound " + std::to_string(PairsFound) + " with " + std::to_string(found) +
                     " cards found" + (pairWaiting ? " and a pair waiting" : ""));
  if (View.TimerRunning != pairWaiting)
    broken.push_back(View.TimerRunning ? "the timer runs with no pair waiting"
                                       : "a pair waits with the timer stopped");

  // The count must have grown in this event, so later clicks on a finished board expect no second
  // banner, and a board without pairs expects none at all.
  const bool gameJustEnded = !NewDeal && found == 2 * pairs && FoundCards(Before) < found;
  const auto banners = std::count(Calls.begin(), Calls.end(), "banner");
  if (banners != (gameJustEnded ? 1 : 0))
    broken.push_back(std::to_string(banners) + " banners" +
                     (gameJustEnded ? " as the game ended" : " with the game not just ended"));

  std::set<std::string> drawn;
  for (const std::string& call : Calls)
    if (call.rfind("draw ", 0) == 0) drawn.insert(call);
  if (NewDeal) {
    if (!drawn.empty()) broken.push_back("a cell drawn before the new board's repaint");
    // A deal may change any cell without a draw call, so the redraw rules below do not apply.
    return broken;
  }
  for (const std::string& cell : changed)
    if (drawn.count(cell) == 0) broken.push_back("not redrawn: " + cell);
  // Drawing an unchanged cell is allowed: a card turned back and reopened by one click ends with
  // its old value.
  for (const std::string& cell : drawn) {
    int row = 0;
    int col = 0;
    if (std::sscanf(cell.c_str(), "draw %d,%d", &row, &col) != 2 || !InPlay({row, col}))
      broken.push_back("not in play: " + cell);
  }
  return broken;
}
