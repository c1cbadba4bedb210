// The game's window at the screen's own resolution, on Qt's offscreen platform. ctest runs the
// HiDpi tests once per scale (QT_SCALE_FACTOR in their environment), so one table of
// expectations, computed from the ratio, holds at 1, 1.25, 1.5, 1.75, 2 and 3; and the
// RatioChange test on two screens of different scales.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGraphicsBlurEffect>
#include <QImage>
#include <QMainWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/board.h"
#include "platform/application.h"
#include "support/bmp_files.h"
#include "support/pixel_lines.h"
#include "support/screen_copy.h"
#include "support/test_folder.h"
#include "ui/drawing.h"
#include "ui/main_window.h"

namespace {

constexpr int Cell = 100;
constexpr int Pictures = 8;  // a 4 x 4 board

// Picture k of the test strip is one flat colour, so any pixel of a card tells its picture.
QRgb PictureColour(int Picture) {
  return 0xFF000000 | (0x102030u + static_cast<std::uint32_t>(Picture) * 0x0B1907u);
}

QRgb Rgb(TColor Color) {
  return 0xFF000000 | ColorToRGB(Color);
}

// A line of the board's pixels as letters: '#' black, '.' background, '?' other.
std::string BoardLine(const QImage& Image, int Fixed, bool Horizontal) {
  return Line(Image, Fixed, Horizontal, {{Rgb(clBlack), '#'}, {Rgb(clBtnFace), '.'}});
}

// A line of Length device pixels across (or down) four face-down cards: each frame spans
// FrameSpan logical pixels of its cell (all but the last column across, the last two rows down).
std::string FaceDownLine(int Length, double Ratio, int FrameSpan) {
  std::string line(Length, '.');
  const int band = Band(Ratio);
  for (int k = 0; k < 4; ++k) {
    const int start = Edge(k * Cell, Ratio);
    const int end = Edge(k * Cell + FrameSpan, Ratio);
    Paint(line, start, start + band, '#');
    Paint(line, end - band, end, '#');
  }
  return line;
}

// The box of "game over!" in the banner's font at its logical size.
QRect GameOverBox() {
  QFont font("times new roman");
  font.setPixelSize(48);
  font.setStyleStrategy(QFont::NoAntialias);
  const QFontMetrics metrics(font);
  return QRect(70, 160, metrics.horizontalAdvance("game over!"),
               metrics.ascent() + metrics.descent());
}

int CountPixels(const QImage& Image, const QRect& Area, QRgb Colour) {
  int count = 0;
  for (int y = Area.top(); y <= Area.bottom(); ++y)
    for (int x = Area.left(); x <= Area.right(); ++x) count += Image.pixel(x, y) == Colour;
  return count;
}

// A colour the game never draws: what the window shows of it was never painted by the game.
constexpr QRgb Marker = TScreenCopy::Unpainted;

// Fills the whole region of every paint of the widget it watches with the marker before the
// widget paints, as a window system does that hands out cleared buffers: a paint that leaves
// any pixel of its region to what the window showed before shows the marker there.
class MarkerUnderEveryPaint : public QObject {
 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) {
      QPainter painter(static_cast<QWidget*>(Watched));
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      for (const QRect& area : static_cast<QPaintEvent*>(Event)->region()) {
        painter.fillRect(area, QColor::fromRgb(Marker));
      }
    }
    return false;
  }
};

class HiDpiTest : public testing::Test {
 protected:
  void SetUp() override {
    Application.SetOnException([this](const std::string& Message) { Errors.push_back(Message); });
    Folder.Write("pictures.bmp", WriteBmp(Painted24(Pictures * Cell, Cell + 1, [](int X, int) {
                   return PictureColour(X / Cell + 1) & 0xFFFFFF;
                 })));
  }

  void TearDown() override {
    Screen.reset();
    Form.reset();
    Application.SetOnException(nullptr);
    ResetGameState();
  }

