// The game's one window: its menu bar, its match timer, the picture strip, start-up and the
// five event handlers.
#pragma once

#include "game/turns.h"
#include "platform/bitmap.h"
#include "platform/forms.h"
#include "platform/menus.h"
#include "platform/timer.h"

class TForm1 : public TForm, private TurnView {
 public:
  // Builds the window as designed, then runs FormCreate.
  TForm1();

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
  void FormMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  void Timer1Timer();
  void N11Click();

 private:
  void StartUp();
  void DrawCell(int Row, int Col) override;
  void SetMatchTimer(bool Running) override;
  void DrawBanner() override;
  void ClearClientArea() override;
};

extern TForm1* Form1;
