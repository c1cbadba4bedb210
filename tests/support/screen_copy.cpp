// The copy of what a window shows of a widget, kept by a see-through widget painted last.
#include "support/screen_copy.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include "support/pixel_lines.h"

// Covers the whole window above all its other widgets, takes no input and paints nothing of its
// own: each paint event only tells the copy which region the pass painted, and at which ratio.
class TScreenCopy::TLens : public QWidget {
 public:
  TLens(TScreenCopy& Owner, QWidget& Window) : QWidget(&Window), FOwner(Owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(Window.rect());
    Window.installEventFilter(this);
    raise();
    show();
  }

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
  }

  void paintEvent(QPaintEvent* Event) override {
    double ratio = 1;
    {
      const QPainter pass(this);
      ratio = pass.deviceTransform().m11();
    }
    FOwner.Painted(Event->region(), ratio);
  }

 private:
  TScreenCopy& FOwner;
};

TScreenCopy::TScreenCopy(QWidget& Widget)
    : FWidget(Widget), FLens(new TLens(*this, *Widget.window())) {}

TScreenCopy::~TScreenCopy() {
  delete FLens.data();
}

void TScreenCopy::Painted(const QRegion& Region, double Ratio) {
  const QWidget& window = *FWidget.window();
  const QSize size = DeviceRect(window.rect(), Ratio).size();
  if (FWindow.size() != size || FWindow.devicePixelRatio() != Ratio) {
    FWindow = QImage(size, QImage::Format_RGB32);
    FWindow.setDevicePixelRatio(Ratio);
    FWindow.fill(Unpainted);
  }
  const QPoint origin = FWidget.mapTo(&window, QPoint(0, 0));
  const QRegion part = Region.translated(-origin) & FWidget.rect();
  if (part.isEmpty()) return;
  // Without the window's background or the widget's children: what this pass did not paint keeps
  // what the copy showed before.
  FWidget.render(&FWindow, origin + part.boundingRect().topLeft(), part, {});
}

QRect TScreenCopy::WidgetArea() const {
  const QRect logical(FWidget.mapTo(FWidget.window(), QPoint(0, 0)), FWidget.size());
  return DeviceRect(logical, FWindow.devicePixelRatio()) & FWindow.rect();
}

QImage TScreenCopy::Shown() const {
  return FWindow.copy(WidgetArea());
}

int TScreenCopy::PixelsUnlikeTheScreensGrab() const {
  const QWidget& window = *FWidget.window();
  const QImage grab =
      window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  const QRect area = WidgetArea() & grab.rect() & FWindow.rect();
  int unlike = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      unlike += grab.pixel(x, y) != FWindow.pixel(x, y);
  return unlike;
}
