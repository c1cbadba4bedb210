// The program's entry: start the application, create the game's window, run until it closes.
#include "loader/standard_streams.h"
#include "platform/application.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
  // Before the toolkit opens its display connection, which would otherwise take a closed
  // standard error's number and receive the toolkit's warnings.
  OpenClosedStandardStreams();
  Application.Initialize(argc, argv);
  Application.CreateForm<TForm1>();
  return Application.Run();
}
