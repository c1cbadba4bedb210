// The application object on QApplication.
#include "platform/application.h"

#include <dlfcn.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <filesystem>
#include <thread>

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

// Reads fontconfig's configuration, which the toolkit's font support would otherwise read at the
// first text it measures. fontconfig comes into the process with that support, so it is looked
// up rather than linked. Should reading fail, the toolkit meets the failure itself and reports it.
void ReadFontConfiguration() {
  using Initialise = int (*)();
  if (auto initialise = reinterpret_cast<Initialise>(dlsym(RTLD_DEFAULT, "FcInit"))) {
    initialise();
  }
}

}  // namespace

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
    // The font configuration is read while the toolkit starts, and is ready before any text is
    // measured.
    std::thread fonts(ReadFontConfiguration);
    FApp = std::make_unique<QApplication>(argc, argv);
    QApplication::setStyle(new DeferredArrowStyle(QApplication::style()));
    fonts.join();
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
