// TTimer on QTimer. Every tick goes through the application's handler guard.
#include "platform/timer.h"

#include <QTimer>

#include "platform/handler_guard.h"

TTimer::TTimer() : FTimer(std::make_unique<QTimer>()) {
  QObject::connect(FTimer.get(), &QTimer::timeout, [this] {
    if (FOnTimer) HandlerGuard.Guard(FOnTimer);
  });
}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool Enabled) {
  if (Enabled == FEnabled) return;
  FEnabled = Enabled;
  Restart();
}

void TTimer::SetInterval(int Interval) {
  if (Interval == FInterval) return;
  FInterval = Interval;
  Restart();
}

void TTimer::SetOnTimer(std::function<void()> Handler) {
  FOnTimer = std::move(Handler);
  Restart();
}

bool TTimer::Running() const {
  return FTimer->isActive();
}

void TTimer::Restart() {
  FTimer->stop();
  if (FEnabled && FInterval > 0 && FOnTimer) FTimer->start(FInterval);
}
