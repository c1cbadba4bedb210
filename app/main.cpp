// The program's entry: start the application, create the game's window, run until it closes.
#include "platform/application.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
  Application.Initialize(argc, argv);
  TForm1 window;
  Form1 = &window;
  return Application.Run();
}
