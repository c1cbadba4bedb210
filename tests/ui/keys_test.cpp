// The game played from the keyboard on Qt's offscreen platform, with real key events sent to the
// window: where the keys take the current cell, the mark that shows it, a press of the mouse, a
// whole game by keys, and the mark's device pixels. ctest runs the KeyMarkPixels tests once more
// at each of the scales 1.5 and 2 (QT_SCALE_FACTOR in their environment).
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QMainWindow>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/board.h"
#include "platform/application.h"
#include "support/bmp_files.h"
#include "ui/main_window.h"

#include "support/active_window.h"
#include "support/pixel_lines.h"
#include "support/screen_copy.h"
#include "support/test_folder.h"

namespace {

// Picture k of a test strip is one flat colour, so a cell tells which picture it shows.
QRgb PictureColour(int Picture) {
  return 0xFF000000 | (0x102030u + static_cast<std::uint32_t>(Picture) * 0x0B1907u);
}

QRgb Rgb(TColor Color) {
  return 0xFF000000 | ColorToRGB(Color);
}

struct Key {
  Qt::Key Code;
  Qt::KeyboardModifiers Modifiers = Qt::NoModifier;
};

// A window on a strip of Pictures pictures of Cell pixels in a folder of its own.
class KeysTest : public testing::Test {
 protected:
  void SetUp() override {
    Application.SetOnException([this](const std::string& Message) { Errors.push_back(Message); });
  }

  void TearDown() override {
    Screen.reset();
    Form.reset();
    Application.SetOnException(nullptr);
    ResetGameState();
  }

  void Start(int Pictures, int Cell) {
    const std::vector<std::uint8_t> bytes =
        WriteBmp(Painted24(Pictures * Cell, Cell + 1,
                           [Cell](int X, int) { return PictureColour(X / Cell + 1) & 0xFFFFFF; }));
    TestFolder.Write("pictures.bmp", bytes);
    Form = std::make_unique<TForm1>();
    Screen = std::make_unique<TScreenCopy>(*Client());
    Form->Show();
    ASSERT_TRUE(ExposedAndActive(*Form->Handle()));
    ASSERT_TRUE(Errors.empty());
  }

  QWidget* Client() { return Form->Handle()->centralWidget(); }
  double Ratio() const { return Form->Handle()->devicePixelRatioF(); }

  // A key pressed and released on the window, as the window system delivers it.
  void Press(Qt::Key Code, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QTest::keyClick(Form->Handle()->windowHandle(), Code, Modifiers);
    QApplication::processEvents();
  }
  void PressKeys(const std::vector<Key>& Keys) {
    for (const Key& k : Keys) Press(k.Code, k.Modifiers);
  }

  // The current cell moved to (Row, Col) with the mark shown, from wherever it was.
  void MoveTo(int Row, int Col) {
    PressKeys({{Qt::Key_Home, Qt::ControlModifier}, {Qt::Key_Home, Qt::ControlModifier}});
    for (int row = 1; row < Row; ++row) Press(Qt::Key_Down);
    for (int col = 1; col < Col; ++col) Press(Qt::Key_Right);
  }

  void ClickCell(int Row, int Col) {
    const QPoint middle((Col - 1) * CellWidth + CellWidth / 2,
                        (Row - 1) * CellHeight + CellHeight / 2);
    QTest::mouseClick(Form->Handle()->windowHandle(), Qt::LeftButton, {},
                      Client()->mapTo(Form->Handle(), middle));
    QApplication::processEvents();
  }

  // The client area's device pixels as the window last showed them, checked against the screen's
  // own grab as far as that reaches.
  QImage OnScreen() {
    QApplication::processEvents();
    EXPECT_EQ(Screen->PixelsUnlikeTheScreensGrab(), 0);
    return Screen->Shown();
  }

