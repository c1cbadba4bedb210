// The application object: starts the toolkit, owns the main window and runs the message loop.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/forms.h"
#include "platform/handler_guard.h"

class QApplication;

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

  // Errors of the handlers, reported as the handler guard reports them (see handler_guard.h).
  void HandleException(const std::exception& Error) { HandlerGuard.HandleException(Error); }
  void SetOnException(std::function<void(const std::string& Message)> Hook) {
    HandlerGuard.SetOnException(std::move(Hook));
  }

 private:
  std::unique_ptr<QApplication> FApp;
  std::unique_ptr<TForm> FMainForm;
  std::string FTitle;
};

extern TApplication Application;
