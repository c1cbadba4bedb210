// The game's window: built as designed, started up from "pictures.bmp", and its handlers, each a
// few lines over the turn logic and the drawing.
#include "ui/main_window.h"

#include <algorithm>
#include <string>

#include "platform/handler_guard.h"
#include "ui/drawing.h"

TForm1* Form1 = nullptr;

namespace {
constexpr int MatchDelay = 200;  // milliseconds a found pair stays up before it vanishes

// What the board tells a screen reader when it gets the focus.
const char* const BoardDescription =
    "Arrow keys, Home and End move between the cards, Space or Return turns the current card, "
    "S says how the game stands, and Alt+N starts a new game.";

bool HasBoard() {
  return RowCount > 0 && ColCount > 0 && CellWidth > 0 && CellHeight > 0;
}

bool InPlay(TCellPos Cell) {
  return Cell.Row >= 1 && Cell.Col >= 1 && Cell.Row <= RowCount && Cell.Col <= ColCount;
}

std::string OfPairs(int Found) {
  return std::to_string(Found) + " of " + std::to_string(PairCount());
}

// Where a moving key takes the current cell From, or nothing for a key that moves nothing.
std::optional<TCellPos> KeyTarget(TCellPos From, TKey Key, TShiftState Shift) {
  const bool ctrl = (Shift & ssCtrl) != 0;
  switch (Key) {
    case vkLeft:
      return TCellPos{From.Row, std::max(1, From.Col - 1)};
    case vkRight:
      return TCellPos{From.Row, std::min(ColCount, From.Col + 1)};
    case vkUp:
      return TCellPos{std::max(1, From.Row - 1), From.Col};
    case vkDown:
      return TCellPos{std::min(RowCount, From.Row + 1), From.Col};
    case vkHome:
      return ctrl ? TCellPos{1, 1} : TCellPos{From.Row, 1};
    case vkEnd:
      return ctrl ? TCellPos{RowCount, ColCount} : TCellPos{From.Row, ColCount};
    default:
      return std::nullopt;
  }
}

// The pixel a left press on the cell would hit: its middle.
int CellMiddleX(TCellPos Cell) {
  return (Cell.Col - 1) * CellWidth + CellWidth / 2;
}
int CellMiddleY(TCellPos Cell) {
  return (Cell.Row - 1) * CellHeight + CellHeight / 2;
}
}  // namespace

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
  ChooseBoardInk();
  SetOnPaletteChange([this] { FormPaletteChange(); });
  SetOnPaint([this] { FormPaint(); });
  SetOnMouseDown([this](TMouseButton Button, TShiftState Shift, int X, int Y) {
    FormMouseDown(Button, Shift, X, Y);
  });
  SetOnKeyDown([this](TKey Key, TShiftState Shift) { FormKeyDown(Key, Shift); });
  N11.SetOnClick([this] { N11Click(); });
  SetAccessibleCells(this);
  SetAccessibleText("board", BoardDescription);
  // Attaching the tick starts the timer at its default period; start-up stops it again.
  Timer1.SetOnTimer([this] { Timer1Timer(); });
  HandlerGuard.Guard([this] { FormCreate(); });
}

// Assistive technology asks nothing more of a window that is going.
TForm1::~TForm1() {
  SetAccessibleCells(nullptr);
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
  SetUpGame(layout);
  SetClientHeight(RowCount * CellHeight);
  SetClientWidth(ColCount * CellWidth);
  Timer1.SetEnabled(false);
  Timer1.SetInterval(MatchDelay);
}

void TForm1::FormPaint() {
  DrawBoard(Canvas(), PictureStrip);
  if (FMarkShown) DrawMark(Canvas(), FCurrentCell.Row, FCurrentCell.Col);
}

void TForm1::FormMouseDown(TMouseButton, TShiftState, int X, int Y) {
  HideMark();
  if (const std::optional<TCellPos> cell = CellAt(X, Y)) SetCurrent(*cell);
  Click(X, Y);
}

void TForm1::FormKeyDown(TKey Key, TShiftState Shift) {
  if (!HasBoard()) return;
  if (Key == vkS && (Shift & (ssCtrl | ssAlt)) == 0) {
    TellState();
    return;
  }
  if (FGameOver) return;
  if (Key == vkSpace || Key == vkReturn) {
    TurnCurrentCard();
    return;
  }
  const std::optional<TCellPos> target = KeyTarget(FCurrentCell, Key, Shift);
  if (!target) return;
  if (FMarkShown) {
    MoveMark(*target);
  } else {
    ShowMark();
  }
}

void TForm1::Timer1Timer() {
  const PairWatch watch;
  MatchTimerTick(*this);
  TellFoundPair(watch);
}

void TForm1::N11Click() {
  // The new game empties the client area, the mark with it; the current cell stays.
  FMarkShown = false;
  FGameOver = false;
  StartNewGame(*this);
  CellsChanged();
}

void TForm1::FormPaletteChange() {
  ChooseBoardInk();
}

