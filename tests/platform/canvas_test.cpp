// The canvas's pixel contract: rectangles, stretched copies and text, pixel by pixel.
#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QRect>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace {

// Every test surface starts grey, a colour no drawing here uses.
constexpr TColor Grey = 0x808080;
constexpr TColor Red = 0x0000FF;
constexpr TColor Green = 0x00FF00;
constexpr TColor Blue = 0xFF0000;

// Letters for colours in the pictures below.
const std::map<char, TColor> Palette = {
    {'.', Grey},     {'#', clBlack},  {'w', clWhite},   {'r', Red},      {'g', Green},
    {'b', Blue},     {'c', 0xFFFF00}, {'m', 0xFF00FF},  {'y', 0x00FFFF}, {'o', 0x0080FF},
    {'p', 0x800080}, {'k', 0xC0C0FF}, {'f', clBtnFace},
};

// The source of every copy, 3 x 3 pixels. It has no black, so black in a copy can only come
// from outside the source.
const std::vector<std::string> SourcePicture = {
    "rgb",
    "cmy",
    "opk",
};

QRgb Pixel(TColor Color) {
  return 0xFF000000 | ColorToRGB(Color);
}

constexpr int SurfaceWidth = 48;
constexpr int SurfaceHeight = 24;

using Check = std::function<void(const QImage& Surface)>;

// The surface shows Picture at its top-left and grey everywhere else.
Check Shows(std::vector<std::string> Picture) {
  return [Picture](const QImage& Surface) {
    for (int y = 0; y < Surface.height(); ++y) {
      for (int x = 0; x < Surface.width(); ++x) {
        const bool inPicture =
            y < static_cast<int>(Picture.size()) && x < static_cast<int>(Picture[y].size());
        const char expected = inPicture ? Picture[y][x] : '.';
        ASSERT_EQ(Surface.pixel(x, y), Pixel(Palette.at(expected)))
            << "at (" << x << ", " << y << "), expected '" << expected << "'";
      }
    }
  };
}

// The box TextOut must fill: as wide as the text advances, as high as ascent plus descent.
QRect TextBox(const std::string& Family, int PixelSize, int X, int Y, const std::string& Text) {
  QFont font(QString::fromStdString(Family));
  font.setPixelSize(PixelSize);
  font.setStyleStrategy(QFont::NoAntialias);
  const QFontMetrics metrics(font);
  return QRect(X, Y, metrics.horizontalAdvance(QString::fromStdString(Text)),
               metrics.ascent() + metrics.descent());
}

// The text "Hi" in 12-point (16-pixel) Liberation Sans, red, written at (5, 3).
constexpr int TextX = 5;
constexpr int TextY = 3;
const char* const TextFont = "Liberation Sans";
const char* const Text = "Hi";

void WriteText(TCanvas& Canvas) {
  Canvas.Font().SetName(TextFont);
  Canvas.Font().SetSize(12);
  Canvas.Font().SetColor(Red);
  Canvas.TextOut(TextX, TextY, Text);
}

// Inside the text box every pixel is the text's colour or Behind, and both occur; outside it
// the surface is untouched.
Check ShowsTextOn(TColor Behind) {
  return [Behind](const QImage& Surface) {
    const QRect box = TextBox(TextFont, 16, TextX, TextY, Text);
    ASSERT_GT(box.width(), 0);
    int ink = 0;
    int background = 0;
    for (int y = 0; y < Surface.height(); ++y) {
      for (int x = 0; x < Surface.width(); ++x) {
        const QRgb pixel = Surface.pixel(x, y);
        if (!box.contains(x, y)) {
          ASSERT_EQ(pixel, Pixel(Grey)) << "outside the box at (" << x << ", " << y << ")";
        } else if (pixel == Pixel(Red)) {
          ++ink;
        } else {
          ASSERT_EQ(pixel, Pixel(Behind)) << "inside the box at (" << x << ", " << y << ")";
          ++background;
        }
      }
    }
    EXPECT_GT(ink, 0);
    EXPECT_GT(background, ink);
  };
}

struct PixelCase {
  const char* Name;
  std::function<void(TCanvas& Canvas, TCanvas& Source)> Draw;
  Check Expect;
};

