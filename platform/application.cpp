// The application object on QApplication, and the error box.
#include "platform/application.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QResource>
#include <QTimer>
#include <QWindow>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "platform/deferred_arrow_style.h"

TApplication Application;

namespace {

// The side of a square of 32-bit pixels that takes Bytes bytes; 0 when no square does.
int SquareSide(qint64 Bytes) {
  int side = 0;
  while (qint64{side + 1} * (side + 1) * 4 <= Bytes) ++side;
  return qint64{side} * side * 4 == Bytes ? side : 0;
}

// The program's icon from every picture under ":/icon", each at its own size; a null icon when
// the executable carries none. Each picture is a square of raw ARGB pixels, stored uncompressed,
// in the format the window system takes: the icon is made from the executable's own bytes and
// handed on as it is, with nothing to decode, decompress or convert.
QIcon ReadProgramIcon() {
  QIcon icon;
  QDirIterator pictures(":/icon", QDir::Files);
  while (pictures.hasNext()) {
    const QResource picture(pictures.next());
    const int side = SquareSide(picture.size());
    if (side == 0 || picture.compressionAlgorithm() != QResource::NoCompression) continue;
    const QImage image(picture.data(), side, side, side * 4, QImage::Format_ARGB32);
    icon.addPixmap(QPixmap::fromImage(image, Qt::NoFormatConversion));
  }
  return icon;
}

// Calls Then once, after Window has handled its first exposure, which paints and shows its
// first frame; or after a short while, should the window not be exposed by then (shown on
// another desktop, say).
class AfterFirstFrame : public QObject {
 public:
  AfterFirstFrame(QWindow* Window, std::function<void()> Then)
      : QObject(Window), FThen(std::move(Then)) {
    Window->installEventFilter(this);
    FFallback.setSingleShot(true);
    connect(&FFallback, &QTimer::timeout, this, [this] { Finish(); });
    FFallback.start(FallbackMs);
  }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Expose && static_cast<QWindow*>(Watched)->isExposed()) {
      Watched->removeEventFilter(this);
      FFallback.stop();
      // Queued: it runs once the exposure has been handled, frame shown.
      QMetaObject::invokeMethod(
          this, [this] { Finish(); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  static constexpr int FallbackMs = 250;

  void Finish() {
    if (!FThen) return;
    parent()->removeEventFilter(this);
    FFallback.stop();
    const std::function<void()> then = std::move(FThen);
    FThen = nullptr;
    deleteLater();
    then();
  }

  std::function<void()> FThen;
  QTimer FFallback;
};

}  // namespace

TApplication::TApplication() = default;

// Still holding the window or the toolkit here means the process is ending without Run having
// returned: the toolkit called exit() (its display connection broke, say). Destroying the window
// then would talk to a display that is gone; leave both to the end of the process, as a program
// whose toolkit lives on main's stack does.
TApplication::~TApplication() {
  if (FMainForm || FApp) {
    static_cast<void>(FMainForm.release());
    static_cast<void>(FApp.release());
  }
}

void TApplication::Initialize(int& argc, char** argv) {
  if (!QApplication::instance()) {
    FApp = std::make_unique<QApplication>(argc, argv);
    QApplication::setStyle(new DeferredArrowStyle(QApplication::style()));
  }
  if (argc > 0) FTitle = std::filesystem::path(argv[0]).stem().string();
}

// Reading the icon is left out of the way of the first frame: a window shows without one at
// first, and takes it when it is set.
void TApplication::SetProgramIcon() {
  if (FIconSet) return;
  FIconSet = true;
  const QIcon icon = ReadProgramIcon();
  if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

int TApplication::Run() {
  if (FMainForm) {
    FMainForm->Show();
    if (QWindow* handle = FMainForm->Handle()->windowHandle()) {
      new AfterFirstFrame(handle, [this] { SetProgramIcon(); });
    } else {
      SetProgramIcon();
    }
  }
  const int status = QApplication::exec();
  FMainForm.reset();
  FApp.reset();
  return status;
}

bool TApplication::Guard(const std::function<void()>& Handler) {
  std::exception_ptr error;
  ++FHandlersRunning;
  try {
    Handler();
  } catch (...) {
    error = std::current_exception();
  }
  if (--FHandlersRunning == 0) {
    std::vector<std::function<void()>> after;
    after.swap(FAfterHandler);
    for (const std::function<void()>& done : after) done();
  }
  if (!error) return true;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& thrown) {
    HandleException(thrown);
  } catch (...) {
    HandleException(std::runtime_error("Unknown error"));
  }
  return false;
}

void TApplication::AfterHandler(std::function<void()> Done) {
  if (FHandlersRunning == 0) {
    Done();
    return;
  }
  FAfterHandler.push_back(std::move(Done));
}

void TApplication::HandleException(const std::exception& Error) {
  std::string message = Error.what();
  if (message.empty() || message.back() != '.') message += '.';
  if (FOnException) {
    FOnException(message);
    return;
  }
  SetProgramIcon();
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(FTitle),
                  QString::fromStdString(message), QMessageBox::Ok);
  box.exec();
}
