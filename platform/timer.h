// A timer that delivers OnTimer through the message loop once per period while enabled.
#pragma once

#include <functional>
#include <memory>

class QTimer;

class TTimer {
 public:
  TTimer();
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  // Enabled at 1000 ms from creation; ticks come once OnTimer is set.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Enabled);
  int Interval() const { return FInterval; }  // milliseconds
  void SetInterval(int Interval);
  void SetOnTimer(std::function<void()> Handler);

  // True while ticks are coming.
  bool Running() const;

 private:
  // A change of Enabled, Interval or OnTimer starts the period afresh.
  void Restart();

  bool FEnabled = true;
  int FInterval = 1000;
  std::function<void()> FOnTimer;
  std::unique_ptr<QTimer> FTimer;
};
