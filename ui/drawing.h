// Draws the game on a canvas: one cell as its value says, the whole board, and the banner that
// ends a game. Reads the game state and the picture strip; changes nothing but the canvas.
#pragma once

#include "platform/bitmap.h"
#include "platform/canvas.h"

// The cell at (Row, Col), both from 1. A face-down card is a black frame filled with the
// background; a face-up card its picture under a black frame; a found card an empty cell.
// The cell's last pixel column and last two pixel rows are never drawn. Leaves the brush solid
// in the background colour.
void DrawCell(TCanvas& Canvas, const TBitmap& PictureStrip, int Row, int Col);

// The mark of the current cell at (Row, Col): a black ring one pixel wide just inside the cell's
// frame line and a white ring one pixel wide just inside that, drawn over whatever the cell
// shows, so it stands out on a picture, on a card's back and on an empty cell. Leaves the pen and
// the brush as it found them.
void DrawMark(TCanvas& Canvas, int Row, int Col);

// Every cell in play, row by row.
void DrawBoard(TCanvas& Canvas, const TBitmap& PictureStrip);

// "game over!" at (70, 160) in 36-point "times new roman", then "(c)" at (120, 210) in 10 points,
// in black. The font settings stay on the canvas.
void DrawBanner(TCanvas& Canvas);
