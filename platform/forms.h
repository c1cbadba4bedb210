// A top-level window with a menu bar and a client area to draw on, and its menu.
//
// Painting: the canvas draws on the window's own pixels of the client area, which keep what was
// drawn until it is drawn over.
// - Drawing on the canvas outside OnPaint shows at once (at the window's next frame, which it
//   asks for); it calls no OnPaint.
// - When the system asks for the client area to be redrawn (the first show, a resize, the window
//   uncovered or restored), the area is filled with the form's colour and OnPaint runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/graphics.h"

class QMainWindow;
class QAction;
class ClientArea;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = unsigned;  // keyboard modifiers held with a press; not interpreted here

class TForm;

class TMenuItem {
 public:
  explicit TMenuItem(QAction* Action) : FAction(Action) {}
  std::string Caption() const;
  // Chosen with the mouse or its access key. An item without a handler does nothing.
  void SetOnClick(std::function<void()> Handler) { FOnClick = std::move(Handler); }
  void Click();
  QAction* Action() const { return FAction; }

 private:
  QAction* FAction;
  std::function<void()> FOnClick;
};

// The items of a window's menu bar, none with sub-items.
class TMainMenu {
 public:
  explicit TMainMenu(TForm& Owner) : FOwner(Owner) {}
  // Adds an item at the end of the menu bar. A caption without '&' gets the first of its letters
  // that no earlier item has taken as its access key, if any is left.
  TMenuItem& Add(const std::string& Caption);
  const std::vector<std::unique_ptr<TMenuItem>>& Items() const { return FItems; }

 private:
  TForm& FOwner;
  std::vector<std::unique_ptr<TMenuItem>> FItems;
  std::string FTakenKeys;
};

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

  void Show();
  QMainWindow* Handle() const { return FWindow.get(); }

 private:
  friend class ClientArea;
  friend class TMainMenu;
  void Paint();
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);

  std::unique_ptr<QMainWindow> FWindow;
  ClientArea* FClient;  // owned by FWindow
  TColor FColor = clBtnFace;
  std::function<void()> FOnPaint;
  std::function<void(TMouseButton, TShiftState, int, int)> FOnMouseDown;
};
