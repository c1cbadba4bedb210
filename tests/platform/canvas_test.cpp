// The canvas's pixel contract: rectangles, stretched copies and text, pixel by pixel.
#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QRect>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "support/pixel_lines.h"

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

// 11 points are 14.67 pixels at 96 dpi: a size that truncated instead of rounding would give 14.
TEST_F(CanvasTest, FontSizeInPointsIsRoundedToTheNearestPixel) {
  ListenForChanges();
  Canvas.Font().SetName(TextFont);
  Canvas.Font().SetSize(11);
  Canvas.TextOut(0, 0, "game over!");
  ASSERT_EQ(Heard.size(), 1u);
  EXPECT_EQ(Heard[0], TextBox(TextFont, 15, 0, 0, "game over!"));
  EXPECT_NE(Heard[0], TextBox(TextFont, 14, 0, 0, "game over!"));
}

// The ratios of the screens players use; a surface of each holds that many device pixels per
// logical pixel.
const double Ratios[] = {1, 1.25, 1.5, 1.75, 2, 3};

QImage DeviceSurface(int Width, int Height, double Ratio) {
  QImage surface(DeviceSide(Width, Ratio), DeviceSide(Height, Ratio), QImage::Format_RGB32);
  surface.setDevicePixelRatio(Ratio);
  surface.fill(Pixel(Grey));
  return surface;
}

// A line of pixels as letters: '.' grey, '#' black, 'w' white, '?' anything else.
std::string SurfaceLine(const QImage& Image, int Fixed, bool Horizontal) {
  return Line(Image, Fixed, Horizontal,
              {{Pixel(Grey), '.'}, {Pixel(clBlack), '#'}, {Pixel(clWhite), 'w'}});
}

// Cells of 7 logical pixels side by side, each a 6 x 9 rectangle with a black pen and a white
// brush, as cards sit on the board: every frame line must be the same number of device pixels
// wide, black, with white inside and the untouched gap outside, and every cell must start at its
// own device edge.
TEST(CanvasRatioTest, RectanglesTileInDevicePixelsWithFrameBandsOfOneWidth) {
  constexpr int Cells = 5;
  constexpr int Step = 7;
  for (const double ratio : Ratios) {
    SCOPED_TRACE("ratio " + std::to_string(ratio));
    QImage surface = DeviceSurface(Cells * Step, 10, ratio);
    TCanvas canvas(&surface);
    canvas.Brush().SetColor(clWhite);
    for (int k = 0; k < Cells; ++k) canvas.Rectangle(k * Step, 0, k * Step + Step - 1, 9);
    const int band = Band(ratio);
    std::string across(surface.width(), '.');
    for (int k = 0; k < Cells; ++k) {
      const int left = Edge(k * Step, ratio);
      const int right = Edge(k * Step + Step - 1, ratio);
      Paint(across, left, right, 'w');
      Paint(across, left, left + band, '#');
      Paint(across, right - band, right, '#');
    }
    EXPECT_EQ(SurfaceLine(surface, Edge(4, ratio), true), across);
    std::string down(surface.height(), '.');
    Paint(down, 0, Edge(9, ratio), 'w');
    Paint(down, 0, band, '#');
    Paint(down, Edge(9, ratio) - band, Edge(9, ratio), '#');
    EXPECT_EQ(SurfaceLine(surface, Edge(3, ratio), false), down);
  }
}

// The clip is mapped like any area: drawing stops at the clip's own device edges.
TEST(CanvasRatioTest, ClipEndsAtItsDeviceEdges) {
  for (const double ratio : Ratios) {
    SCOPED_TRACE("ratio " + std::to_string(ratio));
    QImage surface = DeviceSurface(20, 4, ratio);
    TCanvas canvas(&surface);
    canvas.SetClip(Rect(3, 0, 11, 4));
    canvas.Brush().SetColor(clBlack);
    canvas.Rectangle(0, 0, 20, 4);
    std::string across(surface.width(), '.');
    Paint(across, Edge(3, ratio), Edge(11, ratio), '#');
    EXPECT_EQ(SurfaceLine(surface, Edge(2, ratio), true), across);
  }
}

