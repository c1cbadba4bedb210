// Cells, the board and the banner as they land on the window's pixels, with 100-pixel cells.
#include "ui/drawing.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QRect>
#include <string>

#include "game/board.h"

namespace {

constexpr int Cell = 100;
constexpr int StripPictures = 21;

// The window's surface before drawing: a colour no drawing uses, so untouched pixels show.
const QRgb Untouched = qRgb(0x20, 0x90, 0x40);
const QRgb Black = qRgb(0, 0, 0);

QRgb ButtonFace() {
  return 0xFF000000 | ColorToRGB(clBtnFace);
}

// Strip pixel (x, y) is red 10 x its picture's number, green its column within the picture and
// blue its row, so every copied pixel tells where it came from.
QRgb StripPixel(int X, int Y) {
  return qRgb((X / Cell + 1) * 10, X % Cell, Y);
}

// The strip column that a 98-pixel cell's picture column Offset shows: the nearest of the
// picture's 100 columns. Offsets whose centre falls exactly between two columns are not used.
int NearestSourceOffset(int Offset) {
  return (2 * Offset + 1) * Cell / (2 * (Cell - 2));
}

int CountPixelsNot(const QImage& Image, const QRect& Area, QRgb Color) {
  int count = 0;
  for (int y = Area.top(); y <= Area.bottom(); ++y) {
    for (int x = Area.left(); x <= Area.right(); ++x) count += Image.pixel(x, y) != Color;
  }
  return count;
}

class DrawingTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetGameState();
    CellWidth = Cell;
    CellHeight = Cell;
    RowCount = 4;
    ColCount = 4;
    Strip.SetSize(StripPictures * Cell, Cell + 1);
    QImage& strip = *Strip.Canvas().Surface();
    for (int y = 0; y < strip.height(); ++y) {
      for (int x = 0; x < strip.width(); ++x) strip.setPixel(x, y, StripPixel(x, y));
    }
    Surface.fill(Untouched);
  }
  void TearDown() override { ResetGameState(); }

  // The black 99 x 98 outline of the cell whose slot starts at (X, Y).
  void ExpectBlackFrame(int X, int Y) {
    EXPECT_EQ(CountPixelsNot(Surface, QRect(X, Y, 99, 1), Black), 0) << "top";
    EXPECT_EQ(CountPixelsNot(Surface, QRect(X, Y + 97, 99, 1), Black), 0) << "bottom";
    EXPECT_EQ(CountPixelsNot(Surface, QRect(X, Y, 1, 98), Black), 0) << "left";
    EXPECT_EQ(CountPixelsNot(Surface, QRect(X + 98, Y, 1, 98), Black), 0) << "right";
  }

  // A cell never draws its slot's last column and last two rows.
  void ExpectSlotMarginUntouched(int X, int Y) {
    EXPECT_EQ(CountPixelsNot(Surface, QRect(X + 99, Y, 1, 100), Untouched), 0) << "last column";
    EXPECT_EQ(CountPixelsNot(Surface, QRect(X, Y + 98, 100, 2), Untouched), 0) << "last rows";
  }

  QImage Surface{500, 500, QImage::Format_RGB32};
  TCanvas Canvas{&Surface};
  TBitmap Strip;
};

TEST_F(DrawingTest, FaceDownCellIsABlackFrameFilledWithTheBackground) {
  Board(1, 1) = 3;
  DrawCell(Canvas, Strip, 1, 1);
  EXPECT_EQ(Surface.pixel(0, 0), Black);
  EXPECT_EQ(Surface.pixel(98, 0), Black);
  EXPECT_EQ(Surface.pixel(0, 97), Black);
  EXPECT_EQ(Surface.pixel(98, 97), Black);
  ExpectBlackFrame(0, 0);
  EXPECT_EQ(CountPixelsNot(Surface, QRect(1, 1, 97, 96), ButtonFace()), 0);
  ExpectSlotMarginUntouched(0, 0);
  EXPECT_EQ(CountPixelsNot(Surface, QRect(100, 0, 400, 500), Untouched), 0);
  EXPECT_EQ(CountPixelsNot(Surface, QRect(0, 100, 100, 400), Untouched), 0);
}

