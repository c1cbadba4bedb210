// The game's window: built as designed, started up from "pictures.bmp", and its handlers, each a
// few lines over the turn logic and the drawing.
#include "ui/main_window.h"

#include "game/board.h"
#include "platform/application.h"
#include "ui/drawing.h"

TForm1* Form1 = nullptr;

namespace {
constexpr int MatchDelay = 200;  // milliseconds a found pair stays up before it vanishes
}

TForm1::TForm1()
    : MainMenu1(*this),
      N11(MainMenu1.Add("N")),
      N21(MainMenu1.Add("N")),
      N31(MainMenu1.Add("N")),
      N41(MainMenu1.Add("N")) {
  Form1 = this;
  SetCaption("Form1");
  SetBounds(377, 175, 870, 500);
  SetColor(clBtnFace);
  SetOnPaint([this] { FormPaint(); });
  SetOnMouseDown([this](TMouseButton Button, TShiftState Shift, int X, int Y) {
    FormMouseDown(Button, Shift, X, Y);
  });
  N11.SetOnClick([this] { N11Click(); });
  // Attaching the tick starts the timer at its default period; start-up stops it again.
  Timer1.SetOnTimer([this] { Timer1Timer(); });
  Application.Guard([this] { FormCreate(); });
}

void TForm1::FormCreate() {
  try {
    StartUp();
  } catch (...) {
    // A bad strip leaves no board; no tick may come looking for a found pair.
    Timer1.SetEnabled(false);
    throw;
  }
}

void TForm1::StartUp() {
  // The board is laid out from the strip's header: a strip that gives no board is refused
  // before its pixels are decoded.
  StripLayout layout;
  PictureStrip.LoadFromFile(
      "pictures.bmp", [&layout](int Width, int Height) { layout = LayoutStrip(Width, Height); });
  CellHeight = layout.CellSize;
  CellWidth = CellHeight;
  RowCount = layout.RowCount;
  ColCount = layout.ColCount;
  SetClientHeight(RowCount * CellHeight);
  SetClientWidth(ColCount * CellWidth);
  Timer1.SetEnabled(false);
  Timer1.SetInterval(MatchDelay);
  PairsFound = 0;
  DealBoard();
}

void TForm1::FormPaint() {
  DrawBoard(Canvas(), PictureStrip);
}

void TForm1::FormMouseDown(TMouseButton, TShiftState, int X, int Y) {
  ClickCard(*this, X, Y);
}

void TForm1::Timer1Timer() {
  MatchTimerTick(*this);
}

void TForm1::N11Click() {
  StartNewGame(*this);
}

void TForm1::DrawCell(int Row, int Col) {
  ::DrawCell(Canvas(), PictureStrip, Row, Col);
}

void TForm1::SetMatchTimer(bool Running) {
  Timer1.SetEnabled(Running);
}

void TForm1::DrawBanner() {
  ::DrawBanner(Canvas());
}

void TForm1::ClearClientArea() {
  Canvas().Rectangle(0, 0, ClientWidth(), ClientHeight());
}
