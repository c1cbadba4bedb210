// The rule book: a click on the board, the tick of the match timer, and the new-game command.
// It changes the game state of game/board.h and asks the window for what it needs through
// TurnView, so it runs and is tested without any window.
#pragma once

// What the turn logic asks of the window.
class TurnView {
 public:
  virtual ~TurnView() = default;
  // Draws the cell at (Row, Col) as its value now says.
  virtual void RedrawCell(int Row, int Col) = 0;
  // Starts or stops the match timer, whose tick comes 200 ms after a pair was found.
  virtual void SetMatchTimer(bool Running) = 0;
  // Writes "game over!" across the window.
  virtual void ShowBanner() = 0;
  // Fills the whole client area with the canvas's current pen and brush.
  virtual void ClearClientArea() = 0;
};

// A mouse press at pixel (X, Y) of the client area. Presses outside the cells in play, or before
// start-up gave the cells a size, are ignored. A press on a cell while a found pair waits for its
// tick first completes that pair as the tick would, then counts as a press with no card open.
// Presses on found cards are ignored.
void ClickCard(TurnView& View, int X, int Y);

// The match timer's tick: the waiting pair becomes found and vanishes, the timer stops, and the
// last pair of the game brings the banner. With no pair waiting it only stops the timer.
void MatchTimerTick(TurnView& View);

// A new game: empties the client area, drops any open cards, stops the timer, sets PairsFound to
// 0 and deals. The new board shows at the next repaint.
void StartNewGame(TurnView& View);
