// A window stand-in that records what the turn logic asks of it, and the rules every event must
// leave standing; shared by the turn tests and the turn fuzzer. Standard library only.
#pragma once

#include <string>
#include <vector>

#include "game/board.h"
#include "game/turns.h"

using CallList = std::vector<std::string>;

// "Row,Col", as the recorded draw calls name cells.
std::string CellName(int Row, int Col);

// Records every request of the turn logic as a short line, in order, and keeps the timer's state.
class RecordingView : public TurnView {
 public:
  void RedrawCell(int Row, int Col) override;
  void SetMatchTimer(bool Running) override;
  void ShowBanner() override;
  void ClearClientArea() override;

  // The calls since the last time, forgotten here.
  CallList TakeCalls();

  CallList Calls;
  bool TimerRunning = false;
};

// What must hold after any event, given the board before it and the calls it made: every card
// in play is a picture of the current deal on exactly two cells, nothing outside the cells in
// play changed, at most two cards are open, the count and the timer agree with the board, the
// banner comes with the last pair only, every card that changed (but for a new deal) is drawn,
// and nothing outside the cells in play is. Gives one line per broken rule; none when all hold.
std::vector<std::string> BrokenTurnRules(const RecordingView& View, const CallList& Calls,
                                         const TBoard& Before, bool NewDeal);
