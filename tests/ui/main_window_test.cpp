// The game's window on Qt's offscreen platform: start-up from a strip in the current folder,
// its errors, the menu, the paint model, and turns played with real mouse events.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QExposeEvent>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/board.h"
#include "platform/application.h"
#include "support/bmp_files.h"
#include "support/file_kinds.h"
#include "support/test_folder.h"
#include "ui/drawing.h"
#include "ui/main_window.h"

namespace fs = std::filesystem;

namespace {

// Picture k of a test strip is one flat colour, so a cell tells which picture it shows.
std::uint32_t PictureColour(int Picture) {
  return 0x102030u + static_cast<std::uint32_t>(Picture) * 0x0B1907u;
}

std::vector<std::uint8_t> BmpFile(int Width, int Height, int Cell) {
  return WriteBmp(
      Painted24(Width, Height, [Cell](int X, int) { return PictureColour(X / Cell + 1); }));
}

std::vector<std::uint8_t> StripFile(int Pictures, int Cell) {
  return BmpFile(Pictures * Cell, Cell + 1, Cell);
}

std::uint32_t Rgb(TColor Color) {
  return ColorToRGB(Color);
}

int PixelsOtherThan(const QImage& Image, std::uint32_t Colour) {
  int count = 0;
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x) count += (Image.pixel(x, y) & 0xFFFFFF) != Colour;
  return count;
}

// The most this process has held resident, in KiB: since it started, or since the last
// ResetPeakMemory.
long PeakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  ADD_FAILURE() << "no VmHWM in /proc/self/status";
  return 0;
}

// Starts the peak again from what is resident now. Where the system does not allow it, the peak
// only grows, and its growth still bounds what came after from below.
void ResetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The game idles at about 33 MiB; a start-up that adds no more than this stays under 100 MB.
constexpr long MaxStartUpGrowthKiB = 60 * 1024;

class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    Application.SetOnException([this](const std::string& Message) {
      Errors.push_back(Message);
      ErrorTimes.push_back(std::chrono::steady_clock::now());
    });
  }

  void TearDown() override {
    Form.reset();
    Application.SetOnException(nullptr);
    ResetGameState();
  }

  void WriteStrip(const std::vector<std::uint8_t>& Bytes) {
    TestFolder.Write("pictures.bmp", Bytes);
  }

  void Start() {
    Form = std::make_unique<TForm1>();
    Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Handle()));
    QApplication::processEvents();
  }

  QWidget* Client() { return Form->Handle()->centralWidget(); }
  // The client area as the window last showed it on screen (drawing that was never shown does
  // not appear here).
  QImage Grab() {
    const QImage window = Form->Handle()->screen()->grabWindow(Form->Handle()->winId()).toImage();
    return window.copy(QRect(Client()->mapTo(Form->Handle(), QPoint(0, 0)), Client()->size()));
  }
  static std::uint32_t Pixel(const QImage& Image, int X, int Y) {
    return Image.pixel(X, Y) & 0xFFFFFF;
  }

  // Presses the left button over the middle of a cell, as a player does.
  void ClickCell(int Row, int Col) {
    QTest::mouseClick(
        Form->Handle()->windowHandle(), Qt::LeftButton, {},
        Client()->mapTo(Form->Handle(), QPoint((Col - 1) * CellWidth + CellWidth / 2,
                                               (Row - 1) * CellHeight + CellHeight / 2)));
    QApplication::processEvents();
  }

  // What the cell at (Row, Col) shows on screen: "down", "found", or the picture's number.
  std::string Shows(const QImage& Image, int Row, int Col) {
    const int x = (Col - 1) * CellWidth, y = (Row - 1) * CellHeight;
    const std::uint32_t corner = Pixel(Image, x, y);
    const std::uint32_t middle = Pixel(Image, x + CellWidth / 2, y + CellHeight / 2);
    if (corner == Rgb(clBlack) && middle == Rgb(clBtnFace)) return "down";
    if (corner == Rgb(clBtnFace) && middle == Rgb(clBtnFace)) return "found";
    for (int picture = 1; picture <= MaxPictures; ++picture)
      if (middle == PictureColour(picture)) return std::to_string(picture);
    return "unknown";
  }

  // Black pixels where "game over!" stands, leaving out the lines of 100-pixel cell frames.
  static int BannerPixels(const QImage& Image) {
    int black = 0;
    for (int y = 165; y < 205; ++y)
      for (int x = 75; x < 320; ++x)
        if (x % 100 != 0 && x % 100 != 98 && y % 100 != 0 && y % 100 != 97)
          black += Pixel(Image, x, y) == Rgb(clBlack);
    return black;
  }

  // Two cells holding the same picture, and a cell with another one.
  struct Cells {
    TCellPos A, B, Other;
  };
  static Cells PairAndOther() {
    Cells cells;
    for (int row = 1; row <= RowCount; ++row)
      for (int col = 1; col <= ColCount; ++col) {
        if (Board(row, col) == Board(1, 1) && !(row == 1 && col == 1)) cells.B = {row, col};
        if (Board(row, col) != Board(1, 1)) cells.Other = {row, col};
      }
    cells.A = {1, 1};
    return cells;
  }

  TTestFolder TestFolder{"window"};
  const fs::path Folder = TestFolder.Path();
  std::unique_ptr<TForm1> Form;
  std::vector<std::string> Errors;
  std::vector<std::chrono::steady_clock::time_point> ErrorTimes;
};

