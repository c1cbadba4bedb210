// The overflow arrow made on first use.
#include "platform/deferred_arrow_style.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <memory>

namespace {

// An icon that stands for one of a style's standard icons and fetches it when first asked for
// anything but whether it exists.
class DeferredStandardIcon : public QIconEngine {
 public:
  DeferredStandardIcon(const QStyle* Style, QStyle::StandardPixmap Icon, const QStyleOption* Option,
                       const QWidget* Widget)
      : FStyle(Style), FIcon(Icon), FWidget(Widget) {
    if (Option) FOption = std::make_shared<QStyleOption>(*Option);
  }

  // As an icon of pixmaps paints: the pixmap for the rectangle at the painter's pixel ratio,
  // drawn into it. Rect is already the size the icon chose, so it is not fitted again.
  void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State State) override {
    const QPaintDevice* device = Painter->device();
    const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
    Painter->drawPixmap(Rect, Fetched().pixmap(Rect.size(), ratio, Mode, State));
  }

  QSize actualSize(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
    return Fetched().actualSize(Size, Mode, State);
  }

  QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
    return Fetched().pixmap(Size, 1.0, Mode, State);
  }

  // The toolkit changed what it passes here in Qt 6.8: before, Size is in device pixels
  // already and Scale only tells the ratio it was scaled by; from 6.8 on, Size is in
  // device-independent pixels and the pixmap is to be drawn at Scale. Either way the fetched
  // icon is asked exactly as its own engine would have been.
  QPixmap scaledPixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State,
                       qreal Scale) override {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    return Fetched().pixmap(Size, Scale, Mode, State);
#else
    Q_UNUSED(Scale);
    return Fetched().pixmap(Size, 1.0, Mode, State);
#endif
  }

  QList<QSize> availableSizes(QIcon::Mode Mode, QIcon::State State) override {
    return Fetched().availableSizes(Mode, State);
  }

  // The style's standard icons are never empty; saying so costs nothing.
  bool isNull() override {
    return false;
  }

  QString key() const override {
    return QStringLiteral("DeferredStandardIcon");
  }

  QIconEngine* clone() const override {
    return new DeferredStandardIcon(*this);
  }

 private:
  const QIcon& Fetched() {
    if (!FFetched) {
      FFetched = true;
      if (FStyle) FRealIcon = FStyle->standardIcon(FIcon, FOption.get(), FWidget);
    }
    return FRealIcon;
  }

  QPointer<const QStyle> FStyle;
  QStyle::StandardPixmap FIcon;
  std::shared_ptr<const QStyleOption> FOption;
  QPointer<const QWidget> FWidget;
  bool FFetched = false;
  QIcon FRealIcon;
};

}  // namespace

DeferredArrowStyle::DeferredArrowStyle(QStyle* Base) : QProxyStyle(Base) {}

QIcon DeferredArrowStyle::standardIcon(StandardPixmap Icon, const QStyleOption* Option,
                                       const QWidget* Widget) const {
  if (Icon != SP_ToolBarHorizontalExtensionButton) {
    return QProxyStyle::standardIcon(Icon, Option, Widget);
  }
  return QIcon(new DeferredStandardIcon(baseStyle(), Icon, Option, Widget));
}
