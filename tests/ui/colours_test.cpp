// The board on the desktops' colour schemes, on Qt's offscreen platform with the scheme's palette
// set on the application: frames, the banner and the keyboard mark stand out from the button face
// by the contrast the Web Content Accessibility Guidelines ask (measured on the window's pixels),
// the default palette keeps black, and a palette changed under a running game repaints the board.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QPalette>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/board.h"
#include "platform/application.h"
#include "support/active_window.h"
#include "support/bmp_files.h"
#include "support/screen_copy.h"
#include "support/test_folder.h"
#include "ui/main_window.h"

namespace {

constexpr int Cell = 100;
constexpr int Pictures = 8;  // a board of 4 x 4

// Picture k of the test strip is one flat colour: light, mid and dark ones among them.
QRgb PictureColour(int Picture) {
  static const QRgb Colours[Pictures] = {0xFFFFFFFF, 0xFF000000, 0xFF808080, 0xFFFFFF00,
                                         0xFF0000C0, 0xFF40A040, 0xFFC04040, 0xFFB0B0B0};
  return Colours[Picture - 1];
}

double Contrast(QRgb A, QRgb B) {
  return ContrastRatio(A & 0xFFFFFF, B & 0xFFFFFF);
}

std::string Hex(QRgb Colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", Colour & 0xFFFFFF);
  return text;
}

// A desktop's colour scheme, as far as the board reads it, and what the board must draw on it.
struct Scheme {
  const char* Name;
  QRgb Face;        // the button face: the window's background
  QRgb ButtonText;  // the text on buttons
  QRgb Lines;       // the frames' colour the board must take
  QRgb Text;        // the banner's
};

const Scheme DefaultScheme{"the default light palette", 0, 0, 0xFF000000, 0xFF000000};

const std::vector<Scheme> Schemes = {
    DefaultScheme,
    // qt6ct's "darker": black on its button face is 2.1:1.
    {"a dark scheme", 0xFF424245, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {"a high-contrast scheme", 0xFF000000, 0xFFFFFF00, 0xFFFFFF00, 0xFFFFFF00},
    // Black is 3.04:1 on it: enough for a line, not for text.
    {"a mid-grey face", 0xFF5A5A5A, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF},
    // The buttons' text as dark as their face: white is what stands out.
    {"a scheme whose button text is unreadable", 0xFF303030, 0xFF383838, 0xFFFFFFFF, 0xFFFFFFFF},
};

class ColoursTest : public testing::Test {
 protected:
  void SetUp() override {
    Application.SetOnException([this](const std::string& Message) { Errors.push_back(Message); });
    Saved = QApplication::palette();
    const std::vector<std::uint8_t> bytes =
        WriteBmp(Painted24(Pictures * Cell, Cell + 1,
                           [](int X, int) { return PictureColour(X / Cell + 1) & 0xFFFFFF; }));
    TestFolder.Write("pictures.bmp", bytes);
  }

  void TearDown() override {
    Screen.reset();
    Form.reset();
    QApplication::setPalette(Saved);
    Application.SetOnException(nullptr);
    ResetGameState();
  }

  // The application's palette for Scheme: the default one, or one made from its button face.
  void SetScheme(const Scheme& S) {
    if (S.Face == 0) {
      QApplication::setPalette(Saved);
    } else {
      QPalette palette{QColor::fromRgb(S.Face)};
      palette.setColor(QPalette::ButtonText, QColor::fromRgb(S.ButtonText));
      QApplication::setPalette(palette);
    }
    QApplication::processEvents();
  }

  void Start() {
    Form = std::make_unique<TForm1>();
    Screen = std::make_unique<TScreenCopy>(*Form->Handle()->centralWidget());
    Form->Show();
    ASSERT_TRUE(ExposedAndActive(*Form->Handle()));
    ASSERT_TRUE(Errors.empty());
  }

  QImage OnScreen() {
    QApplication::processEvents();
    return Screen->Shown();
  }

  void Press(Qt::Key Key) {
    QTest::keyClick(Form->Handle()->windowHandle(), Key);
    QApplication::processEvents();
  }

  void Click(TCellPos Cell) {
    Form->FormMouseDown(mbLeft, 0, (Cell.Col - 1) * CellWidth + 50,
                        (Cell.Row - 1) * CellHeight + 50);
    QApplication::processEvents();
  }

  // Every pair found, each by two presses and the match timer's tick.
  void PlayToTheEnd() {
    for (int picture = 1; picture <= Pictures; ++picture) {
      for (int row = 1; row <= RowCount; ++row)
        for (int col = 1; col <= ColCount; ++col)
          if (Board(row, col) == picture) Click({row, col});
      Form->Timer1Timer();
    }
    ASSERT_EQ(PairsFound, Pictures);
  }

  // The colours of the pixels in Area (logical pixels at ratio 1) that are not Background.
  static std::vector<QRgb> InkIn(const QImage& Image, const QRect& Area, QRgb Background) {
    std::vector<QRgb> ink;
    for (int y = Area.top(); y <= Area.bottom(); ++y)
      for (int x = Area.left(); x <= Area.right(); ++x)
        if (Image.pixel(x, y) != Background) ink.push_back(Image.pixel(x, y));
    return ink;
  }

  TTestFolder TestFolder{"colours"};
  std::unique_ptr<TForm1> Form;
  std::unique_ptr<TScreenCopy> Screen;
  std::vector<std::string> Errors;
  QPalette Saved;
};

TEST(ContrastRatio, IsTheGuidelinesMeasureWhicheverColourComesFirst) {
  struct Case {
    std::uint32_t A, B;
    double Ratio;
  };
  const Case cases[] = {
      {0x000000, 0xFFFFFF, 21},   {0xFFFFFF, 0x000000, 21},   {0x424245, 0x424245, 1},
      {0x424245, 0x000000, 2.10}, {0x777777, 0xFFFFFF, 4.48}, {0xEFEFEF, 0x000000, 18.26},
      {0x308CC6, 0xEFEFEF, 3.21}, {0xFF0000, 0x000000, 5.25},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ContrastRatio(c.A, c.B), c.Ratio, 0.01) << std::hex << c.A << " and " << c.B;
  }
}

// On every scheme the frames, the mark on a card's back and on pictures light and dark, and the
// banner, measured on the window's pixels; black stays black where it is readable.
TEST_F(ColoursTest, OnEverySchemeFramesTheMarkAndTheBannerStandOutFromTheButtonFace) {
  for (const Scheme& scheme : Schemes) {
    SCOPED_TRACE(scheme.Name);
    SetScheme(scheme);
    Start();
    ASSERT_EQ(RowCount, 4);
    const QRgb face = 0xFF000000 | ColorToRGB(clBtnFace);
    const QImage board = OnScreen();
    EXPECT_EQ(board.pixel(Cell - 1, 50), face) << "the window's background";
    const QRgb frame = board.pixel(0, 50);
    EXPECT_EQ(Hex(frame), Hex(scheme.Lines));
    EXPECT_GE(Contrast(frame, face), 3) << "a frame " << Hex(frame) << " on " << Hex(face);
    EXPECT_EQ(board.pixel(50, 50), face) << "a card's back";

    // The mark on a card's back: its outer ring against the face, its inner one against the outer.
    Press(Qt::Key_Right);
    const QImage marked = OnScreen();
    const QRgb outer = marked.pixel(1, 50), inner = marked.pixel(3, 50);
    EXPECT_EQ(marked.pixel(2, 50), outer);
    EXPECT_EQ(marked.pixel(4, 50), inner);
    EXPECT_GE(Contrast(outer, face), 3) << "the mark " << Hex(outer) << " on " << Hex(face);
    EXPECT_GE(Contrast(outer, inner), 9) << Hex(outer) << " beside " << Hex(inner);

    // On every picture, one of its two rings stands out from the picture by 3:1.
    for (int picture = 1; picture <= Pictures; ++picture) {
      const QRgb colour = PictureColour(picture);
      EXPECT_GE(std::max(Contrast(outer, colour), Contrast(inner, colour)), 3)
          << "the mark on picture " << Hex(colour);
    }
    Press(Qt::Key_Space);
    const QImage turned = OnScreen();
    EXPECT_EQ(turned.pixel(1, 50), outer) << "the mark on a picture";
    EXPECT_EQ(turned.pixel(3, 50), inner) << "the mark on a picture";
    EXPECT_EQ(turned.pixel(50, 50), PictureColour(Board(1, 1) - FaceUp)) << "the picture";
    Form->N11Click();

    PlayToTheEnd();
    const std::vector<QRgb> banner = InkIn(OnScreen(), QRect(70, 160, 250, 70), face);
    ASSERT_FALSE(banner.empty()) << "no banner";
    for (QRgb ink : banner) {
      ASSERT_EQ(Hex(ink), Hex(scheme.Text)) << "the banner";
      ASSERT_GE(Contrast(ink, face), 4.5) << "the banner " << Hex(ink) << " on " << Hex(face);
    }
    Screen.reset();
    Form.reset();
    ResetGameState();
  }
}

// A desktop switching to dark under a running game, and back: the board is drawn again in the
// new colours at once, and the way back gives exactly the pixels it had.
TEST_F(ColoursTest, APaletteChangeUnderARunningGameRepaintsTheBoardInTheNewColours) {
  const Scheme& dark = Schemes[1];
  Start();
  Click({1, 1});
  const QImage light = OnScreen();
  ASSERT_EQ(light.pixel(0, 50), qRgb(0, 0, 0));

  SetScheme(dark);
  const QImage darkBoard = OnScreen();
  EXPECT_EQ(Hex(darkBoard.pixel(Cell - 1, 50)), Hex(dark.Face)) << "the background";
  EXPECT_EQ(Hex(darkBoard.pixel(0, 50)), Hex(dark.Lines)) << "the open card's frame";
  EXPECT_EQ(Hex(darkBoard.pixel(Cell, 50)), Hex(dark.Lines)) << "a card's back's frame";
  EXPECT_EQ(Hex(darkBoard.pixel(Cell + 50, 50)), Hex(dark.Face)) << "a card's back";
  EXPECT_EQ(darkBoard.pixel(50, 50), PictureColour(Board(1, 1) - FaceUp)) << "the picture";

  SetScheme(DefaultScheme);
  EXPECT_EQ(OnScreen(), light);
}

}  // namespace
