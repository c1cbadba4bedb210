// The program's icon from the raw pixels the executable carries.
#include "platform/program_icon.h"

#include <QDir>
#include <QDirIterator>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>

namespace {

// The side of a square of 32-bit pixels that takes Bytes bytes; 0 when no square does.
int SquareSide(qint64 Bytes) {
  int side = 0;
  while (qint64{side + 1} * (side + 1) * 4 <= Bytes) ++side;
  return qint64{side} * side * 4 == Bytes ? side : 0;
}

}  // namespace

// The pictures are in the format the window system takes: the icon is made from the executable's
// own bytes and handed on as it is, with nothing to decode, decompress or convert.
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
