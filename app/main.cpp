// The program's entry: start the application, create the game's window, run until it closes.
#include "platform/application.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
  Application.Initialize(argc, argv);
  Application.CreateForm<TForm1>();
  return Application.Run();
}
