// The handler guard, and the error box it shows.
#include "platform/handler_guard.h"

#include <QMessageBox>
#include <QString>
#include <stdexcept>

#include "loader/error_text.h"

THandlerGuard HandlerGuard;

bool THandlerGuard::Guard(const std::function<void()>& Handler) {
  std::exception_ptr error;
  ++FHandlersRunning;
  try {
    Handler();
  } catch (...) {
    error = std::current_exception();
  }
  if (--FHandlersRunning == 0) {
    std::vector<std::function<void()>> after;
    after.swap(FAfterHandler);
    for (const std::function<void()>& done : after) done();
  }
  if (!error) return true;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& thrown) {
    HandleException(thrown);
  } catch (...) {
    HandleException(std::runtime_error("Unknown error"));
  }
  return false;
}

void THandlerGuard::AfterHandler(std::function<void()> Done) {
  if (FHandlersRunning == 0) {
    Done();
    return;
  }
  FAfterHandler.push_back(std::move(Done));
}

void THandlerGuard::HandleException(const std::exception& Error) {
  const std::string message = WithFullStop(Error.what());
  if (FOnException) {
    FOnException(message);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(FBoxTitle),
                  QString::fromStdString(message), QMessageBox::Ok);
  box.exec();
}
