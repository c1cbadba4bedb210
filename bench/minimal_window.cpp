// The yardstick for the game's start-up: about the least a Qt Widgets program with a menu bar
// can do to show a picture. A main window with four menu bar items whose client area paints one
// 400 x 400 image: blue, with its bottom-right 100 x 100 square orange, so that a probe of two
// pixels tells a fully painted frame.
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QWidget>

namespace {

constexpr int ImageSize = 400;
constexpr QRgb Blue = 0x3366cc;
constexpr QRgb Orange = 0xcc6633;

QImage MakeImage() {
  QImage image(ImageSize, ImageSize, QImage::Format_RGB32);
  image.fill(Blue);
  QPainter painter(&image);
  painter.fillRect(ImageSize - 100, ImageSize - 100, 100, 100, QColor::fromRgb(Orange));
  return image;
}

class ImageView : public QWidget {
 public:
  ImageView() : FImage(MakeImage()) { setAttribute(Qt::WA_OpaquePaintEvent); }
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
  window.setCentralWidget(new ImageView);
  window.show();
  return QApplication::exec();
}
