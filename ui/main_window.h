// The game's one window: its menu bar, its match timer, the picture strip, start-up, the five
// event handlers, and the keys: a current cell that the arrow keys move and Space or Return
// turns, shown by a mark.
#pragma once

#include <optional>

#include "game/board.h"
#include "game/turns.h"
#include "platform/accessible_board.h"
#include "platform/bitmap.h"
#include "platform/forms.h"
#include "platform/menus.h"
#include "platform/timer.h"

class TForm1 : public TForm, private TurnView, private AccessibleCells {
 public:
  // Builds the window as designed, then runs FormCreate.
  TForm1();
  ~TForm1() override;

  TMainMenu MainMenu1;
  TMenuItem& N11;
  TMenuItem& N21;
  TMenuItem& N31;
  TMenuItem& N41;
  TTimer Timer1;
  TBitmap PictureStrip;

  // Start-up: reads "pictures.bmp" from the current directory, sizes board and window, stops
  // the timer and sets it to 200 ms, and deals the first game. A bad strip leaves the window
  // at its designed size with the timer stopped and no board.
  void FormCreate();
  void FormPaint();
  // A press hides the mark and makes the pressed cell current, then turns it.
  void FormMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  // Arrows move the current cell one cell, stopping at the board's edges; Home and End go to the
  // first and last cell of its row, with Ctrl to the board's first and last cell. While the mark
  // is hidden, the first of these only shows it. Space and Return show the mark and turn the
  // current card as a left press on it does. S (without Ctrl or Alt) has a screen reader say how
  // the game stands and changes nothing. Once "game over!" stands, no other key does anything.
  void FormKeyDown(TKey Key, TShiftState Shift);
  void Timer1Timer();
  void N11Click();
  // The desktop's colours changed: the board takes its colours afresh (the form then redraws it).
  void FormPaletteChange();

 private:
  void StartUp();
  void TurnCurrentCard();
  void ShowMark();
  void HideMark();
  void MoveMark(TCellPos Cell);
  void SetCurrent(TCellPos Cell);
  // A cell as it was before a press on it.
  struct TurnWatch {
    explicit TurnWatch(TCellPos At) : Cell(At), Value(Board(At.Row, At.Col)) {}
    TCellPos Cell;
    CellValue Value;
    int OpenCards = ClickState;  // the turn's ClickState before the press
  };
  void TellTurnedPicture(const TurnWatch& Watch);
  // The first open card before a press or a tick, which finding its pair makes found.
  struct PairWatch {
    PairWatch();
    TCellPos Cell;
    bool WasFound;
  };
  void TellFoundPair(const PairWatch& Watch);
  void TellState();
  void Click(int X, int Y);
  void CellsChanged();
  void RedrawCell(int Row, int Col) override;
  void SetMatchTimer(bool Running) override;
  void ShowBanner() override;
  void ClearClientArea() override;

  int CellRows() const override;
  int CellColumns() const override;
  std::string CellName(int Row, int Col) const override;
  TRect CellBounds(int Row, int Col) const override;
  CellPlace CurrentCell() const override;
  void PressCell(int Row, int Col) override;

  TCellPos FCurrentCell{1, 1};
  bool FMarkShown = false;
  bool FGameOver = false;  // from the banner to the next new game
};

extern TForm1* Form1;
