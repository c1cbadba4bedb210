// The turn state machine: clicks turn cards, the match timer's tick removes a found pair, and
// the new-game command drops the turn in progress and deals again.
#include "game/turns.h"

#include "game/board.h"

namespace {

CellValue& ValueAt(TCellPos Cell) {
  return Board(Cell.Row, Cell.Col);
}

void Draw(TurnView& View, TCellPos Cell) {
  View.RedrawCell(Cell.Row, Cell.Col);
}

// Two cards are open and show the same picture: the pair counts already, and the match timer
// runs until its tick marks the pair found.
bool FoundPairWaiting() {
  return ClickState == 2 && ValueAt(FirstCell) == ValueAt(SecondCell);
}

// What the tick does to a waiting pair: both cards become found and vanish, the turn is over,
// the timer stops, and the last pair of the game brings the banner.
void CompleteFoundPair(TurnView& View) {
  ValueAt(FirstCell) += FaceUp;
  ValueAt(SecondCell) += FaceUp;
  ClickState = 0;
  Draw(View, SecondCell);
  Draw(View, FirstCell);
  View.SetMatchTimer(false);
  if (PairsFound == PairCount()) View.ShowBanner();
}

void OpenFirstCard(TurnView& View, TCellPos Cell) {
  ClickState = 1;
  FirstCell = Cell;
  ValueAt(Cell) += FaceUp;
  Draw(View, Cell);
}

// Clicking the open card again (a double click, say) leaves it the only open card.
void OpenSecondCard(TurnView& View, TCellPos Cell) {
  SecondCell = Cell;
  if (Cell == FirstCell) return;
  ClickState = 2;
  ValueAt(Cell) += FaceUp;
  Draw(View, Cell);
  if (ValueAt(FirstCell) == ValueAt(SecondCell)) {
    ++PairsFound;
    View.SetMatchTimer(true);
  }
}

// Two different pictures stay open until the next click turns them back; the clicked card, one
// of the two included, then opens as the first card of a new turn.
void TurnBackAndOpen(TurnView& View, TCellPos Cell) {
  ValueAt(FirstCell) -= FaceUp;
  ValueAt(SecondCell) -= FaceUp;
  Draw(View, FirstCell);
  Draw(View, SecondCell);
  OpenFirstCard(View, Cell);
}

}  // namespace

void ClickCard(TurnView& View, int X, int Y) {
  const std::optional<TCellPos> cell = CellAt(X, Y);
  if (!cell) return;
  // A click cannot wait for the tick: the pair it would turn back is found, so finish it first.
  if (FoundPairWaiting()) CompleteFoundPair(View);
  if (IsFound(ValueAt(*cell))) return;
  switch (ClickState) {
    case 0:
      OpenFirstCard(View, *cell);
      break;
    case 1:
      OpenSecondCard(View, *cell);
      break;
    case 2:
      TurnBackAndOpen(View, *cell);
      break;
  }
}

void MatchTimerTick(TurnView& View) {
  if (FoundPairWaiting()) {
    CompleteFoundPair(View);
  } else {
    View.SetMatchTimer(false);
  }
}

void StartNewGame(TurnView& View) {
  View.ClearClientArea();
  // Drop the turn in progress: the open cards of the old board must not be turned back on the
  // new one, and a tick still due must not mark two new cards found.
  View.SetMatchTimer(false);
  ClickState = 0;
  PairsFound = 0;
  DealBoard();
}