TEST_F(DrawingTest, FaceUpCellShowsItsPictureShrunkToTheCellUnderABlackFrame) {
  Board(2, 3) = 105;
  DrawCell(Canvas, Strip, 2, 3);
  const int x = 200;
  const int y = 100;
  ExpectBlackFrame(x, y);
  EXPECT_EQ(Surface.pixel(298, 197), Black);
  ExpectSlotMarginUntouched(x, y);
  // Inside the frame every pixel comes from picture 5, strip columns 400 to 499.
  for (int py = y + 1; py < y + 97; ++py) {
    for (int px = x + 1; px < x + 98; ++px) ASSERT_EQ(qRed(Surface.pixel(px, py)), 50);
  }
  for (int dy : {1, 10, 23, 50, 77, 96}) {
    for (int dx : {1, 2, 30, 49, 60, 95, 97}) {
      SCOPED_TRACE("picture offset (" + std::to_string(dx) + ", " + std::to_string(dy) + ")");
      EXPECT_EQ(Surface.pixel(x + dx, y + dy),
                StripPixel(400 + NearestSourceOffset(dx), NearestSourceOffset(dy)));
    }
  }
}

TEST_F(DrawingTest, FoundCellLeavesNoFrame) {
  Board(1, 2) = 4;
  DrawCell(Canvas, Strip, 1, 2);
  Board(1, 2) = 204;
  DrawCell(Canvas, Strip, 1, 2);
  EXPECT_EQ(CountPixelsNot(Surface, QRect(100, 0, 99, 98), ButtonFace()), 0);
  ExpectSlotMarginUntouched(100, 0);
}

// The banner's background, and the fill of later cells, rely on this brush.
TEST_F(DrawingTest, EveryCellLeavesTheBrushSolidInTheBackgroundColour) {
  for (CellValue value : {3, 103, 203}) {
    SCOPED_TRACE("cell value " + std::to_string(value));
    Canvas.Brush().SetColor(clWhite);
    Canvas.Brush().SetStyle(bsClear);
    Board(1, 1) = value;
    DrawCell(Canvas, Strip, 1, 1);
    EXPECT_EQ(Canvas.Brush().Style(), bsSolid);
    EXPECT_EQ(Canvas.Brush().Color(), clBtnFace);
  }
}

// A picture number past the strip's end must not pass for a card's back.
TEST_F(DrawingTest, PictureBeyondTheStripShowsBlack) {
  Board(1, 1) = FaceUp + StripPictures + 1;
  DrawCell(Canvas, Strip, 1, 1);
  EXPECT_EQ(CountPixelsNot(Surface, QRect(0, 0, 99, 98), Black), 0);
  ExpectSlotMarginUntouched(0, 0);
}

TEST_F(DrawingTest, PictureHalfBeyondTheStripShowsBlackWhereTheStripEnds) {
  Strip.SetSize(StripPictures * Cell - Cell / 2, Cell + 1);
  QImage& strip = *Strip.Canvas().Surface();
  for (int y = 0; y < strip.height(); ++y) {
    for (int x = 0; x < strip.width(); ++x) strip.setPixel(x, y, StripPixel(x, y));
  }
  Board(1, 1) = FaceUp + StripPictures;
  DrawCell(Canvas, Strip, 1, 1);
  EXPECT_EQ(Surface.pixel(10, 50),
            StripPixel(2000 + NearestSourceOffset(10), NearestSourceOffset(50)));
  EXPECT_EQ(CountPixelsNot(Surface, QRect(49, 1, 49, 96), Black), 0);
}

TEST_F(DrawingTest, BoardDrawsEveryCellInPlayAndNothingOutside) {
  RowCount = 4;
  ColCount = 3;
  for (int row = 1; row <= MaxRows; ++row) {
    for (int col = 1; col <= MaxCols; ++col) Board(row, col) = 1;
  }
  Board(4, 3) = 101;
  DrawBoard(Canvas, Strip);
  for (int row = 1; row <= RowCount; ++row) {
    for (int col = 1; col <= ColCount; ++col) {
      SCOPED_TRACE("cell " + std::to_string(row) + ", " + std::to_string(col));
      const int x = (col - 1) * Cell;
      const int y = (row - 1) * Cell;
      ExpectBlackFrame(x, y);
      ExpectSlotMarginUntouched(x, y);
      const QRgb inside = row == 4 && col == 3
                              ? StripPixel(NearestSourceOffset(50), NearestSourceOffset(50))
                              : ButtonFace();
      EXPECT_EQ(Surface.pixel(x + 50, y + 50), inside);
    }
  }
  EXPECT_EQ(CountPixelsNot(Surface, QRect(300, 0, 200, 500), Untouched), 0);
  EXPECT_EQ(CountPixelsNot(Surface, QRect(0, 400, 300, 100), Untouched), 0);
}