  void Start(QObject* PaintFilter = nullptr) {
    Screen.reset();
    Form = std::make_unique<TForm1>();
    Screen = std::make_unique<TScreenCopy>(*Client());
    if (PaintFilter) Client()->installEventFilter(PaintFilter);
    Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Handle()));
    QApplication::processEvents();
    ASSERT_TRUE(Errors.empty());
  }

  double Ratio() const { return Form->Handle()->devicePixelRatioF(); }
  QWidget* Client() { return Form->Handle()->centralWidget(); }

  // The client area's device pixels as the window last showed them, checked against the screen's
  // own grab as far as that reaches.
  QImage OnScreen() {
    QApplication::processEvents();
    EXPECT_EQ(Screen->PixelsUnlikeTheScreensGrab(), 0);
    return Screen->Shown();
  }

  void ClickCell(int Row, int Col) {
    const QPoint centre((Col - 1) * Cell + Cell / 2, (Row - 1) * Cell + Cell / 2);
    QTest::mouseClick(Form->Handle()->windowHandle(), Qt::LeftButton, {},
                      Client()->mapTo(Form->Handle(), centre));
    QApplication::processEvents();
  }

  // Asks for the whole client area to be drawn afresh, as the system does when it is uncovered.
  void Repaint() {
    Form->SetColor(Form->Color());
    QApplication::processEvents();
  }

  // Every face-down row and column of the 4 x 4 board as the screen shows it at Ratio, and a
  // line through where the banner stands.
  static void ExpectFaceDownBoard(const QImage& Screen, double Ratio) {
    for (const int at : {50, 150, 180, 250, 350}) {
      SCOPED_TRACE("lines through " + std::to_string(at));
      EXPECT_EQ(BoardLine(Screen, Edge(at, Ratio), true),
                FaceDownLine(Screen.width(), Ratio, Cell - 1));
      EXPECT_EQ(BoardLine(Screen, Edge(at, Ratio), false),
                FaceDownLine(Screen.height(), Ratio, Cell - 2));
    }
  }

  // The board face down but for the card at Row, Col, which shows its picture.
  static void ExpectFaceDownBoardBut(const QImage& Screen, double Ratio, int Row, int Col) {
    const int x = (Col - 1) * Cell + Cell / 2, y = (Row - 1) * Cell + Cell / 2;
    EXPECT_EQ(Screen.pixel(Edge(x, Ratio), Edge(y, Ratio)),
              PictureColour(Board(Row, Col) - FaceUp));
    int faceUp = 0;
    for (int row = 1; row <= RowCount; ++row)
      for (int col = 1; col <= ColCount; ++col) {
        const QRgb centre = Screen.pixel(Edge((col - 1) * Cell + Cell / 2, Ratio),
                                         Edge((row - 1) * Cell + Cell / 2, Ratio));
        faceUp += centre != Rgb(clBtnFace);
      }
    EXPECT_EQ(faceUp, 1);
  }

  TTestFolder Folder{"hidpi"};
  std::unique_ptr<TForm1> Form;
  std::unique_ptr<TScreenCopy> Screen;
  int PaintsSeen = 0;
  std::vector<std::string> Errors;
};

// Would catch a registration whose scale never reached the toolkit: every run would test 1.
TEST_F(HiDpiTest, TheWindowRunsAtTheScaleItsEnvironmentSets) {
  Start();
  const char* scale = std::getenv("QT_SCALE_FACTOR");
  EXPECT_DOUBLE_EQ(Ratio(), scale ? std::stod(scale) : 1.0);
  EXPECT_EQ(Client()->size(), QSize(4 * Cell, 4 * Cell));  // logical, at every scale
}

TEST_F(HiDpiTest, EveryFrameIsOneBandOfBlackAndEveryCellStartsAtItsDeviceEdge) {
  Start();
  const double ratio = Ratio();
  const QImage screen = OnScreen();
  const int side = DeviceSide(4 * Cell, ratio);
  ASSERT_EQ(screen.size(), QSize(side, side));
  ExpectFaceDownBoard(screen, ratio);
}

