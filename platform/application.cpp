// The application object on QApplication.
#include "platform/application.h"

#include <QApplication>
#include <QIcon>
#include <filesystem>

#include "platform/deferred_arrow_style.h"
#include "platform/font_warm_up.h"
#include "platform/program_icon.h"

TApplication Application;

TApplication::TApplication() = default;

// The process is ending. A window still held means Run never returned: the toolkit called exit()
// from its loop (its display connection broke, say), and destroying the window would talk to a
// display that is gone. The toolkit is never taken down: that waits for its display connection's
// reader thread, which on Wayland can wait for ever. Both are left to the end of the process,
// which takes back all they hold.
TApplication::~TApplication() {
  static_cast<void>(FMainForm.release());
  static_cast<void>(FApp.release());
}

void TApplication::Initialize(int& argc, char** argv) {
  if (!QApplication::instance()) {
    // The fonts are warmed up while the toolkit starts, and are ready before any text is
    // measured.
    const TFontWarmUp fonts;
    FApp = std::make_unique<QApplication>(argc, argv);
    QApplication::setStyle(new DeferredArrowStyle(QApplication::style()));
  }
  if (argc > 0) FTitle = std::filesystem::path(argv[0]).stem().string();
  HandlerGuard.SetBoxTitle(FTitle);
  const QIcon icon = ReadProgramIcon();
  if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

int TApplication::Run() {
  if (FMainForm) FMainForm->Show();
  const int status = QApplication::exec();
  FMainForm.reset();
  return status;
}
