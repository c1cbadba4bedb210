// Draws the game on a canvas: one cell as its value says, the whole board, and the banner that
// ends a game. Reads the game state and the picture strip; changes nothing but the canvas.
#pragma once

#include "platform/bitmap.h"
#include "platform/canvas.h"

// What the board draws where the game says black. Black itself wherever the desktop's palette
// leaves it readable on the button face (a contrast of 3:1 for lines, 4.5:1 for text); on a
// palette where it is not (a dark or high-contrast scheme) the buttons' own text colour, or white
// where even that is not readable. The mark is a ring in the lines' colour and, inside it, a ring
// in black or white, whichever stands further from the first: one of the two stands out from any
// picture beneath.
struct TBoardInk {
  TColor Lines = clBlack;  // cell frames, and so the new-game fill's outline
  TColor Text = clBlack;   // the banner
  TColor MarkOuter = clBlack;
  TColor MarkInner = clWhite;
};
extern TBoardInk BoardInk;

// Chooses BoardInk for the application's palette as it is now: at start-up, and again whenever
// the palette changes (the drawing that follows takes the new colours).
void ChooseBoardInk();

// The cell at (Row, Col), both from 1. A face-down card is a black frame filled with the
// background; a face-up card its picture under a black frame; a found card an empty cell. (Black
// is BoardInk's, here and below.)
// The cell's last pixel column and last two pixel rows are never drawn. Leaves the brush solid
// in the background colour.
void DrawCell(TCanvas& Canvas, const TBitmap& PictureStrip, int Row, int Col);

// The mark of the current cell at (Row, Col): BoardInk's outer ring two pixels wide just inside
// the cell's frame line and its inner ring two pixels wide just inside that, drawn over whatever
// the cell shows, so it stands out on a picture, on a card's back and on an empty cell. Leaves the
// pen and the brush as it found them.
void DrawMark(TCanvas& Canvas, int Row, int Col);

// Every cell in play, row by row.
void DrawBoard(TCanvas& Canvas, const TBitmap& PictureStrip);

// "game over!" at (70, 160) in 36-point "times new roman", then "(c)" at (120, 210) in 10 points,
// in black. The font settings stay on the canvas.
void DrawBanner(TCanvas& Canvas);