  // The device pixels where the mark of the cell at (Row, Col) may lie: its outer ring, one pixel
  // inside the cell's frame, down to the inner edge of its white ring, each ring two pixels wide.
  struct RingArea {
    QRect Outer, Inner;
    bool Contains(int X, int Y) const { return Outer.contains(X, Y) && !Inner.contains(X, Y); }
  };
  RingArea Ring(int Row, int Col) const {
    const double r = Ratio();
    const int x = (Col - 1) * CellWidth, y = (Row - 1) * CellHeight;
    const QRect outer(QPoint(Edge(x + 1, r), Edge(y + 1, r)),
                      QPoint(Edge(x + CellWidth - 2, r) - 1, Edge(y + CellHeight - 3, r) - 1));
    const QRect inner(QPoint(Edge(x + 5, r), Edge(y + 5, r)),
                      QPoint(Edge(x + CellWidth - 6, r) - 1, Edge(y + CellHeight - 7, r) - 1));
    return {outer, inner};
  }

  // The mark stands at (Row, Col): on each side of the cell, through its middle, the black ring
  // lies outside the white one, the first and last device pixel of each where they should be.
  void ExpectMarkAt(const QImage& Screen, int Row, int Col) {
    const double r = Ratio();
    const int x = (Col - 1) * CellWidth, y = (Row - 1) * CellHeight;
    const int midX = Edge(x + CellWidth / 2, r), midY = Edge(y + CellHeight / 2, r);
    const int right = x + CellWidth, bottom = y + CellHeight;
    struct Probe {
      const char* Side;
      int X, Y;
      QRgb Colour;
    };
    const Probe probes[] = {
        {"left, black outside", Edge(x + 1, r), midY, Rgb(clBlack)},
        {"left, black inside", Edge(x + 3, r) - 1, midY, Rgb(clBlack)},
        {"left, white outside", Edge(x + 3, r), midY, Rgb(clWhite)},
        {"left, white inside", Edge(x + 5, r) - 1, midY, Rgb(clWhite)},
        {"right, black outside", Edge(right - 2, r) - 1, midY, Rgb(clBlack)},
        {"right, black inside", Edge(right - 4, r), midY, Rgb(clBlack)},
        {"right, white outside", Edge(right - 4, r) - 1, midY, Rgb(clWhite)},
        {"right, white inside", Edge(right - 6, r), midY, Rgb(clWhite)},
        {"top, black outside", midX, Edge(y + 1, r), Rgb(clBlack)},
        {"top, black inside", midX, Edge(y + 3, r) - 1, Rgb(clBlack)},
        {"top, white outside", midX, Edge(y + 3, r), Rgb(clWhite)},
        {"top, white inside", midX, Edge(y + 5, r) - 1, Rgb(clWhite)},
        {"bottom, black outside", midX, Edge(bottom - 3, r) - 1, Rgb(clBlack)},
        {"bottom, black inside", midX, Edge(bottom - 5, r), Rgb(clBlack)},
        {"bottom, white outside", midX, Edge(bottom - 5, r) - 1, Rgb(clWhite)},
        {"bottom, white inside", midX, Edge(bottom - 7, r), Rgb(clWhite)},
    };
    for (const Probe& p : probes) {
      EXPECT_EQ(Screen.pixel(p.X, p.Y), p.Colour)
          << "mark at " << Row << ", " << Col << ": " << p.Side;
    }
  }

  // Every pixel of Screen that differs from Before lies in the mark's rings at (Row, Col), in
  // black or white.
  void ExpectOnlyTheMarkDiffers(const QImage& Before, const QImage& Screen, int Row, int Col) {
    ASSERT_EQ(Before.size(), Screen.size());
    const RingArea ring = Ring(Row, Col);
    int stray = 0;
    for (int y = 0; y < Screen.height(); ++y)
      for (int x = 0; x < Screen.width(); ++x) {
        const QRgb pixel = Screen.pixel(x, y);
        if (pixel == Before.pixel(x, y)) continue;
        const bool inMark = ring.Contains(x, y) && (pixel == Rgb(clBlack) || pixel == Rgb(clWhite));
        if (!inMark && ++stray <= 5) ADD_FAILURE() << "stray pixel at " << x << ", " << y;
      }
    EXPECT_EQ(stray, 0);
  }

