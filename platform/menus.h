// A window's menu bar: items without sub-items, each with a caption and a click handler.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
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
