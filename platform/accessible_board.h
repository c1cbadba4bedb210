// The form's client area as assistive technology sees it: a table of cells, each with a name, a
// press action and the keyboard focus when it is the current one. What each cell is, the window
// tells through AccessibleCells; the interfaces Qt hands to a screen reader live here, made only
// while assistive technology is active.
#pragma once

#include <string>

#include "platform/graphics.h"

class QWidget;
class QString;

// A cell's place on the board: its row and column, both from 1.
struct CellPlace {
  int Row = 0;
  int Col = 0;
};

// What the board's accessibility asks of the window, in the game's own words: the one interface
// the window implements. Rows and columns count from 1.
class AccessibleCells {
 public:
  virtual ~AccessibleCells() = default;
  // The cells in play: 0 of either when there is no board.
  virtual int CellRows() const = 0;
  virtual int CellColumns() const = 0;
  // What the cell at (Row, Col) shows now, as a screen reader says it.
  virtual std::string CellName(int Row, int Col) const = 0;
  // Where the cell lies, in client coordinates.
  virtual TRect CellBounds(int Row, int Col) const = 0;
  // The current cell: it has the keyboard focus whenever the board has it.
  virtual CellPlace CurrentCell() const = 0;
  // Does what a left press on the cell does.
  virtual void PressCell(int Row, int Col) = 0;
};

// Lets Qt make the board's interfaces when assistive technology asks for them. Once per process,
// after the application object exists; costs nothing until something asks.
void InstallBoardAccessibility();

// Board is shown to assistive technology as the table of Cells (not owned). Called first with
// nullptr when the widget is made, so that it is a table from the first question on; nullptr
// again once the cells are going.
void SetBoardCells(QWidget* Board, AccessibleCells* Cells);
// Whether assistive technology hears the board: without it nothing is built or sent.
bool BoardHeard();
// Tells assistive technology that the cell at (Row, Col) changed what it shows (its name).
void BoardCellChanged(QWidget* Board, int Row, int Col);
// Tells assistive technology that the current cell has the keyboard focus, when the board has it.
void BoardCurrentCellMoved(QWidget* Board);
// The board has just gained the keyboard focus: tells assistive technology that its current cell
// has it, once the toolkit has told of the board's own focus, then has it say the board's
// accessible description: a screen reader reads the description of what has the focus, the cell,
// and not that of the table around it (Orca does not).
void BoardFocusGained(QWidget* Board);
// Has assistive technology say Text: a notification shown within the board.
void AnnounceOnBoard(QWidget* Board, const QString& Text);