  // The cells holding Picture, in row order.
  static std::vector<TCellPos> CellsOf(int Picture) {
    std::vector<TCellPos> cells;
    for (int row = 1; row <= RowCount; ++row)
      for (int col = 1; col <= ColCount; ++col)
        if (Board(row, col) % FaceUp == Picture) cells.push_back({row, col});
    return cells;
  }

  TTestFolder TestFolder{"keys"};
  std::unique_ptr<TForm1> Form;
  std::unique_ptr<TScreenCopy> Screen;
  std::vector<std::string> Errors;
};

// The cell whose mark Screen shows: on a face-down card the black ring and then, two pixels in,
// the white one lie just inside the frame. {0, 0} when no cell shows it, {-1, -1} when more than
// one does.
TCellPos MarkedCell(const QImage& Screen) {
  TCellPos marked;
  int count = 0;
  for (int row = 1; row <= RowCount; ++row)
    for (int col = 1; col <= ColCount; ++col) {
      const int x = (col - 1) * CellWidth, y = (row - 1) * CellHeight + CellHeight / 2;
      if (Screen.pixel(x + 1, y) == Rgb(clBlack) && Screen.pixel(x + 3, y) == Rgb(clWhite)) {
        marked = {row, col};
        ++count;
      }
    }
  return count > 1 ? TCellPos{-1, -1} : marked;
}

struct MoveCase {
  const char* Name;
  std::vector<Key> Keys;
  TCellPos Expected;
};

// The board has 5 rows of 6 cards. The first moving key of each row only shows the mark on row 1,
// column 1.
TEST_F(KeysTest, EveryMovingKeyTakesTheCurrentCellWhereItSaysAndStopsAtTheEdges) {
  const Key right{Qt::Key_Right}, left{Qt::Key_Left}, up{Qt::Key_Up}, down{Qt::Key_Down};
  const Key home{Qt::Key_Home}, end{Qt::Key_End};
  const Key ctrlHome{Qt::Key_Home, Qt::ControlModifier}, ctrlEnd{Qt::Key_End, Qt::ControlModifier};
  const std::vector<MoveCase> cases = {
      {"the first arrow only shows the mark", {right}, {1, 1}},
      {"the first Ctrl+End only shows the mark", {ctrlEnd}, {1, 1}},
      {"right", {right, right}, {1, 2}},
      {"down", {down, down}, {2, 1}},
      {"right then left", {right, right, right, left}, {1, 2}},
      {"down then up", {down, down, down, up}, {2, 1}},
      {"left stops at the first column", {left, left, left}, {1, 1}},
      {"up stops at the first row", {up, up}, {1, 1}},
      {"right stops at the last column", std::vector<Key>(9, right), {1, 6}},
      {"down stops at the last row", std::vector<Key>(8, down), {5, 1}},
      {"end goes to the row's last cell", {down, down, down, end}, {3, 6}},
      {"home goes to the row's first cell", {down, down, right, right, home}, {2, 1}},
      {"ctrl+end goes to the board's last cell", {down, ctrlEnd}, {5, 6}},
      {"ctrl+home goes to the board's first cell", {down, ctrlEnd, ctrlHome}, {1, 1}},
      {"the keypad's arrows are arrows",
       {{Qt::Key_Down, Qt::KeypadModifier}, {Qt::Key_Down, Qt::KeypadModifier}},
       {2, 1}},
  };
  Start(16, 40);
  ASSERT_EQ(RowCount, 5);
  ASSERT_EQ(ColCount, 6);
  EXPECT_EQ(MarkedCell(OnScreen()), (TCellPos{0, 0})) << "the mark shows before any key";
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A press on row 1, column 1 makes it current and hides the mark; and turns the card, so
    // close the turn with a second press on it.
    ClickCell(1, 1);
    if (ClickState != 0) Form->N11Click();
    PressKeys(c.Keys);
    const TCellPos marked = MarkedCell(OnScreen());
    EXPECT_EQ(marked.Row, c.Expected.Row);
    EXPECT_EQ(marked.Col, c.Expected.Col);
  }
}

