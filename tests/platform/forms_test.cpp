// The form's client area, its paint model, its place on the screen and its mouse, on Qt's
// offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/forms.h"

namespace {

QWidget* ClientWidget(TForm& Form) {
  return Form.Handle()->centralWidget();
}

// The client area as the window last showed it on its screen: what was flushed, not a fresh
// rendering of the surface, so drawing that never reached the screen does not show.
QImage GrabClient(TForm& Form) {
  QWidget* client = ClientWidget(Form);
  const QImage window = Form.Handle()->screen()->grabWindow(Form.Handle()->winId()).toImage();
  return window.copy(QRect(client->mapTo(Form.Handle(), QPoint(0, 0)), client->size()));
}

std::uint32_t PixelAt(const QImage& Image, int X, int Y) {
  return Image.pixel(X, Y) & 0xFFFFFF;
}

void ShowAndWait(TForm& Form) {
  Form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.Handle()));
  QApplication::processEvents();
}

class FormTest : public testing::Test {
 protected:
  void SetUp() override {
    Application.SetOnException([this](const std::string& Message) { Errors.push_back(Message); });
    Form.SetOnPaint([this] {
      ++Paints;
      Form.Canvas().Brush().SetColor(clBlack);
      Form.Canvas().Rectangle(0, 0, 10, 10);
      Form.Canvas().Brush().SetColor(clBtnFace);
    });
  }
  void TearDown() override { Application.SetOnException(nullptr); }

  TForm Form;
  int Paints = 0;
  std::vector<std::string> Errors;
};

TEST_F(FormTest, ClientSizeIsTheAreaBelowTheMenuBarExactly) {
  Form.Handle()->menuBar()->addAction("N");
  Form.SetBounds(377, 175, 870, 500);
  Form.SetClientHeight(400);
  Form.SetClientWidth(360);
  ShowAndWait(Form);
  EXPECT_EQ(ClientWidget(Form)->size(), QSize(360, 400));
  EXPECT_EQ(Form.ClientWidth(), 360);
  EXPECT_EQ(Form.ClientHeight(), 400);
  EXPECT_EQ(Form.Handle()->pos(), QPoint(377, 175));
}

TEST_F(FormTest, FirstShowFillsWithTheFormColourAndCallsOnPaint) {
  Form.SetClientHeight(50);
  Form.SetClientWidth(50);
  ShowAndWait(Form);
  const QImage client = GrabClient(Form);
  EXPECT_GE(Paints, 1);
  EXPECT_EQ(PixelAt(client, 5, 5), ColorToRGB(clBlack));
  EXPECT_EQ(PixelAt(client, 30, 30), ColorToRGB(clBtnFace));
}

// Would catch drawing that only reaches the screen at the next system repaint, or that repaints
// (and so erases) through OnPaint.
TEST_F(FormTest, DrawingOutsidePaintShowsAtOnceWithoutOnPaint) {
  Form.SetClientHeight(50);
  Form.SetClientWidth(50);
  ShowAndWait(Form);
  const int paintsBefore = Paints;
  Form.Canvas().Brush().SetColor(clBlack);
  Form.Canvas().Rectangle(20, 20, 40, 40);
  QApplication::processEvents();
  EXPECT_EQ(PixelAt(GrabClient(Form), 30, 30), ColorToRGB(clBlack));
  EXPECT_EQ(Paints, paintsBefore);
}

// The toolkit repaints the area for reasons of its own (a window-wide update, a forced repaint):
// what the window shows stays, drawing made outside OnPaint included, and OnPaint is not called.
TEST_F(FormTest, TheToolkitsOwnRepaintsKeepWhatTheWindowShows) {
  Form.SetClientHeight(50);
  Form.SetClientWidth(50);
  ShowAndWait(Form);
  Form.Canvas().Brush().SetColor(clBlack);
  Form.Canvas().Rectangle(20, 20, 40, 40);
  QApplication::processEvents();
  const int paintsBefore = Paints;
  Form.Handle()->update();
  QApplication::processEvents();
  ClientWidget(Form)->repaint();
  QApplication::processEvents();
  EXPECT_EQ(PixelAt(GrabClient(Form), 30, 30), ColorToRGB(clBlack));
  EXPECT_EQ(Paints, paintsBefore);
}