struct BoardCase {
  int Pictures, Cell, Rows, Cols;
};

TEST_F(MainWindowTest, TheClientAreaTakesTheBoardsSizeAndShowsEveryCardFaceDown) {
  for (const BoardCase& c : {BoardCase{8, 100, 4, 4}, BoardCase{16, 60, 5, 6}}) {
    SCOPED_TRACE(std::to_string(c.Pictures) + " pictures of " + std::to_string(c.Cell));
    WriteStrip(StripFile(c.Pictures, c.Cell));
    Start();
    EXPECT_EQ(Client()->size(), QSize(c.Cols * c.Cell, c.Rows * c.Cell));
    const QImage image = Grab();
    for (int row = 1; row <= c.Rows; ++row)
      for (int col = 1; col <= c.Cols; ++col) EXPECT_EQ(Shows(image, row, col), "down");
    EXPECT_TRUE(Errors.empty());
    Form.reset();
    ResetGameState();
  }
}

TEST_F(MainWindowTest, StartUpLeavesTheMatchTimerStoppedAtTwoHundredMilliseconds) {
  WriteStrip(StripFile(8, 100));
  Start();
  EXPECT_FALSE(Form->Timer1.Enabled());
  EXPECT_FALSE(Form->Timer1.Running());
  EXPECT_EQ(Form->Timer1.Interval(), 200);
  EXPECT_EQ(Form->Handle()->windowTitle().toStdString(), "Form1");
  EXPECT_EQ(Form->Handle()->pos(), QPoint(377, 175));
}

TEST_F(MainWindowTest, TheMenuBarShowsFourItemsReadingNAndOnlyTheFirstDoesAnything) {
  WriteStrip(StripFile(8, 100));
  Start();
  std::vector<std::string> captions;
  for (QAction* action : Form->Handle()->menuBar()->actions()) {
    captions.push_back(action->text().toStdString());
  }
  EXPECT_EQ(captions, std::vector<std::string>({"&N", "N", "N", "N"}));
  ClickCell(1, 1);
  for (TMenuItem* item : {&Form->N21, &Form->N31, &Form->N41}) item->Action()->trigger();
  EXPECT_GT(Board(1, 1), FaceUp);  // the open card is still open
  Form->Handle()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form->Handle()));
  QTest::keyClick(Form->Handle(), Qt::Key_N, Qt::AltModifier);
  EXPECT_TRUE(IsFaceDown(Board(1, 1)));  // a new deal
  EXPECT_EQ(ClickState, 0);
}

struct StartUpErrorCase {
  const char* Name;
  std::function<void()> Make;  // puts what stands as pictures.bmp into the folder, or nothing
  std::string Message;
};

