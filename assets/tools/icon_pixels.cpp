// Turns one of the window icon's pictures into the raw pixels the game carries, so that showing
// the icon decodes nothing:
//   pairs-icon-pixels PICTURE OUTPUT
// reads the square PICTURE (any format Qt reads) and writes OUTPUT: its rows top to bottom, each
// pixel a 32-bit ARGB word in this machine's byte order, as QImage::Format_ARGB32 lays it out. The
// side follows from the file's size. Run at build time, never installed.
//
// The pixels are those the window system gets from a pixmap of the picture: premultiplied, as a
// pixmap keeps them, then back to plain ARGB.
#include <QImage>
#include <QSaveFile>
#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pairs-icon-pixels PICTURE OUTPUT\n");
    return 2;
  }
  QImage picture(QString::fromLocal8Bit(argv[1]));
  if (picture.isNull() || picture.width() != picture.height()) {
    std::fprintf(stderr, "pairs-icon-pixels: %s is not a square picture\n", argv[1]);
    return 1;
  }
  picture.convertTo(QImage::Format_ARGB32_Premultiplied);
  picture.convertTo(QImage::Format_ARGB32);
  QSaveFile output(QString::fromLocal8Bit(argv[2]));
  bool written = output.open(QIODevice::WriteOnly);
  const qint64 rowBytes = qint64{picture.width()} * 4;
  for (int y = 0; written && y < picture.height(); ++y) {
    written =
        output.write(reinterpret_cast<const char*>(picture.constScanLine(y)), rowBytes) == rowBytes;
  }
  if (!written || !output.commit()) {
    std::fprintf(stderr, "pairs-icon-pixels: cannot write %s: %s\n", argv[2],
                 output.errorString().toLocal8Bit().constData());
    return 1;
  }
  return 0;
}