// A grab shows what the window shows, drawing made outside OnPaint included, and asks for no
// OnPaint.
TEST_F(FormTest, AGrabShowsWhatTheWindowShows) {
  Form.SetClientHeight(50);
  Form.SetClientWidth(50);
  ShowAndWait(Form);
  const int paintsBefore = Paints;
  Form.Canvas().Brush().SetColor(clBlack);
  Form.Canvas().Rectangle(20, 20, 40, 40);
  const QImage grabbed = ClientWidget(Form)->grab().toImage();
  EXPECT_EQ(PixelAt(grabbed, 5, 5), ColorToRGB(clBlack));
  EXPECT_EQ(PixelAt(grabbed, 30, 30), ColorToRGB(clBlack));
  EXPECT_EQ(PixelAt(grabbed, 45, 45), ColorToRGB(clBtnFace));
  EXPECT_EQ(Paints, paintsBefore);
}

TEST_F(FormTest, ResizeAndUncoveringRepaintTheWholeAreaThroughOnPaint) {
  Form.SetClientHeight(50);
  Form.SetClientWidth(50);
  ShowAndWait(Form);
  for (const char* trigger : {"resize", "expose"}) {
    SCOPED_TRACE(trigger);
    Form.Canvas().Brush().SetColor(clBlack);
    Form.Canvas().Rectangle(20, 20, 40, 40);
    Form.Canvas().Brush().SetColor(clBtnFace);
    const int paintsBefore = Paints;
    if (std::string(trigger) == "resize") {
      Form.SetClientWidth(Form.ClientWidth() + 10);
    } else {
      QExposeEvent expose(QRegion(0, 0, 100, 100));
      QApplication::sendEvent(Form.Handle()->windowHandle(), &expose);
    }
    QApplication::processEvents();
    const QImage client = GrabClient(Form);
    EXPECT_GT(Paints, paintsBefore);
    EXPECT_EQ(PixelAt(client, 30, 30), ColorToRGB(clBtnFace));  // drawn outside paint: gone
    EXPECT_EQ(PixelAt(client, 5, 5), ColorToRGB(clBlack));      // drawn by OnPaint
  }
}

// A clip that stopped one pixel short would leave the area's last column and row unpainted.
TEST_F(FormTest, OnPaintReachesTheLastColumnAndRowOfTheArea) {
  Form.SetOnPaint([this] {
    ++Paints;
    Form.Canvas().Brush().SetStyle(bsClear);
    Form.Canvas().Rectangle(0, 0, Form.ClientWidth(), Form.ClientHeight());
  });
  Form.SetClientHeight(40);
  Form.SetClientWidth(60);
  ShowAndWait(Form);
  const QImage client = GrabClient(Form);
  for (const QPoint& edge : {QPoint(59, 0), QPoint(59, 39), QPoint(0, 39), QPoint(30, 39)}) {
    EXPECT_EQ(PixelAt(client, edge.x(), edge.y()), ColorToRGB(clBlack))
        << "at " << edge.x() << ", " << edge.y();
  }
  EXPECT_EQ(PixelAt(client, 58, 38), ColorToRGB(clBtnFace));
}

// Whatever size the window is given, up to the window system's limit, the whole client area is
// drawn afresh at a resize: stale pixels from an earlier size, or an area left unpainted past
// some bound, would show at its far edge.
TEST_F(FormTest, EveryWindowSizeUpToTheSystemLimitIsDrawnWhole) {
  constexpr int Largest = 32767;  // the window system's limit
  struct SizeCase {
    int Width, Height;
  };
  ShowAndWait(Form);
  for (const SizeCase& c : {SizeCase{Largest, 40}, SizeCase{40, Largest}, SizeCase{16385, 40}}) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    Form.SetClientHeight(c.Height);
    Form.SetClientWidth(c.Width);
    QApplication::processEvents();
    ASSERT_EQ(Form.ClientWidth(), c.Width);
    ASSERT_EQ(Form.ClientHeight(), c.Height);
    Form.SetColor(clWhite);
    QApplication::processEvents();
    const QImage client = GrabClient(Form);
    EXPECT_EQ(PixelAt(client, 5, 5), ColorToRGB(clBlack));
    EXPECT_EQ(PixelAt(client, 10, 10), ColorToRGB(clWhite));
    EXPECT_EQ(PixelAt(client, c.Width - 1, c.Height - 1), ColorToRGB(clWhite));
    Form.SetColor(clBtnFace);
  }
}