// Would catch a press that leaves the mark behind, or leaves the keys on the old current cell.
TEST_F(KeysTest, APressHidesTheMarkAndMakesThePressedCellCurrent) {
  Start(8, 40);
  const QImage before = OnScreen();
  PressKeys({{Qt::Key_Down}, {Qt::Key_Down}});
  EXPECT_EQ(MarkedCell(OnScreen()), (TCellPos{2, 1}));
  ClickCell(3, 4);
  Form->N11Click();  // the picture turned back into a face-down board, with nothing drawn
  Form->SetColor(Form->Color());
  EXPECT_EQ(OnScreen(), before) << "the mark stayed after the press";
  Press(Qt::Key_Left);
  EXPECT_EQ(MarkedCell(OnScreen()), (TCellPos{3, 4})) << "the first key after a press moved";
  Press(Qt::Key_Left);
  EXPECT_EQ(MarkedCell(OnScreen()), (TCellPos{3, 3}));
}

// Space and Return (the keypad's Enter too) turn the current card as a press on it does, and
// show the mark on it; a found card stays found.
TEST_F(KeysTest, SpaceAndReturnTurnTheCurrentCardAndShowTheMark) {
  Start(8, 40);
  const int picture = Board(1, 1);
  const TCellPos mate = CellsOf(picture)[1];
  Press(Qt::Key_Space);
  EXPECT_EQ(ClickState, 1);
  EXPECT_EQ(FirstCell, (TCellPos{1, 1}));
  ExpectMarkAt(OnScreen(), 1, 1);
  MoveTo(mate.Row, mate.Col);
  Press(Qt::Key_Return);
  EXPECT_EQ(PairsFound, 1);
  QTest::qWait(260);
  EXPECT_TRUE(IsFound(Board(mate.Row, mate.Col)));
  ExpectMarkAt(OnScreen(), mate.Row, mate.Col);
  Press(Qt::Key_Space);
  EXPECT_EQ(ClickState, 0);
  const TCellPos other = CellsOf(picture == 2 ? 3 : 2)[0];
  MoveTo(other.Row, other.Col);
  Press(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(ClickState, 1);
  EXPECT_EQ(FirstCell, other);
  EXPECT_TRUE(IsFaceUp(Board(other.Row, other.Col)));
}

// Black pixels where "game over!" stands, beside those of the 40-pixel cells' frames.
int BannerInk(const QImage& Image) {
  int black = 0;
  for (int y = 165; y < 205; ++y)
    for (int x = 75; x < 320; ++x) black += Image.pixel(x, y) == Rgb(clBlack);
  return black;
}

// The form played to the end with keys alone; then only Alt+N does anything, and the new game
// keeps the current cell.
TEST_F(KeysTest, AWholeGameByKeysEndsWithTheBannerWholeAndOnlyAltNAfterIt) {
  Start(8, 100);
  for (int picture = 1; picture <= 8; ++picture) {
    for (const TCellPos& cell : CellsOf(picture)) {
      MoveTo(cell.Row, cell.Col);
      Press(Qt::Key_Space);
    }
    QTest::qWait(260);
    ASSERT_EQ(PairsFound, picture);
  }
  const QImage ended = OnScreen();
  EXPECT_GT(BannerInk(ended), 200) << "no \"game over!\"";
  const TCellPos last = CellsOf(8)[1];
  for (int row = 1; row <= RowCount; ++row)
    for (int col = 1; col <= ColCount; ++col) {
      const int x = (col - 1) * CellWidth + 1, y = (row - 1) * CellHeight + 30;
      EXPECT_NE(ended.pixel(x, y), Rgb(clBlack)) << "a mark left at " << row << ", " << col;
    }
  PressKeys(
      {{Qt::Key_Left}, {Qt::Key_Space}, {Qt::Key_Home, Qt::ControlModifier}, {Qt::Key_Return}});
  EXPECT_EQ(OnScreen(), ended) << "a key did something after the end";

  Press(Qt::Key_N, Qt::AltModifier);
  EXPECT_EQ(PairsFound, 0);
  Form->SetColor(Form->Color());  // a repaint shows the new board
  Press(Qt::Key_Up);
  EXPECT_EQ(MarkedCell(OnScreen()), last);
}

// The mark's device pixels at the window's ratio (the test runs at 1, 1.5 and 2): shown on a
// card's back, a picture and an empty cell, nothing drawn but its two rings, the cell it leaves
// exactly as before, gone without a trace after a press, and none left under the banner.
TEST_F(KeysTest, KeyMarkPixelsAreItsTwoRingsOnlyAndLeaveNothingBehind) {
  Start(8, 100);
  const std::vector<TCellPos> ones = CellsOf(1);
  ClickCell(ones[0].Row, ones[0].Col);
  ClickCell(ones[1].Row, ones[1].Col);
  QTest::qWait(260);
  const TCellPos picture = CellsOf(2)[0];
  ClickCell(picture.Row, picture.Col);
  TCellPos back = CellsOf(3)[0];
  const QImage plain = OnScreen();

  struct Target {
    const char* Name;
    TCellPos Cell;
  };
  for (const Target& t : {Target{"a card's back", back}, Target{"a picture", picture},
                          Target{"an empty cell", ones[1]}}) {
    SCOPED_TRACE(t.Name);
    MoveTo(t.Cell.Row, t.Cell.Col);
    const QImage marked = OnScreen();
    ExpectMarkAt(marked, t.Cell.Row, t.Cell.Col);
    ExpectOnlyTheMarkDiffers(plain, marked, t.Cell.Row, t.Cell.Col);
  }
  // A repaint keeps it.
  Form->SetColor(Form->Color());
  ExpectMarkAt(OnScreen(), ones[1].Row, ones[1].Col);
  ExpectOnlyTheMarkDiffers(plain, OnScreen(), ones[1].Row, ones[1].Col);
  // A press on a found card changes nothing but the mark, which goes.
  ClickCell(ones[0].Row, ones[0].Col);
  EXPECT_EQ(OnScreen(), plain) << "the press left pixels of the mark";

  // The rest of the game with the mark on, then the banner alone on an empty board.
  Press(Qt::Key_Right);
  ExpectMarkAt(OnScreen(), ones[0].Row, ones[0].Col);
  for (int p = 2; p <= 8; ++p) {
    for (const TCellPos& cell : CellsOf(p)) {
      if (!IsFaceUp(Board(cell.Row, cell.Col))) {
        MoveTo(cell.Row, cell.Col);
        Press(Qt::Key_Space);
      }
    }
    QTest::qWait(260);
  }
  ASSERT_EQ(PairsFound, 8);
  const QImage ended = OnScreen();
  const double r = Ratio();
  QFont font("times new roman");
  font.setPixelSize(48);
  const QFontMetrics metrics(font);
  const QRect banner(QPoint(Edge(60, r), Edge(150, r)),
                     QPoint(Edge(80 + metrics.horizontalAdvance("game over!"), r),
                            Edge(240, r)));  // both lines of the banner, with room to spare
  int strays = 0;
  for (int y = 0; y < ended.height(); ++y)
    for (int x = 0; x < ended.width(); ++x)
      strays += !banner.contains(x, y) && ended.pixel(x, y) != Rgb(clBtnFace);
  EXPECT_EQ(strays, 0) << "pixels other than the background beside the banner";
  EXPECT_EQ(ended.pixel(Edge(70, r), Edge(160, r)), Rgb(clBtnFace));
}

}  // namespace