// The screen shows the canvas's device pixels one to one (the toolkit neither magnifies nor
// smooths them): the window shows exactly what the same drawing gives on a plain image of the
// client area's device pixels, and at ratio 1 on an image of logical pixels.
TEST_F(HiDpiTest, TheScreenShowsTheCanvasOneToOneAndAtRatioOneAsEver) {
  Start();
  for (int row = 1; row <= 2; ++row)
    for (int col = 1; col <= 4; ++col) Board(row, col) += FaceUp;
  Repaint();
  DrawBanner(Form->Canvas());
  QApplication::processEvents();
  const double ratio = Ratio();
  const int side = DeviceSide(4 * Cell, ratio);
  QImage plain(side, side, QImage::Format_RGB32);
  plain.setDevicePixelRatio(ratio);
  plain.fill(Rgb(clBtnFace));
  TCanvas canvas(&plain);
  DrawBoard(canvas, Form->PictureStrip);
  DrawBanner(canvas);
  QImage shown = OnScreen().convertToFormat(QImage::Format_RGB32);
  shown.setDevicePixelRatio(ratio);
  EXPECT_TRUE(shown == plain);
}

TEST_F(HiDpiTest, FaceUpCardsShowOnlyTheirPictureInsideTheirFrame) {
  Start();
  for (int row = 1; row <= RowCount; ++row)
    for (int col = 1; col <= ColCount; ++col) Board(row, col) += FaceUp;
  Repaint();
  const double ratio = Ratio();
  const QImage screen = OnScreen();
  const int band = Band(ratio);
  for (int row = 1; row <= RowCount; ++row) {
    for (int col = 1; col <= ColCount; ++col) {
      SCOPED_TRACE("cell " + std::to_string(row) + ", " + std::to_string(col));
      const int picture = Board(row, col) - FaceUp;
      const int x = (col - 1) * Cell, y = (row - 1) * Cell;
      const QRect inside(
          QPoint(Edge(x, ratio) + band, Edge(y, ratio) + band),
          QPoint(Edge(x + Cell - 1, ratio) - band - 1, Edge(y + Cell - 2, ratio) - band - 1));
      const QRgb centre = screen.pixel(Edge(x + Cell / 2, ratio), Edge(y + Cell / 2, ratio));
      EXPECT_EQ(centre, PictureColour(picture));
      int other = 0;
      for (int py = inside.top(); py <= inside.bottom(); ++py)
        for (int px = inside.left(); px <= inside.right(); ++px)
          other += screen.pixel(px, py) != PictureColour(picture);
      EXPECT_EQ(other, 0);
      EXPECT_EQ(screen.pixel(Edge(x, ratio) + band - 1, inside.top()), Rgb(clBlack));
      EXPECT_EQ(screen.pixel(inside.right() + band, inside.bottom()), Rgb(clBlack));
    }
  }
}

