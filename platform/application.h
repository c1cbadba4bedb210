// The application object: starts the toolkit, owns the main window, runs the message loop, and
// is the one place where an error raised in any event handler ends up.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms.h"

class QApplication;
class QIcon;

// The program's icon from every picture under the resource folder ":/icon", each at its own size;
// a null icon when the executable carries none. Each picture is a square of raw 32-bit ARGB
// words in the machine's byte order, stored uncompressed.
QIcon ReadProgramIcon();

class TApplication {
 public:
  TApplication();
  ~TApplication();

  // Starts the toolkit once. The title becomes the executable's name without folder and
  // extension. The program's icon (the pictures under the resource folder ":/icon", one per
  // size, when the executable carries them: each a square of raw 32-bit ARGB words in the
  // machine's byte order, stored uncompressed) becomes the icon of every window.
  void Initialize(int& argc, char** argv);

  // Creates the main window, which Run shows.
  template <class TFormClass>
  TFormClass* CreateForm() {
    auto form = std::make_unique<TFormClass>();
    TFormClass* created = form.get();
    FMainForm = std::move(form);
    return created;
  }

  // Shows the main window and runs the message loop until it closes; then destroys the window,
  // leaving the toolkit to the end of the process. Returns the program's exit status.
  int Run();

  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Title) { FTitle = Title; }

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

 private:
  std::unique_ptr<QApplication> FApp;
  std::unique_ptr<TForm> FMainForm;
  std::string FTitle;
  std::function<void(const std::string&)> FOnException;
  int FHandlersRunning = 0;
  std::vector<std::function<void()>> FAfterHandler;
};

extern TApplication Application;