// The mark over a face-down card: a black ring two pixels wide just inside the frame and a white
// one inside that, nothing else touched; the pen and brush the cell left stay, since the new-game
// fill uses them.
TEST_F(DrawingTest, TheMarkIsTwoRingsInsideTheFrameAndKeepsThePenAndBrush) {
  const QRgb White = qRgb(0xFF, 0xFF, 0xFF);
  Board(2, 2) = 3;
  DrawCell(Canvas, Strip, 2, 2);
  const QImage before = Surface.copy();
  Canvas.Pen().SetColor(clBtnFace);
  DrawMark(Canvas, 2, 2);
  const int x = 100, y = 100;
  const QRect black(x + 1, y + 1, 97, 96), white(x + 3, y + 3, 93, 92),
      inside(x + 5, y + 5, 89, 88);
  for (int py = 0; py < Surface.height(); ++py) {
    for (int px = 0; px < Surface.width(); ++px) {
      const QRgb expected = inside.contains(px, py) || !black.contains(px, py)
                                ? before.pixel(px, py)
                            : white.contains(px, py) ? White
                                                     : Black;
      ASSERT_EQ(Surface.pixel(px, py), expected) << "at (" << px << ", " << py << ")";
    }
  }
  EXPECT_EQ(Canvas.Pen().Color(), clBtnFace);
  EXPECT_EQ(Canvas.Brush().Style(), bsSolid);
  EXPECT_EQ(Canvas.Brush().Color(), clBtnFace);
}

// The box TextOut fills for Text in "times new roman" of PixelSize pixels, at (X, Y).
QRect BannerTextBox(int PixelSize, int X, int Y, const char* Text) {
  QFont font("times new roman");
  font.setPixelSize(PixelSize);
  font.setStyleStrategy(QFont::NoAntialias);
  const QFontMetrics metrics(font);
  return QRect(X, Y, metrics.horizontalAdvance(Text), metrics.ascent() + metrics.descent());
}

// The banner sets no brush: it writes on the one the last cell left, solid button face.
TEST_F(DrawingTest, BannerWritesBlackTextOnTheBackgroundColourAndKeepsItsFont) {
  Board(1, 1) = 101;
  DrawCell(Canvas, Strip, 1, 1);
  Surface.fill(Untouched);
  DrawBanner(Canvas);
  // 36 and 10 points at the offscreen screen's 96 dots per inch.
  const QRect gameOver = BannerTextBox(48, 70, 160, "game over!");
  const QRect copyright = BannerTextBox(13, 120, 210, "(c)");
  int ink = 0;
  for (int y = 0; y < Surface.height(); ++y) {
    for (int x = 0; x < Surface.width(); ++x) {
      const QRgb pixel = Surface.pixel(x, y);
      if (!gameOver.contains(x, y) && !copyright.contains(x, y)) {
        ASSERT_EQ(pixel, Untouched) << "outside the text at (" << x << ", " << y << ")";
      } else if (pixel == Black) {
        ++ink;
      } else {
        ASSERT_EQ(pixel, ButtonFace()) << "inside the text at (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_GT(ink, 0);
  EXPECT_EQ(Surface.pixel(70, 160), ButtonFace());
  // "(c)" reaches below the box of the line above it, so its ink shows there.
  const QRect copyrightBelowGameOver(copyright.left(), gameOver.bottom() + 1, copyright.width(),
                                     copyright.bottom() - gameOver.bottom());
  EXPECT_GT(CountPixelsNot(Surface, copyrightBelowGameOver, ButtonFace()), 0);
  EXPECT_EQ(Canvas.Font().Name(), "times new roman");
  EXPECT_EQ(Canvas.Font().Size(), 10);
  EXPECT_EQ(Canvas.Font().Color(), clBlack);
}

}  // namespace