// Glyphs drawn at the device size without antialiasing: only black and the background in the
// text's box, and strokes that grow with the ratio's square.
TEST_F(HiDpiTest, TheBannerIsBlackOnTheBackgroundWithNoShadesBetween) {
  Start();
  DrawBanner(Form->Canvas());
  const double ratio = Ratio();
  const QImage screen = OnScreen();
  const QRect box = DeviceRect(GameOverBox(), ratio);
  const int ink = CountPixels(screen, box, Rgb(clBlack));
  EXPECT_EQ(ink + CountPixels(screen, box, Rgb(clBtnFace)), box.width() * box.height());
  QImage plain(4 * Cell, 4 * Cell, QImage::Format_RGB32);
  plain.fill(Rgb(clBtnFace));
  TCanvas canvas(&plain);
  DrawBanner(canvas);
  const int inkAtOne = CountPixels(plain, GameOverBox(), Rgb(clBlack));
  EXPECT_GT(ink, inkAtOne * ratio * ratio * 0.7);
  EXPECT_LT(ink, inkAtOne * ratio * ratio * 1.4);
  // Text magnified from its logical size would be whole blocks of ratio x ratio pixels.
  const int block = static_cast<int>(ratio);
  if (block == ratio && block > 1) {
    int mixedBlocks = 0;
    for (int y = box.top(); y + block - 1 <= box.bottom(); y += block)
      for (int x = box.left(); x + block - 1 <= box.right(); x += block) {
        const int black = CountPixels(screen, QRect(x, y, block, block), Rgb(clBlack));
        mixedBlocks += black > 0 && black < block * block;
      }
    EXPECT_GT(mixedBlocks, 0) << "the text is magnified, not drawn at the screen's resolution";
  }
}

TEST_F(HiDpiTest, AClickAtTheLogicalCentreOfEachCellOpensThatCell) {
  Start();
  for (int row = 1; row <= RowCount; ++row) {
    for (int col = 1; col <= ColCount; ++col) {
      SCOPED_TRACE("cell " + std::to_string(row) + ", " + std::to_string(col));
      Form->N11.Click();
      const QPoint centre((col - 1) * Cell + Cell / 2, (row - 1) * Cell + Cell / 2);
      QTest::mouseClick(Form->Handle()->windowHandle(), Qt::LeftButton, {},
                        Client()->mapTo(Form->Handle(), centre));
      QApplication::processEvents();
      EXPECT_TRUE(IsFaceUp(Board(row, col)));
      EXPECT_EQ(ClickState, 1);
    }
  }
}

// Each paint must paint every pixel of its region from what the game drew: a paint that redrew
// only the cells a click changed, while the window asked for one logical pixel more around them
// (as it does at a fractional scale), would leave a ring of old, or on a window system that
// clears each paint's region, see-through pixels.
TEST_F(HiDpiTest, NoPaintLeavesAnyPixelOfItsRegionToWhatTheWindowShowedBefore) {
  MarkerUnderEveryPaint marker;
  Start(&marker);
  auto expectNoMarker = [this](const std::string& Step) {
    const QImage screen = OnScreen();
    EXPECT_EQ(CountPixels(screen, screen.rect(), Marker), 0) << "after " << Step;
  };
  expectNoMarker("the first show");
  for (int first = 1; first <= RowCount * ColCount; ++first) {
    const int row = (first - 1) / ColCount + 1, col = (first - 1) % ColCount + 1;
    if (IsFound(Board(row, col))) continue;
    ClickCell(row, col);
    expectNoMarker("opening a card");
    for (int second = first + 1; second <= RowCount * ColCount; ++second) {
      const int r = (second - 1) / ColCount + 1, c = (second - 1) % ColCount + 1;
      if (Board(r, c) + FaceUp != Board(row, col)) continue;
      ClickCell(r, c);
      expectNoMarker("opening its pair");
      // This test watches paints, not the match delay: the erase is made to come at once.
      const int delay = Form->Timer1.Interval();
      Form->Timer1.SetInterval(1);
      ASSERT_TRUE(QTest::qWaitFor([&] { return IsFound(Board(r, c)); }));
      Form->Timer1.SetInterval(delay);
      expectNoMarker("the pair's erase");
      break;
    }
  }
  ASSERT_EQ(PairsFound, RowCount * ColCount / 2);
  EXPECT_GT(CountPixels(OnScreen(), DeviceRect(GameOverBox(), Ratio()), Rgb(clBlack)), 0);
  expectNoMarker("the banner");
}

