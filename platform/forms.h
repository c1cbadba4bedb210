// A top-level window with a menu bar and a client area to draw on.
//
// Painting: the canvas draws on the form's own surface of the client area, in the window's device
// pixels, which keeps what was drawn until it is drawn over; the window shows that surface.
// - Drawing on the canvas outside OnPaint goes to the surface at once and shows at the window's
//   next frame; it calls no OnPaint. What one handler draws reaches the window as one update.
// - When the system asks for the client area to be redrawn (the first show, a resize, the window
//   uncovered or restored, a change of the screen's scale), that part of the surface is filled
//   with the form's colour, then OnPaint runs with the canvas clipped to it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/canvas.h"
#include "platform/graphics.h"

class QMainWindow;
class ClientArea;
class AccessibleCells;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// The modifier keys held with a press or a key: a set of the ss* bits.
using TShiftState = unsigned;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;

// The keys the form reports, by their virtual-key codes. The Return key and the keypad's Enter
// are one key, and so are each arrow, Home and End with their keypad twins; a letter is its key,
// with or without Shift.
using TKey = unsigned short;
constexpr TKey vkReturn = 0x0D;
constexpr TKey vkSpace = 0x20;
constexpr TKey vkEnd = 0x23;
constexpr TKey vkHome = 0x24;
constexpr TKey vkLeft = 0x25;
constexpr TKey vkUp = 0x26;
constexpr TKey vkRight = 0x27;
constexpr TKey vkDown = 0x28;
constexpr TKey vkS = 0x53;

class TForm {
 public:
  TForm();
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  void SetCaption(const std::string& Caption);
  // The window's outer position and size.
  void SetBounds(int Left, int Top, int Width, int Height);
  TColor Color() const { return FColor; }
  void SetColor(TColor Color);

  // The client area: the part below the menu bar. Setting one side resizes the window, keeping
  // its top-left corner, so that the client area has exactly that size.
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientWidth(int Width);
  void SetClientHeight(int Height);

  TCanvas& Canvas();

  void SetOnPaint(std::function<void()> Handler) { FOnPaint = std::move(Handler); }
  // Every press of the left, right or middle button in the client area, and the second press of
  // a double click, at the pointer's client position.
  void SetOnMouseDown(std::function<void(TMouseButton, TShiftState, int X, int Y)> Handler) {
    FOnMouseDown = std::move(Handler);
  }
  // Every press of one of the keys above (auto-repeated ones included) while the window has the
  // keyboard focus, which its client area then holds. Keys the menu bar takes (its access keys,
  // the toolkit's own menu keys) never arrive here; other keys are left to the toolkit.
  void SetOnKeyDown(std::function<void(TKey Key, TShiftState Shift)> Handler) {
    FOnKeyDown = std::move(Handler);
  }

  // The desktop's colours (the application's palette) changed, as when it switches to a dark
  // scheme while the window is open: the handler runs, then the whole client area is redrawn as
  // the system redraws it.
  void SetOnPaletteChange(std::function<void()> Handler) { FOnPaletteChange = std::move(Handler); }

  // Assistive technology sees the client area as a table of the cells that Cells tells about (not
  // owned; nullptr for none, as once they are going), named Name and described by Description.
  // Nothing is made for it, and nothing sent, while no assistive technology runs.
  void SetAccessibleCells(AccessibleCells* Cells);
  void SetAccessibleText(const std::string& Name, const std::string& Description);
  // Whether assistive technology listens: without it, nothing told to it below goes anywhere.
  bool AccessibilityHeard() const;
  // The cell at (Row, Col), from 1, shows something else now.
  void CellChanged(int Row, int Col);
  // The cells' current cell is another one now: it has the keyboard focus whenever the client
  // area has it.
  void CurrentCellMoved();
  // Has a screen reader say Text.
  void Announce(const std::string& Text);

  // Shows the window where its bounds place it, moved just enough to lie within the screen's
  // available area when it would not (its top-left corner first when it is larger).
  void Show();
  QMainWindow* Handle() const { return FWindow.get(); }

 private:
  friend class ClientArea;
  void Paint();
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  void KeyDown(TKey Key, TShiftState Shift);
  void PaletteChanged();

  std::unique_ptr<QMainWindow> FWindow;
  ClientArea* FClient;  // owned by FWindow
  TColor FColor = clBtnFace;
  std::function<void()> FOnPaint;
  std::function<void(TMouseButton, TShiftState, int, int)> FOnMouseDown;
  std::function<void(TKey, TShiftState)> FOnKeyDown;
  std::function<void()> FOnPaletteChange;
};