TEST_F(FormTest, EveryButtonAndTheSecondPressOfADoubleClickReachOnMouseDown) {
  std::vector<std::string> presses;
  Form.SetOnMouseDown([&](TMouseButton Button, TShiftState, int X, int Y) {
    presses.push_back(std::to_string(Button) + "@" + std::to_string(X) + "," + std::to_string(Y));
  });
  Form.SetClientHeight(100);
  Form.SetClientWidth(100);
  ShowAndWait(Form);
  QWidget* client = ClientWidget(Form);
  QTest::mouseClick(client, Qt::LeftButton, {}, QPoint(10, 20));
  QTest::mouseClick(client, Qt::RightButton, {}, QPoint(30, 40));
  QTest::mouseClick(client, Qt::MiddleButton, {}, QPoint(50, 60));
  // As the windowing system sends it: press, release, press, release.
  QTest::mouseDClick(Form.Handle()->windowHandle(), Qt::LeftButton, {},
                     client->mapTo(Form.Handle(), QPoint(70, 80)));
  const std::vector<std::string> expected = {"0@10,20", "1@30,40", "2@50,60", "0@70,80", "0@70,80"};
  EXPECT_EQ(presses, expected);
}

TEST_F(FormTest, AnErrorInAHandlerReachesTheErrorHandlingOnceAndTheFormGoesOn) {
  Form.SetOnMouseDown(
      [](TMouseButton, TShiftState, int, int) { throw std::runtime_error("Stream read error"); });
  Form.SetClientHeight(100);
  Form.SetClientWidth(100);
  ShowAndWait(Form);
  QTest::mouseClick(ClientWidget(Form), Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseClick(ClientWidget(Form), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(Errors, std::vector<std::string>({"Stream read error.", "Stream read error."}));
}

// The window's keys reach OnKeyDown through the client area, which holds the keyboard focus: each
// as its virtual key with the modifiers held, the keypad's twins as the main keys; a key the form
// does not report stays with the toolkit, and an error in the handler is reported as any other.
TEST_F(FormTest, TheKeysOfTheWindowReachOnKeyDownAsTheirVirtualKeys) {
  std::vector<std::string> keys;
  Form.SetOnKeyDown([&](TKey Key, TShiftState Shift) {
    keys.push_back(std::to_string(Key) + "/" + std::to_string(Shift));
    if (Key == vkEnd && Shift == ssShift) throw std::runtime_error("Key error");
  });
  Form.SetClientHeight(100);
  Form.SetClientWidth(100);
  ShowAndWait(Form);
  Form.Handle()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.Handle()));
  EXPECT_TRUE(ClientWidget(Form)->hasFocus());
  struct KeyCase {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
  };
  const KeyCase pressed[] = {
      {Qt::Key_Left, Qt::NoModifier},      {Qt::Key_Up, Qt::NoModifier},
      {Qt::Key_Right, Qt::NoModifier},     {Qt::Key_Down, Qt::KeypadModifier},
      {Qt::Key_Home, Qt::ControlModifier}, {Qt::Key_End, Qt::ShiftModifier},
      {Qt::Key_Space, Qt::NoModifier},     {Qt::Key_Return, Qt::NoModifier},
      {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_A, Qt::NoModifier},
      {Qt::Key_F5, Qt::NoModifier}};
  for (const KeyCase& k : pressed)
    QTest::keyClick(Form.Handle()->windowHandle(), k.Key, k.Modifiers);
  const std::vector<std::string> expected = {"37/0", "38/0", "39/0", "40/0", "36/4",
                                             "35/1", "32/0", "13/0", "13/0"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(Errors, std::vector<std::string>({"Key error."}));
}

// A window that would not fit the screen's available area is moved just enough to fit it, its
// top-left corner first; one that fits stays where its bounds put it.
TEST_F(FormTest, TheWindowStaysWhereItsBoundsPutItUnlessItWouldNotFitTheScreen) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  struct PlaceCase {
    const char* Name;
    QPoint Place;  // relative to the available area's top-left
    QSize Client;
    bool FitsThere;
  };
  const PlaceCase cases[] = {
      {"fits", {20, 30}, {100, 100}, true},
      {"too far right and down",
       {available.width() - 50, available.height() - 50},
       {100, 100},
       false},
      {"wider and higher than the screen", {30, 40}, available.size() + QSize(50, 50), false},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TForm form;
    form.SetBounds(available.left() + c.Place.x(), available.top() + c.Place.y(), 10, 10);
    form.SetClientHeight(c.Client.height());
    form.SetClientWidth(c.Client.width());
    // The frame the window system adds is not known before the window shows.
    const QSize size = form.Handle()->frameGeometry().size();
    form.Show();
    const QPoint farthest =
        available.bottomRight() + QPoint(1, 1) - QPoint(size.width(), size.height());
    const QPoint expected = c.FitsThere ? available.topLeft() + c.Place
                                        : QPoint(std::max(available.left(), farthest.x()),
                                                 std::max(available.top(), farthest.y()));
    EXPECT_EQ(form.Handle()->pos(), expected);
  }
}

}  // namespace