// What the canvas offers between frames is the window's own: its drawing reaches the window
// whatever the toolkit paints through, copies read what the window shows, and its ratio is the
// window's.
TEST_F(HiDpiTest, TheCanvasBetweenFramesIsWhatTheWindowShows) {
  struct Row {
    const char* Name;
    std::function<void()> Check;
  };
  const Row rows[] = {
      {"drawing under a graphics effect reaches the window and calls no OnPaint",
       [this] {
         auto* blur = new QGraphicsBlurEffect;
         blur->setBlurRadius(2);
         Client()->setGraphicsEffect(blur);
         QApplication::processEvents();
         const int paints = PaintsSeen;
         for (int k = 0; k < 3; ++k) {
           Form->Canvas().Brush().SetColor(clBlack);
           Form->Canvas().Rectangle(40 * k + 5, 5, 40 * k + 35, 35);
         }
         // The screen copy cannot follow a widget through its own effect: the screen's grab,
         // whose reach the drawings lie within at every ratio, tells what the window shows.
         QApplication::processEvents();
         const QImage window =
             Form->Handle()->screen()->grabWindow(Form->Handle()->winId()).toImage();
         const QPoint origin = Client()->mapTo(Form->Handle(), QPoint(0, 0));
         for (int k = 0; k < 3; ++k) {
           const QPoint centre(Edge(origin.x() + 40 * k + 20, Ratio()),
                               Edge(origin.y() + 20, Ratio()));
           ASSERT_TRUE(window.rect().contains(centre)) << "drawing " << k;
           EXPECT_EQ(window.pixel(centre), Rgb(clBlack)) << "drawing " << k;
         }
         EXPECT_EQ(PaintsSeen, paints);
       }},
      {"a copy from the window's canvas reads what the window shows",
       [this] {
         Form->Canvas().Brush().SetColor(clWhite);
         Form->Canvas().Rectangle(0, 0, 50, 50);
         TBitmap copy;
         copy.SetSize(10, 10);
         copy.Canvas().CopyRect(Rect(0, 0, 10, 10), Form->Canvas(), Rect(20, 20, 30, 30));
         EXPECT_EQ(copy.Canvas().Surface()->pixel(5, 5), Rgb(clWhite));
       }},
      {"the canvas's ratio is the window's",
       [this] { EXPECT_EQ(Form->Canvas().Ratio(), Ratio()); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    Start();
    Form->SetOnPaint([this] {
      ++PaintsSeen;
      Form->FormPaint();
    });
    row.Check();
    Form.reset();
    ResetGameState();
  }
}

// The window painted at another ratio than the one it had, as when a screen's scale changes
// under it and the toolkit's pixels follow a frame later: the board keeps its logical size.
TEST_F(HiDpiTest, APaintAtAnotherRatioShowsTheBoardAtItsLogicalSize) {
  Start();
  const double other = Ratio() == 2 ? 1 : 2;
  const int side = DeviceSide(4 * Cell, other);
  QImage painted(side, side, QImage::Format_RGB32);
  painted.setDevicePixelRatio(other);
  painted.fill(Marker);
  Client()->render(&painted);
  EXPECT_EQ(CountPixels(painted, painted.rect(), Marker), 0);
  ExpectFaceDownBoard(painted, other);
  ClickCell(2, 3);
  ExpectFaceDownBoardBut(OnScreen(), Ratio(), 2, 3);
}

// The toolkit may paint part of the window at another ratio than the window's for a frame, as when
// a screen's scale changes under it. That paint draws the whole area afresh on a surface of its
// ratio, and the rest of the window must then be painted afresh as well, back at the window's own:
// the banner drawn before is gone everywhere, not only where that paint reached.
TEST_F(HiDpiTest, APaintOfPartOfTheWindowAtAnotherRatioHasTheRestPaintedAfresh) {
  Start();
  DrawBanner(Form->Canvas());
  ASSERT_GT(CountPixels(OnScreen(), DeviceRect(GameOverBox(), Ratio()), Rgb(clBlack)), 0);
  const double other = Ratio() == 2 ? 1 : 2;
  QImage painted(DeviceSide(Cell, other), DeviceSide(Cell, other), QImage::Format_RGB32);
  painted.setDevicePixelRatio(other);
  painted.fill(Marker);
  Client()->render(&painted, QPoint(0, 0), QRegion(0, 0, Cell, Cell));
  EXPECT_EQ(CountPixels(painted, painted.rect(), Marker), 0);
  // The rest is asked for inside that paint, so it comes as an event of its own, and its paint
  // after that.
  const auto bannerGone = [this] {
    const QImage screen = Screen->Shown();
    return BoardLine(screen, Edge(180, Ratio()), true) ==
           FaceDownLine(screen.width(), Ratio(), Cell - 1);
  };
  EXPECT_TRUE(QTest::qWaitFor(bannerGone, 1000));
  ExpectFaceDownBoard(OnScreen(), Ratio());
}

// A side that is no whole number of device pixels leaves a last device row or column that is only
// part of a logical pixel: 403 logical pixels under the menu bar span 705.25 at 1.75, which the
// window shows as 706 rows. The system's repaint fills the last one and the window shows it like
// any other.
TEST_F(HiDpiTest, AtAnOddSizeTheLastDeviceRowAndColumnShowTheBackground) {
  Start();
  constexpr int Side = 4 * Cell + 3;
  Form->SetClientWidth(Side);
  Form->SetClientHeight(Side);
  ASSERT_EQ(Client()->size(), QSize(Side, Side));
  const double ratio = Ratio();
  const QImage screen = OnScreen();
  const QPoint origin = Client()->mapTo(Form->Handle(), QPoint(0, 0));
  ASSERT_EQ(screen.size(), DeviceRect(QRect(origin, Client()->size()), ratio).size());
  ExpectFaceDownBoard(screen, ratio);
  EXPECT_EQ(BoardLine(screen, screen.height() - 1, true), std::string(screen.width(), '.'));
  EXPECT_EQ(BoardLine(screen, screen.width() - 1, false), std::string(screen.height(), '.'));
}

// Runs on two offscreen screens, "one" at scale 1 and "two" at scale 2 (two_screens.json and
// QT_SCREEN_SCALE_FACTORS in its environment).
using ScreenChangeTest = HiDpiTest;

// The window moved to a screen of another scale and back: the whole client area is drawn afresh
// at the new resolution (the banner drawn before the move goes), at its logical size.
TEST_F(ScreenChangeTest, AMoveToAScreenOfAnotherScaleRedrawsTheWholeAreaAtItsResolution) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  ASSERT_EQ(screens.size(), 2) << "needs the two screens of two_screens.json";
  Start();
  ASSERT_EQ(Form->Handle()->screen(), screens[0]);
  ASSERT_EQ(Ratio(), 1);
  DrawBanner(Form->Canvas());
  EXPECT_GT(CountPixels(OnScreen(), GameOverBox(), Rgb(clBlack)), 0);
  Form->Handle()->move(screens[1]->geometry().topLeft() + QPoint(100, 100));
  QTest::qWait(50);
  ASSERT_EQ(Ratio(), 2);
  EXPECT_EQ(Client()->size(), QSize(4 * Cell, 4 * Cell));
  const QImage screen = OnScreen();
  ASSERT_EQ(screen.size(), QSize(8 * Cell, 8 * Cell));
  ExpectFaceDownBoard(screen, 2);
  // Clicks land on the cells drawn, and back on the first screen the board keeps its size.
  ClickCell(2, 3);
  ExpectFaceDownBoardBut(OnScreen(), 2, 2, 3);
  Form->Handle()->move(screens[0]->geometry().topLeft() + QPoint(100, 100));
  QTest::qWait(50);
  ASSERT_EQ(Ratio(), 1);
  ASSERT_EQ(OnScreen().size(), QSize(4 * Cell, 4 * Cell));
  ExpectFaceDownBoardBut(OnScreen(), 1, 2, 3);
}

}  // namespace
