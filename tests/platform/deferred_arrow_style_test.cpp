// The style that loads the menu bar's overflow arrow only when it is first drawn: it must draw
// exactly what the toolkit's own style draws, and load nothing before.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QToolButton>
#include <string>

#include "platform/deferred_arrow_style.h"

namespace {

// The toolkit's style, counting how often it is asked for the overflow arrow.
class CountingStyle : public QProxyStyle {
 public:
  explicit CountingStyle(int& Arrows)
      : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), FArrows(Arrows) {}
  QIcon standardIcon(StandardPixmap Icon, const QStyleOption* Option,
                     const QWidget* Widget) const override {
    if (Icon == SP_ToolBarHorizontalExtensionButton) ++FArrows;
    return QProxyStyle::standardIcon(Icon, Option, Widget);
  }

 private:
  int& FArrows;
};

QIcon::Mode Modes[] = {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected};

TEST(DeferredArrowStyle, ArrowIsFetchedAtItsFirstDrawingAndOnlyOnce) {
  int arrows = 0;
  DeferredArrowStyle style(new CountingStyle(arrows));
  const QIcon icon = style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
  EXPECT_FALSE(icon.isNull());
  const QIcon copy = icon;
  EXPECT_EQ(arrows, 0) << "the arrow was loaded before anything drew it";
  EXPECT_FALSE(copy.pixmap(16).isNull());
  copy.pixmap(32);
  EXPECT_EQ(arrows, 1);
}

// A fault here shows a different or blurred arrow on a narrow window, or on a screen with a
// device pixel ratio.
TEST(DeferredArrowStyle, ArrowDrawsExactlyAsTheToolkitsOwnAtEverySizeModeAndRatio) {
  int arrows = 0;
  DeferredArrowStyle deferred(new CountingStyle(arrows));
  QStyle* own = QApplication::style();
  const auto arrow = QStyle::SP_ToolBarHorizontalExtensionButton;
  for (const bool rightToLeft : {false, true}) {
    QStyleOption option;
    option.direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    const QIcon expected = own->standardIcon(arrow, &option);
    const QIcon shown = deferred.standardIcon(arrow, &option);
    EXPECT_EQ(shown.availableSizes(), expected.availableSizes());
    for (const QIcon::Mode mode : Modes) {
      for (const int size : {8, 12, 16, 24, 32, 64}) {
        for (const qreal ratio : {1.0, 1.25, 1.5, 2.0, 3.0}) {
          const std::string row = "size " + std::to_string(size) + " mode " + std::to_string(mode) +
                                  " ratio " + std::to_string(ratio) +
                                  (rightToLeft ? " right to left" : "");
          const QPixmap want = expected.pixmap(QSize(size, size), ratio, mode);
          const QPixmap got = shown.pixmap(QSize(size, size), ratio, mode);
          EXPECT_EQ(got.devicePixelRatio(), want.devicePixelRatio()) << row;
          EXPECT_EQ(got.toImage(), want.toImage()) << row;
          EXPECT_EQ(shown.actualSize(QSize(size, size), mode),
                    expected.actualSize(QSize(size, size), mode))
              << row;
        }
        // Painted into a rectangle larger than the arrow, as a button does.
        for (const int ratio : {1, 2}) {
          const QRect area(0, 0, size + 7, size + 3);
          QImage want(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
          want.setDevicePixelRatio(ratio);
          want.fill(Qt::transparent);
          QImage got = want;
          {
            QPainter painter(&want);
            expected.paint(&painter, area, Qt::AlignCenter, mode);
          }
          {
            QPainter painter(&got);
            shown.paint(&painter, area, Qt::AlignCenter, mode);
          }
          EXPECT_EQ(got, want) << "painted at size " << size << " mode " << mode << " ratio "
                               << ratio;
        }
      }
    }
  }
}

// A menu bar narrower than its items shows the overflow arrow; the window looks the same under
// either style. The application's style is swapped for the test and put back after it.
TEST(DeferredArrowStyle, NarrowMenuBarLooksTheSameAsUnderTheToolkitsOwnStyle) {
  const QString ownName = QApplication::style()->name();
  auto narrowBar = [] {
    QMainWindow window;
    for (const char* item : {"&N", "N", "N", "N"}) window.menuBar()->addAction(item);
    window.resize(40, 60);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto* arrow = window.menuBar()->findChild<QToolButton*>();
    EXPECT_TRUE(arrow && arrow->isVisible()) << "the bar shows no overflow arrow";
    return window.menuBar()->grab().toImage();
  };
  const QImage own = narrowBar();
  QApplication::setStyle(new DeferredArrowStyle(QStyleFactory::create(ownName)));
  const QImage deferred = narrowBar();
  QApplication::setStyle(QStyleFactory::create(ownName));
  EXPECT_EQ(deferred, own);
}

}  // namespace
