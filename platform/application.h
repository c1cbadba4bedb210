// The application object: starts the toolkit, runs the message loop, and is the one place where
// an error raised in any event handler ends up.
#pragma once

#include <exception>
#include <functional>
#include <string>

class QApplication;

class TApplication {
 public:
  // Starts the toolkit once. The title is the executable's name without folder and extension.
  void Initialize(int& argc, char** argv);
  // Runs the message loop until the main window closes.
  int Run();

  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Title) { FTitle = Title; }

  // Calls Handler; an exception it throws is reported through HandleException, never passed on.
  // Returns false when Handler threw.
  bool Guard(const std::function<void()>& Handler);

  // Shows Error's text, with a full stop added unless it ends with one, in a modal error box
  // titled with the application's title, or hands that message to OnException when set.
  void HandleException(const std::exception& Error);
  void SetOnException(std::function<void(const std::string& Message)> Hook) {
    FOnException = std::move(Hook);
  }

 private:
  std::string FTitle;
  std::function<void(const std::string&)> FOnException;
};

extern TApplication Application;