// Pictures lie side by side in a strip, so a smooth copy that sampled beyond its source
// rectangle would tint a picture's edge with its neighbour's colour.
TEST(CanvasRatioTest, PicturesKeepTheirOwnColoursToTheEdgeAndAreSharpAtWholeRatios) {
  TBitmap strip;
  strip.SetSize(12, 4);
  QImage& pixels = *strip.Canvas().Surface();
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 12; ++x) {
      // Red, then a black and white checker, then green.
      const TColor colour = x < 4 ? Red : x >= 8 ? Green : (x + y) % 2 ? clWhite : clBlack;
      pixels.setPixel(x, y, Pixel(colour));
    }
  }
  for (const double ratio : Ratios) {
    SCOPED_TRACE("ratio " + std::to_string(ratio));
    QImage surface = DeviceSurface(30, 10, ratio);
    TCanvas canvas(&surface);
    canvas.CopyRect(Rect(0, 0, 10, 10), strip.Canvas(), Rect(4, 0, 8, 4));
    canvas.CopyRect(Rect(10, 0, 17, 7), strip.Canvas(), Rect(8, 0, 12, 4));
    canvas.CopyRect(Rect(20, 0, 27, 7), strip.Canvas(), Rect(0, 0, 4, 4));
    const QRect checker(0, 0, Edge(10, ratio), Edge(10, ratio));
    const QRect green(Edge(10, ratio), 0, Edge(17, ratio) - Edge(10, ratio), Edge(7, ratio));
    const QRect red(Edge(20, ratio), 0, Edge(27, ratio) - Edge(20, ratio), Edge(7, ratio));
    bool blended = false;
    for (int y = 0; y < surface.height(); ++y) {
      for (int x = 0; x < surface.width(); ++x) {
        const QRgb pixel = surface.pixel(x, y);
        if (green.contains(x, y)) {
          ASSERT_EQ(pixel, Pixel(Green)) << "at (" << x << ", " << y << ")";
        } else if (red.contains(x, y)) {
          ASSERT_EQ(pixel, Pixel(Red)) << "at (" << x << ", " << y << ")";
        } else if (checker.contains(x, y)) {
          blended |= pixel != Pixel(clBlack) && pixel != Pixel(clWhite);
        } else {
          ASSERT_EQ(pixel, Pixel(Grey)) << "outside at (" << x << ", " << y << ")";
        }
      }
    }
    EXPECT_EQ(blended, ratio != std::floor(ratio)) << "smooth only at fractional ratios";
  }
}

// Text keeps its logical box at every ratio and is written in the font's own strokes at the
// device size: a text magnified from the logical size would be made of whole ratio x ratio
// blocks.
TEST(CanvasRatioTest, TextKeepsItsLogicalBoxAndIsDrawnAtTheDeviceResolution) {
  for (const double ratio : Ratios) {
    SCOPED_TRACE("ratio " + std::to_string(ratio));
    QImage surface = DeviceSurface(SurfaceWidth, SurfaceHeight, ratio);
    TCanvas canvas(&surface);
    std::vector<TRect> heard;
    canvas.SetOnChanged([&heard](const TRect& r) { heard.push_back(r); });
    canvas.Brush().SetColor(clWhite);
    WriteText(canvas);
    const QRect box = TextBox(TextFont, 16, TextX, TextY, Text);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(QRect(heard[0].Left, heard[0].Top, heard[0].Width(), heard[0].Height()), box);
    const QRect deviceBox = DeviceRect(box, ratio);
    int ink = 0;
    int inkRows = 0;
    for (int y = 0; y < surface.height(); ++y) {
      bool inkInRow = false;
      for (int x = 0; x < surface.width(); ++x) {
        const QRgb pixel = surface.pixel(x, y);
        if (!deviceBox.contains(x, y)) {
          ASSERT_EQ(pixel, Pixel(Grey)) << "outside the box at (" << x << ", " << y << ")";
        } else if (pixel == Pixel(Red)) {
          ++ink;
          inkInRow = true;
        } else {
          ASSERT_EQ(pixel, Pixel(clWhite)) << "inside the box at (" << x << ", " << y << ")";
        }
      }
      inkRows += inkInRow;
    }
    EXPECT_GT(ink, 0);
    // "Hi" stands 12 of the 16-pixel font's rows high at ratio 1.
    EXPECT_NEAR(inkRows, 12 * ratio, 1 + ratio / 2);
    if (ratio == 2) {
      bool finerThanABlock = false;
      for (int y = deviceBox.top(); y + 1 <= deviceBox.bottom(); y += 2) {
        for (int x = deviceBox.left(); x + 1 <= deviceBox.right(); x += 2) {
          const QRgb p = surface.pixel(x, y);
          finerThanABlock |= surface.pixel(x + 1, y) != p || surface.pixel(x, y + 1) != p ||
                             surface.pixel(x + 1, y + 1) != p;
        }
      }
      EXPECT_TRUE(finerThanABlock);
    }
  }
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