const PixelCase PixelCases[] = {
    {"rectangle with a solid brush fills inside the outline",
     [](TCanvas& c, TCanvas&) {
       c.Brush().SetColor(clWhite);
       c.Rectangle(1, 1, 6, 5);
     },
     Shows({
         "........",
         ".#####..",
         ".#www#..",
         ".#www#..",
         ".#####..",
     })},
    {"rectangle with a clear brush draws only the outline in the pen's colour",
     [](TCanvas& c, TCanvas&) {
       c.Pen().SetColor(Red);
       c.Brush().SetStyle(bsClear);
       c.Rectangle(1, 1, 6, 5);
     },
     Shows({
         "........",
         ".rrrrr..",
         ".r...r..",
         ".r...r..",
         ".rrrrr..",
     })},
    {"setting the colour of a clear brush makes it solid",
     [](TCanvas& c, TCanvas&) {
       c.Brush().SetStyle(bsClear);
       c.Brush().SetColor(Blue);
       c.Rectangle(0, 0, 4, 4);
     },
     Shows({
         "####",
         "#bb#",
         "#bb#",
         "####",
     })},
    {"pen and brush persist from one rectangle to the next",
     [](TCanvas& c, TCanvas&) {
       c.Pen().SetColor(Green);
       c.Brush().SetColor(Blue);
       c.Rectangle(0, 0, 3, 3);
       c.Rectangle(4, 0, 7, 3);
     },
     Shows({
         "ggg.ggg",
         "gbg.gbg",
         "ggg.ggg",
     })},
    {"rectangle one pixel wide or high is all outline",
     [](TCanvas& c, TCanvas&) {
       c.Brush().SetColor(clWhite);
       c.Rectangle(1, 0, 2, 3);
       c.Rectangle(3, 1, 7, 2);
     },
     Shows({
         ".#.....",
         ".#.####",
         ".#.....",
     })},
    {"rectangle two pixels wide has no inside",
     [](TCanvas& c, TCanvas&) {
       c.Brush().SetColor(clWhite);
       c.Rectangle(1, 1, 3, 4);
     },
     Shows({
         "...",
         ".##",
         ".##",
         ".##",
     })},
    {"empty or reversed rectangles draw nothing",
     [](TCanvas& c, TCanvas&) {
       c.Brush().SetColor(clWhite);
       c.Rectangle(2, 2, 2, 6);
       c.Rectangle(5, 2, 3, 6);
       c.Rectangle(2, 4, 6, 4);
       c.Rectangle(2, 6, 6, 1);
     },
     Shows({})},
    {"rectangle partly off the surface is cut at its edge",
     [](TCanvas& c, TCanvas&) {
       c.Brush().SetColor(clWhite);
       c.Rectangle(-2, -2, 3, 3);
       c.Rectangle(SurfaceWidth - 2, 0, SurfaceWidth + 5, 3);
     },
     Shows({
         "ww#" + std::string(43, '.') + "##",
         "ww#" + std::string(43, '.') + "#w",
         "###" + std::string(43, '.') + "##",
     })},
    {"clip limits drawing until it is cleared",
     [](TCanvas& c, TCanvas&) {
       c.Brush().SetColor(clWhite);
       c.SetClip(Rect(0, 0, 3, 6));
       c.Rectangle(1, 1, 6, 5);
       c.ClearClip();
       c.Rectangle(7, 1, 9, 3);
     },
     Shows({
         ".........",
         ".##....##",
         ".#w....##",
         ".#w......",
         ".##......",
     })},
    {"copy of the same size",
     [](TCanvas& c, TCanvas& s) { c.CopyRect(Rect(1, 1, 4, 4), s, Rect(0, 0, 3, 3)); },
     Shows({
         "....",
         ".rgb",
         ".cmy",
         ".opk",
     })},
    {"copy of a part",
     [](TCanvas& c, TCanvas& s) { c.CopyRect(Rect(0, 0, 2, 1), s, Rect(1, 1, 3, 2)); },
     Shows({
         "my",
     })},
    {"copy stretched to twice the size repeats each pixel",
     [](TCanvas& c, TCanvas& s) { c.CopyRect(Rect(0, 0, 6, 6), s, Rect(0, 0, 3, 3)); },
     Shows({
         "rrggbb",
         "rrggbb",
         "ccmmyy",
         "ccmmyy",
         "ooppkk",
         "ooppkk",
     })},
    {"copy shrunk to a third takes the middle pixel",
     [](TCanvas& c, TCanvas& s) {
       c.CopyRect(Rect(0, 0, 1, 1), s, Rect(0, 0, 3, 3));
       c.CopyRect(Rect(2, 0, 3, 3), s, Rect(0, 0, 3, 3));
     },
     Shows({
         "m.g",
         "..m",
         "..p",
     })},
    {"copy stretched one way and shrunk the other",
     [](TCanvas& c, TCanvas& s) { c.CopyRect(Rect(0, 0, 6, 1), s, Rect(0, 0, 3, 3)); },
     Shows({
         "ccmmyy",
     })},
    {"source partly beyond the bitmap copies black there",
     [](TCanvas& c, TCanvas& s) { c.CopyRect(Rect(0, 0, 4, 2), s, Rect(1, 2, 5, 4)); },
     Shows({
         "pk##",
         "####",
     })},
    {"source before the bitmap's top-left copies black there",
     [](TCanvas& c, TCanvas& s) { c.CopyRect(Rect(0, 0, 3, 2), s, Rect(-1, -1, 2, 1)); },
     Shows({
         "###",
         "#rg",
     })},
    {"source wholly beyond the bitmap copies black, stretched",
     [](TCanvas& c, TCanvas& s) { c.CopyRect(Rect(1, 0, 5, 2), s, Rect(3, 0, 5, 1)); },
     Shows({
         ".####",
         ".####",
     })},
    {"source canvas without a picture copies black",
     [](TCanvas& c, TCanvas&) {
       const TCanvas empty;
       c.CopyRect(Rect(0, 0, 2, 1), empty, Rect(0, 0, 2, 1));
     },
     Shows({
         "##",
     })},
    {"copy within one surface reads what was there before the copy",
     [](TCanvas& c, TCanvas&) {
       c.Brush().SetColor(clWhite);
       c.Rectangle(0, 0, 3, 3);
       c.CopyRect(Rect(1, 1, 4, 4), c, Rect(0, 0, 3, 3));
     },
     Shows({
         "###.",
         "####",
         "##w#",
         ".###",
     })},
    {"copy is clipped, and pen and brush play no part in it",
     [](TCanvas& c, TCanvas& s) {
       c.Brush().SetStyle(bsClear);
       c.Pen().SetColor(clWhite);
       c.SetClip(Rect(0, 0, 2, 2));
       c.CopyRect(Rect(0, 0, 3, 3), s, Rect(0, 0, 3, 3));
     },
     Shows({
         "rg",
         "cm",
     })},
    {"text with a solid brush fills its box with the brush colour first",
     [](TCanvas& c, TCanvas&) {
       c.Brush().SetColor(clWhite);
       WriteText(c);
     },
     ShowsTextOn(clWhite)},
    {"text with a clear brush leaves the background",
     [](TCanvas& c, TCanvas&) {
       c.Brush().SetStyle(bsClear);
       WriteText(c);
     },
     ShowsTextOn(Grey)},
};

