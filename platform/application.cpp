// The application object on QApplication, and the error box.
#include "platform/application.h"

#include <dlfcn.h>
#include <malloc.h>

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
#include <string_view>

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

// Reads fontconfig's configuration, which the toolkit's font support reads at the first text
// it measures and finds ready when read here. fontconfig comes into the process with that
// support, so it is looked up rather than linked: linking it ourselves would put it ahead of the
// C and C++ libraries in every symbol lookup the dynamic loader makes. Should reading fail, the
// toolkit meets the failure itself and reports it.
void ReadFontConfiguration() {
  using Initialise = int (*)();
  if (auto initialise = reinterpret_cast<Initialise>(dlsym(RTLD_DEFAULT, "FcInit"))) {
    initialise();
  }
}

// The file name of the executable at Path without its extension, as the title shows it:
// "/usr/games/pairs" and "pairs.bin" give "pairs"; a name that starts with its only dot (".pairs"),
// "." and ".." stay whole. Worked out on the characters here: the standard path and string code
// it would otherwise call is code nothing else at start-up brings into memory.
std::string ProgramName(std::string_view Path) {
  const std::size_t slash = Path.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? Path : Path.substr(slash + 1);
  if (file == "." || file == "..") return std::string(file);
  const std::size_t dot = file.rfind('.');
  return std::string(dot == 0 || dot == std::string_view::npos ? file : file.substr(0, dot));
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

TApplication::~TApplication() {
  if (FFontReader.joinable()) FFontReader.join();
}

void TApplication::StartReadingFonts() {
  if (FFontReader.joinable()) return;
  // One memory arena for every thread: the reader allocates little that outlives it, and an
  // arena of its own would keep that apart from the rest.
  mallopt(M_ARENA_MAX, 1);
  FFontReader = std::thread(ReadFontConfiguration);
}

void TApplication::Initialize(int& argc, char** argv) {
  if (!QApplication::instance()) {
    FApp = std::make_unique<QApplication>(argc, argv);
    QApplication::setStyle(new DeferredArrowStyle(QApplication::style()));
  }
  // Two threads reading the configuration at once would each read all of it.
  if (FFontReader.joinable()) FFontReader.join();
  if (argc > 0) FTitle = ProgramName(argv[0]);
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
  SetProgramIcon();
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(FTitle),
                  QString::fromStdString(message), QMessageBox::Ok);
  box.exec();
}
