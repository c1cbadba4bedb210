// A shown window brought to the front, exposed and active.
#include "support/active_window.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

testing::AssertionResult ExposedAndActive(QWidget& Window) {
  if (!QTest::qWaitForWindowExposed(&Window))
    return testing::AssertionFailure() << "the window was never exposed";
  Window.activateWindow();
  if (!QTest::qWaitForWindowActive(&Window))
    return testing::AssertionFailure() << "the window never became active";
  QApplication::processEvents();
  return testing::AssertionSuccess();
}