// Every file the game cannot play, whatever it is: one error box within a second, memory that
// stays low (a 60-byte file may declare 260 MB of pixels, /dev/zero never ends, a FIFO may never
// be written to), and then the window at its designed size, empty and quiet.
TEST_F(MainWindowTest, AStartUpErrorIsReportedOnceAndLeavesAQuietWindow) {
  const std::string file = (Folder / "pictures.bmp").string();
  const std::string cannotOpen = "Cannot open file \"" + file + "\". ";
  const auto bytes = [this](std::vector<std::uint8_t> Bytes) {
    return [this, Bytes] { WriteStrip(Bytes); };
  };
  const std::vector<StartUpErrorCase> cases = {
      {"missing", [] {}, cannotOpen + "No such file or directory."},
      {"not a bitmap", bytes({'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "Bitmap image is not valid."},
      {"cut short", bytes(Cut(StripFile(8, 100), 30)), "Stream read error."},
      {"one pixel high", bytes(BmpFile(800, 1, 100)), "Floating point division by zero."},
      {"empty", bytes({}), "Picture strip is empty."},
      {"odd board", bytes(StripFile(17, 10)),
       "A strip of 17 pictures gives 5 rows of 7 cards, an odd number."},
      {"too wide", bytes(StripFile(22, 10)),
       "A strip of 22 pictures needs 9 columns, but at most 8 fit."},
      {"one picture", bytes(StripFile(1, 10)), "A strip of 1 picture gives no pairs."},
      {"60 bytes of RLE8 declaring 36000 x 1801 pixels", bytes(WriteBmp(BlankRle8(36000, 1801))),
       "A strip of 20 pictures of 1800 pixels gives a board of 14400 x 9000 pixels, larger than "
       "8192."},
      {"a FIFO without a writer", [&file] { MakeFifo(file); }, cannotOpen + "Not a regular file."},
      {"a link to /dev/zero", [&file] { MakeSymlink("/dev/zero", file); },
       cannotOpen + "Not a regular file."},
  };
  for (const StartUpErrorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(file);
    c.Make();
    Errors.clear();
    ErrorTimes.clear();
    const TFifoRelease release(file, std::chrono::seconds(3));
    ResetPeakMemory();
    const long peakBefore = PeakMemoryKiB();
    const auto start = std::chrono::steady_clock::now();
    Start();
    const long growth = PeakMemoryKiB() - peakBefore;
    EXPECT_FALSE(release.Released()) << "start-up waited for a writer";
    EXPECT_EQ(Errors, std::vector<std::string>({c.Message}));
    if (!ErrorTimes.empty()) {
      const std::chrono::duration<double> took = ErrorTimes[0] - start;
      EXPECT_LT(took.count(), 1.0) << "seconds to the error";
    }
    EXPECT_LT(growth, MaxStartUpGrowthKiB) << "KiB more at the peak";
    EXPECT_EQ(Form->Handle()->size(), QSize(870, 500));
    EXPECT_EQ(PixelsOtherThan(Grab(), Rgb(clBtnFace)), 0);
    EXPECT_FALSE(Form->Timer1.Running());
    QTest::mouseClick(Client(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(Client(), Qt::RightButton, {}, QPoint(860, 450));
    Form->N11.Click();
    QTest::qWait(20);
    EXPECT_EQ(Errors.size(), 1u);
    Form.reset();
    ResetGameState();
  }
}

TEST_F(MainWindowTest, ARepaintShowsTheBoardAsItsValuesStandAndRemovesTheBanner) {
  WriteStrip(StripFile(8, 100));
  Start();
  Board(1, 1) += FaceUp;
  Form->Canvas().Font().SetName("times new roman");
  DrawBanner(Form->Canvas());
  QApplication::processEvents();
  EXPECT_EQ(Pixel(Grab(), 70, 160), Rgb(clBtnFace));  // the banner's box, over the cell frame
  QExposeEvent expose(QRegion(0, 0, 400, 500));
  QApplication::sendEvent(Form->Handle()->windowHandle(), &expose);
  QApplication::processEvents();
  const QImage image = Grab();
  EXPECT_EQ(Shows(image, 1, 1), std::to_string(Board(1, 1) - FaceUp));
  EXPECT_EQ(Shows(image, 2, 1), "down");
  EXPECT_EQ(Pixel(image, 0, 200), Rgb(clBlack));  // the frame of cell 3,1 under the banner
}

TEST_F(MainWindowTest, TheFirstClickShowsThePictureAtOnceAndADoubleClickOpensItOnce) {
  WriteStrip(StripFile(8, 100));
  Start();
  const int picture = Board(2, 3);
  QTest::mouseDClick(Form->Handle()->windowHandle(), Qt::LeftButton, {},
                     Client()->mapTo(Form->Handle(), QPoint(250, 150)));
  QApplication::processEvents();
  EXPECT_EQ(Shows(Grab(), 2, 3), std::to_string(picture));
  EXPECT_EQ(Board(2, 3), picture + FaceUp);
  EXPECT_EQ(ClickState, 1);
}

TEST_F(MainWindowTest, DifferentPicturesStayUpUntilTheNextClickTurnsThemBack) {
  WriteStrip(StripFile(8, 100));
  Start();
  const Cells cells = PairAndOther();
  ClickCell(cells.A.Row, cells.A.Col);
  ClickCell(cells.Other.Row, cells.Other.Col);
  QTest::qWait(300);
  QImage image = Grab();
  EXPECT_EQ(Shows(image, cells.A.Row, cells.A.Col), std::to_string(Board(1, 1) - FaceUp));
  EXPECT_NE(Shows(image, cells.Other.Row, cells.Other.Col), "down");
  ClickCell(cells.B.Row, cells.B.Col);
  image = Grab();
  EXPECT_EQ(Shows(image, cells.A.Row, cells.A.Col), "down");
  EXPECT_EQ(Shows(image, cells.Other.Row, cells.Other.Col), "down");
  EXPECT_EQ(Shows(image, cells.B.Row, cells.B.Col), std::to_string(Board(1, 1)));
}

TEST_F(MainWindowTest, AnEqualPairIsEmptyBackgroundAfterTheMatchDelay) {
  WriteStrip(StripFile(8, 100));
  Start();
  const Cells cells = PairAndOther();
  ClickCell(cells.A.Row, cells.A.Col);
  ClickCell(cells.B.Row, cells.B.Col);
  EXPECT_EQ(PairsFound, 1);
  EXPECT_TRUE(Form->Timer1.Running());
  EXPECT_NE(Shows(Grab(), cells.B.Row, cells.B.Col), "found");
  QTest::qWait(260);
  const QImage image = Grab();
  EXPECT_EQ(Shows(image, cells.A.Row, cells.A.Col), "found");
  EXPECT_EQ(Shows(image, cells.B.Row, cells.B.Col), "found");
  EXPECT_FALSE(Form->Timer1.Running());
}

// The match delay with the clock in the test's hands: the pair waits on the timer at 200 ms (not
// its default second, nor a period set anew for the match), goes with its one tick, no click
// needed, and the timer stops after it.
TEST_F(MainWindowTest, AMatchWaitsOneTwoHundredMillisecondTickAndTheTimerStopsAfterIt) {
  WriteStrip(StripFile(8, 100));
  Start();
  const Cells cells = PairAndOther();
  ClickCell(cells.A.Row, cells.A.Col);
  ClickCell(cells.B.Row, cells.B.Col);
  EXPECT_TRUE(Form->Timer1.Enabled());
  EXPECT_EQ(Form->Timer1.Interval(), 200);
  EXPECT_EQ(Shows(Grab(), cells.A.Row, cells.A.Col), std::to_string(Board(1, 1) - FaceUp));

  Form->Timer1Timer();
  QApplication::processEvents();
  const QImage image = Grab();
  EXPECT_EQ(Shows(image, cells.A.Row, cells.A.Col), "found");
  EXPECT_EQ(Shows(image, cells.B.Row, cells.B.Col), "found");
  EXPECT_FALSE(Form->Timer1.Enabled());
  EXPECT_FALSE(Form->Timer1.Running());
}

// The form played to the end with real mouse events: the banner comes with the eighth pair's
// tick and not before; a new game empties the area until a repaint, while clicks still show.
TEST_F(MainWindowTest, AWholeGameEndsWithTheBannerAndANewGameStartsEmpty) {
  WriteStrip(StripFile(8, 100));
  Start();
  for (int picture = 1; picture <= 8; ++picture) {
    std::vector<TCellPos> cells;
    for (int row = 1; row <= RowCount; ++row)
      for (int col = 1; col <= ColCount; ++col)
        if (Board(row, col) == picture) cells.push_back({row, col});
    ASSERT_EQ(cells.size(), 2u);
    ClickCell(cells[0].Row, cells[0].Col);
    ClickCell(cells[1].Row, cells[1].Col);
    QTest::qWait(260);
    if (picture < 8) {
      EXPECT_EQ(BannerPixels(Grab()), 0) << "banner after pair " << picture;
    }
  }
  EXPECT_GT(BannerPixels(Grab()), 200) << "no \"game over!\"";

  Form->N11.Click();
  QApplication::processEvents();
  QImage image = Grab();
  EXPECT_EQ(Shows(image, 1, 1), "found");  // empty background, no frame
  EXPECT_EQ(Pixel(image, 100, 180), Rgb(clBtnFace));
  EXPECT_EQ(PairsFound, 0);
  const int picture = Board(4, 4);
  ClickCell(4, 4);
  image = Grab();
  EXPECT_EQ(Shows(image, 4, 4), std::to_string(picture));
  EXPECT_EQ(Shows(image, 1, 1), "found");
}

}  // namespace
