// What the tests of the game's window share.
#include "ui/window_test.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QWindow>

#include "game/board.h"
#include "platform/application.h"
#include "support/active_window.h"
#include "support/bmp_files.h"

// The alpha byte is set to opaque so that results compare directly with pixels read from a QImage:
// picture 1 gives 0xFF1B3937.
QRgb PictureColour(int Picture) {
  return 0xFF000000 | (0x102030u + static_cast<std::uint32_t>(Picture) * 0x0B1907u);
}

QRgb Rgb(TColor Color) {
  return 0xFF000000 | ColorToRGB(Color);
}

std::vector<std::uint8_t> StripBmp(int Width, int Height, int Cell) {
  // With Cell 100, columns 0 to 99 get picture 1 and column 100 starts picture 2; the mask drops
  // the alpha byte.
  return WriteBmp(Painted24(Width, Height,
                            [Cell](int X, int) { return PictureColour(X / Cell + 1) & 0xFFFFFF; }));
}

std::vector<std::uint8_t> StripFile(int Pictures, int Cell) {
  return StripBmp(Pictures * Cell, Cell + 1, Cell);
}

void WindowTest::SetUp() {
  Application.SetOnException([this](const std::string& Message) { Errors.push_back(Message); });
}

void WindowTest::TearDown() {
  Close();
  // The handler captures this fixture, so it must not outlive it; it goes after Close so that
  // errors raised while closing are still kept.
  Application.SetOnException(nullptr);
}

void WindowTest::Start(QObject* PaintFilter) {
  // The copy refers to the form's client widget, so it goes before the form. Game state is not
  // reset here, only in Close.
  Screen.reset();
  Form.reset();
  Form = std::make_unique<TForm1>();
  Screen = std::make_unique<TScreenCopy>(*Client());
  if (PaintFilter) Client()->installEventFilter(PaintFilter);
  Form->Show();
  ASSERT_TRUE(ExposedAndActive(*Form->Handle()));
}

void WindowTest::Close() {
  Screen.reset();
  Form.reset();
  ResetGameState();
}

QWidget* WindowTest::Client() const {
  return Form->Handle()->centralWidget();
}

double WindowTest::Ratio() const {
  return Form->Handle()->devicePixelRatioF();
}

void WindowTest::ClickCell(int Row, int Col) {
  // Rows and columns count from 1: with 100-pixel cells, row 2, column 3 gives (250, 150).
  const QPoint middle((Col - 1) * CellWidth + CellWidth / 2,
                      (Row - 1) * CellHeight + CellHeight / 2);
  QTest::mouseClick(Form->Handle()->windowHandle(), Qt::LeftButton, {},
                    Client()->mapTo(Form->Handle(), middle));
  QApplication::processEvents();
}

void WindowTest::Press(Qt::Key Code, Qt::KeyboardModifiers Modifiers) {
  QTest::keyClick(Form->Handle()->windowHandle(), Code, Modifiers);
  QApplication::processEvents();
}

void WindowTest::EndMatchDelay() {
  // A failed assertion leaves only this function; the calling test runs on.
  ASSERT_TRUE(Form->Timer1.Running()) << "no match delay is running";
  Form->Timer1Timer();
  QApplication::processEvents();
}

QImage WindowTest::OnScreen() {
  // Pending paints must land before the two images are compared.
  QApplication::processEvents();
  EXPECT_EQ(Screen->PixelsUnlikeTheScreensGrab(), 0);
  return Screen->Shown();
}
