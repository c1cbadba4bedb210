// Draws cells, the board and the end-of-game banner from the game state.
#include "ui/drawing.h"

#include <initializer_list>

#include "game/board.h"

TBoardInk BoardInk;

namespace {

// The window's background: found cells vanish into it, and fills and text backgrounds use it.
constexpr TColor Background = clBtnFace;

const char* const BannerFont = "times new roman";
constexpr int BannerSize = 36;  // points
constexpr int CopyrightSize = 10;

// Where picture number Picture lies in the strip.
TRect PictureSource(int Picture) {
  const int left = (Picture - 1) * CellWidth;
  return Rect(left, 0, left + CellWidth, CellHeight);
}

// Contrast the guidelines ask of text, and of lines and marks.
constexpr double TextContrast = 4.5;
constexpr double LineContrast = 3;

// Black when it is readable on the background by Contrast; else the buttons' text colour, else
// white. Black or white always is: one of them stands 4.58:1 or more from any colour.
TColor ReadableInk(double Contrast) {
  const std::uint32_t background = ColorToRGB(Background);
  for (TColor ink : {clBlack, clBtnText, clWhite}) {
    if (ContrastRatio(ColorToRGB(ink), background) >= Contrast) return ink;
  }
  return clWhite;
}

// Of black and white, the one further from Ink.
TColor Opposite(TColor Ink) {
  const std::uint32_t ink = ColorToRGB(Ink);
  return ContrastRatio(ink, ColorToRGB(clWhite)) >= ContrastRatio(ink, ColorToRGB(clBlack))
             ? clWhite
             : clBlack;
}

// Fills Area wholly with Color: pen and brush alike.
void Fill(TCanvas& Canvas, const TRect& Area, TColor Color) {
  Canvas.Pen().SetColor(Color);
  Canvas.Brush().SetColor(Color);
  Canvas.Rectangle(Area.Left, Area.Top, Area.Right, Area.Bottom);
}

// The band Width pixels wide just inside the edge of Outer, filled with Color as four strips:
// areas, not pen lines, so that two rings side by side tile the device pixels at any ratio.
void Ring(TCanvas& Canvas, const TRect& Outer, int Width, TColor Color) {
  const TRect inner =
      Rect(Outer.Left + Width, Outer.Top + Width, Outer.Right - Width, Outer.Bottom - Width);
  Fill(Canvas, Rect(Outer.Left, Outer.Top, Outer.Right, inner.Top), Color);
  Fill(Canvas, Rect(Outer.Left, inner.Bottom, Outer.Right, Outer.Bottom), Color);
  Fill(Canvas, Rect(Outer.Left, inner.Top, inner.Left, inner.Bottom), Color);
  Fill(Canvas, Rect(inner.Right, inner.Top, Outer.Right, inner.Bottom), Color);
}

constexpr int MarkRingWidth = 2;  // pixels: a mark a low-vision player finds at a glance

}  // namespace

void ChooseBoardInk() {
  BoardInk.Lines = ReadableInk(LineContrast);
  BoardInk.Text = ReadableInk(TextContrast);
  BoardInk.MarkOuter = BoardInk.Lines;
  BoardInk.MarkInner = Opposite(BoardInk.MarkOuter);
}

void DrawCell(TCanvas& Canvas, const TBitmap& PictureStrip, int Row, int Col) {
  const CellValue value = Board(Row, Col);
  const int x = (Col - 1) * CellWidth;
  const int y = (Row - 1) * CellHeight;
  if (IsFound(value)) {
    Canvas.Brush().SetColor(Background);
    Canvas.Pen().SetColor(Background);
  }
  if (IsFaceUp(value)) {
    // The picture is shrunk by two pixels each way onto the cell's picture area.
    const TRect pictureArea = Rect(x, y, x + CellWidth - 2, y + CellHeight - 2);
    Canvas.CopyRect(pictureArea, PictureStrip.Canvas(), PictureSource(value - FaceUp));
    Canvas.Pen().SetColor(BoardInk.Lines);
    Canvas.Brush().SetStyle(bsClear);
  }
  if (IsFaceDown(value)) {
    Canvas.Brush().SetColor(Background);
    Canvas.Pen().SetColor(BoardInk.Lines);
  }
  Canvas.Rectangle(x, y, x + CellWidth - 1, y + CellHeight - 2);
  Canvas.Brush().SetColor(Background);
}

void DrawMark(TCanvas& Canvas, int Row, int Col) {
  const int x = (Col - 1) * CellWidth;
  const int y = (Row - 1) * CellHeight;
  const TPen pen = Canvas.Pen();
  const TBrush brush = Canvas.Brush();
  // The cell's frame covers (x, y, x + CellWidth - 1, y + CellHeight - 2), its line one pixel
  // wide; the rings lie inside it.
  const TRect outer = Rect(x + 1, y + 1, x + CellWidth - 2, y + CellHeight - 3);
  Ring(Canvas, outer, MarkRingWidth, BoardInk.MarkOuter);
  const TRect inner = Rect(outer.Left + MarkRingWidth, outer.Top + MarkRingWidth,
                           outer.Right - MarkRingWidth, outer.Bottom - MarkRingWidth);
  Ring(Canvas, inner, MarkRingWidth, BoardInk.MarkInner);
  Canvas.Pen() = pen;
  Canvas.Brush() = brush;
}

void DrawBoard(TCanvas& Canvas, const TBitmap& PictureStrip) {
  for (int row = 1; row <= RowCount; ++row) {
    for (int col = 1; col <= ColCount; ++col) DrawCell(Canvas, PictureStrip, row, col);
  }
}

void DrawBanner(TCanvas& Canvas) {
  Canvas.Font().SetName(BannerFont);
  Canvas.Font().SetSize(BannerSize);
  Canvas.Font().SetColor(BoardInk.Text);
  Canvas.TextOut(70, 160, "game over!");
  Canvas.Font().SetSize(CopyrightSize);
  Canvas.TextOut(120, 210, "(c)");
}
