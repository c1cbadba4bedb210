// The application object on QApplication, and the error box.
#include "platform/application.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QIcon>
#include <QMainWindow>
#include <QMessageBox>
#include <filesystem>

TApplication Application;

namespace {

// The program's icon from every picture under ":/icon", each at its own size; a null icon when
// the executable carries none.
QIcon ProgramIcon() {
  QIcon icon;
  QDirIterator pictures(":/icon", QDir::Files);
  while (pictures.hasNext()) icon.addFile(pictures.next());
  return icon;
}

}  // namespace

TApplication::TApplication() = default;

TApplication::~TApplication() = default;

void TApplication::Initialize(int& argc, char** argv) {
  if (!QApplication::instance()) FApp = std::make_unique<QApplication>(argc, argv);
  if (argc > 0) FTitle = std::filesystem::path(argv[0]).stem().string();
  const QIcon icon = ProgramIcon();
  if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

int TApplication::Run() {
  if (FMainForm) FMainForm->Show();
  const int status = QApplication::exec();
  FMainForm.reset();
  FApp.reset();
  return status;
}

bool TApplication::Guard(const std::function<void()>& Handler) {
  try {
    Handler();
    return true;
  } catch (const std::exception& error) {
    HandleException(error);
  } catch (...) {
    HandleException(std::runtime_error("Unknown error"));
  }
  return false;
}

void TApplication::HandleException(const std::exception& Error) {
  std::string message = Error.what();
  if (message.empty() || message.back() != '.') message += '.';
  if (FOnException) {
    FOnException(message);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(FTitle),
                  QString::fromStdString(message), QMessageBox::Ok);
  box.exec();
}
