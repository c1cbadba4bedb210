// Draws cells, the board and the end-of-game banner from the game state.
#include "ui/drawing.h"

#include "game/board.h"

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

}  // namespace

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
    Canvas.Pen().SetColor(clBlack);
    Canvas.Brush().SetStyle(bsClear);
  }
  if (IsFaceDown(value)) {
    Canvas.Brush().SetColor(Background);
    Canvas.Pen().SetColor(clBlack);
  }
  Canvas.Rectangle(x, y, x + CellWidth - 1, y + CellHeight - 2);
  Canvas.Brush().SetColor(Background);
}

void DrawMark(TCanvas& Canvas, int Row, int Col) {
  const int x = (Col - 1) * CellWidth;
  const int y = (Row - 1) * CellHeight;
  const TPen pen = Canvas.Pen();
  const TBrush brush = Canvas.Brush();
  Canvas.Brush().SetStyle(bsClear);
  // The cell's frame covers (x, y, x + CellWidth - 1, y + CellHeight - 2); each ring lies one
  // pixel further in.
  Canvas.Pen().SetColor(clBlack);
  Canvas.Rectangle(x + 1, y + 1, x + CellWidth - 2, y + CellHeight - 3);
  Canvas.Pen().SetColor(clWhite);
  Canvas.Rectangle(x + 2, y + 2, x + CellWidth - 3, y + CellHeight - 4);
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
  Canvas.Font().SetColor(clBlack);
  Canvas.TextOut(70, 160, "game over!");
  Canvas.Font().SetSize(CopyrightSize);
  Canvas.TextOut(120, 210, "(c)");
}
