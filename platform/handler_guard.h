// The one place where an error raised in any event handler ends up: every handler the toolkit
// calls runs through the guard, and no exception ever crosses the toolkit's event loop.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

class THandlerGuard {
 public:
  // Calls Handler; an exception it throws is reported through HandleException, never passed on.
  // Returns false when Handler threw. What was asked for with AfterHandler while it ran is done
  // when it returns, before an error box shows.
  bool Guard(const std::function<void()>& Handler);
  // Calls Done once the handler running inside Guard returns (the outermost, when one calls
  // another); at once when none is running.
  void AfterHandler(std::function<void()> Done);

  // Shows Error's text, with a full stop added unless it ends with one, in a modal error box
  // with one OK button, titled with the application's title; or hands that message to the
  // OnException hook instead, when one is set (tests set one: nothing may block on a box).
  void HandleException(const std::exception& Error);
  void SetOnException(std::function<void(const std::string& Message)> Hook) {
    FOnException = std::move(Hook);
  }
  // The error box's title: the application's.
  void SetBoxTitle(const std::string& Title) { FBoxTitle = Title; }

 private:
  std::string FBoxTitle;
  std::function<void(const std::string&)> FOnException;
  int FHandlersRunning = 0;
  std::vector<std::function<void()>> FAfterHandler;
};

extern THandlerGuard HandlerGuard;
