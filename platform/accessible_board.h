// The form's client area as assistive technology sees it: a table of cells, each with a name, a
// press action and the keyboard focus when it is the current one. What each cell is, the window
// tells through AccessibleCells; the interfaces Qt hands to a screen reader live here, made only
// while assistive technology is active.
#pragma once

#include <string>

#include "platform/graphics.h"

class QWidget;
class QString;

// What the board's accessibility asks of the window, in the game's own words. Rows and columns
// count from 1.
class AccessibleCells {
 public:
  virtual ~AccessibleCells() = default;
  // The table's name.
  virtual std::string BoardName() const = 0;
  // The cells in play: 0 of either when there is no board.
  virtual int CellRows() const = 0;
  virtual int CellColumns() const = 0;
  // What the cell at (Row, Col) shows now, as a screen reader says it.
  virtual std::string CellName(int Row, int Col) const = 0;
  // Where the cell lies, in client coordinates.
  virtual TRect CellBounds(int Row, int Col) const = 0;
  // Does what a left press on the cell does.
  virtual void PressCell(int Row, int Col) = 0;
};

// The client area's side of it: the form's client area derives from this, and the interfaces ask
// it for the window's cells and the current cell.
class AccessibleBoardWidget {
 public:
  virtual ~AccessibleBoardWidget() = default;
  virtual QWidget* BoardWidget() = 0;
  // The window's cells; nullptr while there are none to tell (before the window is built, and
  // while it goes).
  virtual AccessibleCells* Cells() const = 0;
  // The current cell's index, row by row from 0, or -1 when there is none.
  virtual int CurrentIndex() const = 0;
  // A press on the cell at Index, through the form's error handling.
  virtual void PressAt(int Index) = 0;
};

// Lets Qt make the board's interfaces when assistive technology asks for them. Once per process,
// after the application object exists; costs nothing until something asks.
void InstallBoardAccessibility();

// Tells assistive technology that the cell at Index changed what it shows (its name).
void BoardCellChanged(QWidget* Board, int Index);
// Tells assistive technology that the cell at Index has the keyboard focus, when the board has it.
void BoardFocusMoved(QWidget* Board, int Index);
// The board has just gained the keyboard focus: tells assistive technology that its current cell
// has it, once the toolkit has told of the board's own focus.
void BoardFocusGained(QWidget* Board);
// Has assistive technology say Text: a notification shown within the board.
void Announce(QWidget* Board, const QString& Text);
