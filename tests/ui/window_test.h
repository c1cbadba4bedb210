// What the tests of the game's window share: strips of flat-coloured pictures, the window started
// on one in a folder of the test's own with its errors kept instead of shown in a box, real mouse
// and key events, the match delay's tick fired by the test, and what the window shows.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QObject>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "support/screen_copy.h"
#include "support/test_folder.h"
#include "ui/main_window.h"

// Picture k of a test strip is one flat colour, so any pixel of a card tells its picture.
QRgb PictureColour(int Picture);
// A colour as the screen shows it.
QRgb Rgb(TColor Color);
// A 24-bit strip of Width x Height pixels whose pictures, Cell pixels wide, each show their
// PictureColour.
std::vector<std::uint8_t> StripBmp(int Width, int Height, int Cell);
// A strip as the game reads one: Pictures pictures of Cell x Cell, one pixel row more.
std::vector<std::uint8_t> StripFile(int Pictures, int Cell);

class WindowTest : public testing::Test {
 protected:
  explicit WindowTest(const std::string& Kind) : TestFolder(Kind) {}

  // Errors go to Errors.
  void SetUp() override;
  void TearDown() override;

  void WriteStrip(const std::vector<std::uint8_t>& Bytes) const {
    TestFolder.Write("pictures.bmp", Bytes);
  }
  // Opens the window on the folder's strip: shown, exposed and the active window (so that keys
  // reach it), what it shows copied from its first paint on. PaintFilter, when given, sees the
  // client area's events from before that paint.
  void Start(QObject* PaintFilter = nullptr);
  // Closes the window and forgets its game, for a test that starts another.
  void Close();

  QWidget* Client() const;
  double Ratio() const;
  // A left click in the middle of the cell, as a player's.
  void ClickCell(int Row, int Col);
  // A key pressed and released on the window, as the window system delivers it.
  void Press(Qt::Key Code, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);
  // The match delay's tick, fired as its timer fires it at the end of the period, then shown: no
  // test waits on the clock. Fails the test when no match delay is running.
  void EndMatchDelay();
  // The client area's device pixels as the window last showed them, checked against the screen's
  // own grab as far as that reaches.
  QImage OnScreen();

  TTestFolder TestFolder;
  std::unique_ptr<TForm1> Form;
  std::unique_ptr<TScreenCopy> Screen;
  std::vector<std::string> Errors;
};