// A press at (X, Y) for the turn logic, which may first complete a pair waiting for its tick.
void TForm1::Click(int X, int Y) {
  const PairWatch watch;
  ClickCard(*this, X, Y);
  TellFoundPair(watch);
}

void TForm1::TurnCurrentCard() {
  ShowMark();
  const TurnWatch watch(FCurrentCell);
  Click(CellMiddleX(FCurrentCell), CellMiddleY(FCurrentCell));
  TellTurnedPicture(watch);
}

// Says aloud the picture that a press on the watched cell turned up: the cell shows it now, and
// it was face down, or open beside another one.
void TForm1::TellTurnedPicture(const TurnWatch& Watch) {
  if (!AccessibilityHeard()) return;
  const CellValue now = Board(Watch.Cell.Row, Watch.Cell.Col);
  if (IsFaceUp(now) && (now != Watch.Value || ClickState != Watch.OpenCards)) {
    Announce("picture " + std::to_string(now - FaceUp));
  }
}

TForm1::PairWatch::PairWatch()
    : Cell(FirstCell),
      WasFound(InPlay(FirstCell) && IsFound(Board(FirstCell.Row, FirstCell.Col))) {}

// Says "pair found, P of N" when the watched card has become found; the last pair says "game
// over!" with the banner instead.
void TForm1::TellFoundPair(const PairWatch& Watch) {
  if (!AccessibilityHeard() || Watch.WasFound || !InPlay(Watch.Cell)) return;
  if (!IsFound(Board(Watch.Cell.Row, Watch.Cell.Col)) || PairsFound == PairCount()) return;
  Announce("pair found, " + OfPairs(PairsFound));
}

// Says how the game stands: the pairs found and every card face up, as in "3 of 20 pairs found;
// row 2, column 5, picture 7 face up".
void TForm1::TellState() {
  if (!AccessibilityHeard()) return;
  std::string state = OfPairs(PairsFound) + " pairs found";
  for (int row = 1; row <= RowCount; ++row) {
    for (int col = 1; col <= ColCount; ++col) {
      if (IsFaceUp(Board(row, col))) state += "; " + CellName(row, col) + " face up";
    }
  }
  Announce(state);
}

void TForm1::SetCurrent(TCellPos Cell) {
  FCurrentCell = Cell;
  CurrentCellMoved();
}

// A new deal: every cell shows something else.
void TForm1::CellsChanged() {
  for (int row = 1; row <= CellRows(); ++row) {
    for (int col = 1; col <= CellColumns(); ++col) CellChanged(row, col);
  }
}

void TForm1::ShowMark() {
  if (FMarkShown) return;
  FMarkShown = true;
  DrawMark(Canvas(), FCurrentCell.Row, FCurrentCell.Col);
}

// The current cell drawn again as the game draws it, without the mark.
void TForm1::HideMark() {
  if (!FMarkShown) return;
  FMarkShown = false;
  DrawCell(Canvas(), PictureStrip, FCurrentCell.Row, FCurrentCell.Col);
}

void TForm1::MoveMark(TCellPos Cell) {
  if (Cell == FCurrentCell) return;
  HideMark();
  SetCurrent(Cell);
  ShowMark();
}

// Every cell the turn logic draws keeps the mark while it is the current one.
void TForm1::RedrawCell(int Row, int Col) {
  DrawCell(Canvas(), PictureStrip, Row, Col);
  if (FMarkShown && FCurrentCell == TCellPos{Row, Col}) DrawMark(Canvas(), Row, Col);
  CellChanged(Row, Col);
}

void TForm1::SetMatchTimer(bool Running) {
  Timer1.SetEnabled(Running);
}

// The banner stands whole: the mark goes first, and comes back no more in this game.
void TForm1::ShowBanner() {
  HideMark();
  FGameOver = true;
  DrawBanner(Canvas());
  Announce("game over!");
}

void TForm1::ClearClientArea() {
  Canvas().Rectangle(0, 0, ClientWidth(), ClientHeight());
}

int TForm1::CellRows() const {
  return HasBoard() ? RowCount : 0;
}

int TForm1::CellColumns() const {
  return HasBoard() ? ColCount : 0;
}

std::string TForm1::CellName(int Row, int Col) const {
  const CellValue value = Board(Row, Col);
  const std::string place = "row " + std::to_string(Row) + ", column " + std::to_string(Col) + ", ";
  if (IsFound(value)) return place + "found";
  if (IsFaceUp(value)) return place + "picture " + std::to_string(value - FaceUp);
  return place + "face down";
}

TRect TForm1::CellBounds(int Row, int Col) const {
  const int x = (Col - 1) * CellWidth, y = (Row - 1) * CellHeight;
  return Rect(x, y, x + CellWidth, y + CellHeight);
}

CellPlace TForm1::CurrentCell() const {
  return CellPlace{FCurrentCell.Row, FCurrentCell.Col};
}

// As a left press on the cell's middle.
void TForm1::PressCell(int Row, int Col) {
  const TCellPos cell{Row, Col};
  const TurnWatch watch(cell);
  FormMouseDown(mbLeft, 0, CellMiddleX(cell), CellMiddleY(cell));
  TellTurnedPicture(watch);
}
