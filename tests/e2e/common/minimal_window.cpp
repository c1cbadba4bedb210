// The yardstick for the game's start-up: about the least a Qt Widgets program with a menu bar
// can do to show a picture. A main window with four menu bar items whose client area paints one
// 400 x 400 image: blue, with its bottom-right 100 x 100 square orange, so that a probe of two
// pixels tells a fully painted frame.
//
//   minimal_window [WIDTHxHEIGHT]     the image's size (at least 100 x 100), 400x400 by default
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QWidget>
#include <cstdio>

namespace {

constexpr QSize DefaultSize(400, 400);
constexpr int SquareSize = 100;
constexpr QRgb Blue = 0x3366cc;
constexpr QRgb Orange = 0xcc6633;

QImage MakeImage(QSize Size) {
  QImage image(Size, QImage::Format_RGB32);
  image.fill(Blue);
  QPainter painter(&image);
  painter.fillRect(Size.width() - SquareSize, Size.height() - SquareSize, SquareSize, SquareSize,
                   QColor::fromRgb(Orange));
  return image;
}

// WIDTHxHEIGHT, or the default size for anything else.
QSize ParseSize(const char* Text) {
  int width = 0;
  int height = 0;
  if (Text && std::sscanf(Text, "%dx%d", &width, &height) == 2 && width >= SquareSize &&
      height >= SquareSize) {
    return QSize(width, height);
  }
  return DefaultSize;
}

class ImageView : public QWidget {
 public:
  explicit ImageView(QSize Size) : FImage(MakeImage(Size)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  QSize sizeHint() const override { return FImage.size(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, FImage);
  }

 private:
  QImage FImage;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("minimal");
  for (const char* item : {"&N", "N", "N", "N"}) window.menuBar()->addAction(item);
  window.setCentralWidget(new ImageView(ParseSize(argc > 1 ? argv[1] : nullptr)));
  window.show();
  return QApplication::exec();
}