class CanvasTest : public testing::Test {
 protected:
  void SetUp() override {
    Surface.fill(Pixel(Grey));
    SourceBitmap.SetSize(3, 3);
    QImage& source = *SourceBitmap.Canvas().Surface();
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) source.setPixel(x, y, Pixel(Palette.at(SourcePicture[y][x])));
    }
  }

  // Collects every rectangle the canvas reports changed in Heard.
  void ListenForChanges() {
    Canvas.SetOnChanged(
        [this](const TRect& r) { Heard.emplace_back(r.Left, r.Top, r.Width(), r.Height()); });
  }

  QImage Surface{SurfaceWidth, SurfaceHeight, QImage::Format_RGB32};
  TCanvas Canvas{&Surface};
  TBitmap SourceBitmap;
  std::vector<QRect> Heard;
};

TEST_F(CanvasTest, EachDrawingSetsExactlyThePixelsItsContractNames) {
  for (const PixelCase& row : PixelCases) {
    SCOPED_TRACE(row.Name);
    Surface.fill(Pixel(Grey));
    TCanvas canvas(&Surface);
    row.Draw(canvas, SourceBitmap.Canvas());
    row.Expect(Surface);
  }
}

TEST_F(CanvasTest, ANewCanvasHasABlackPenAndASolidBrushInTheButtonFaceColour) {
  Canvas.Rectangle(0, 0, 3, 3);
  Shows({
      "###",
      "#f#",
      "###",
  })(Surface);
}

TEST_F(CanvasTest, ListenerHearsTheRectangleEachDrawingChanged) {
  ListenForChanges();
  Canvas.Rectangle(1, 2, 5, 7);
  Canvas.CopyRect(Rect(3, 4, 9, 6), SourceBitmap.Canvas(), Rect(0, 0, 3, 3));
  WriteText(Canvas);
  const std::vector<QRect> expected = {QRect(1, 2, 4, 5), QRect(3, 4, 6, 2),
                                       TextBox(TextFont, 16, TextX, TextY, Text)};
  EXPECT_EQ(Heard, expected);
}

// A canvas that forgot its font after each call would write the second text in the default
// font, in a box of another size.
TEST_F(CanvasTest, FontPersistsFromOneTextToTheNext) {
  ListenForChanges();
  WriteText(Canvas);
  Canvas.TextOut(TextX, TextY, Text);
  ASSERT_EQ(Heard.size(), 2u);
  EXPECT_EQ(Heard[1], Heard[0]);
}

TEST_F(CanvasTest, FontSizeInPointsBecomesPixelsAtTheScreensResolution) {
  ListenForChanges();
  Canvas.Font().SetName("times new roman");
  Canvas.Font().SetSize(36);
  Canvas.TextOut(0, 0, "game over!");
  ASSERT_EQ(Heard.size(), 1u);
  // 36 points at the offscreen screen's 96 dots per inch.
  EXPECT_EQ(Heard[0], TextBox("times new roman", 48, 0, 0, "game over!"));
}

TEST(CanvasWithoutSurfaceTest, DrawsNothingAndReportsNoChange) {
  TCanvas canvas;
  TBitmap source;
  source.SetSize(2, 2);
  int changes = 0;
  canvas.SetOnChanged([&changes](const TRect&) { ++changes; });
  canvas.Rectangle(0, 0, 5, 5);
  canvas.CopyRect(Rect(0, 0, 2, 2), source.Canvas(), Rect(0, 0, 2, 2));
  canvas.TextOut(0, 0, "x");
  EXPECT_EQ(changes, 0);
}

}  // namespace
