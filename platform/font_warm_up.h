// What the system's font support reads before its first text, read beside the toolkit's start
// where that pays.
#pragma once

#include <thread>

// Starts warming up the fonts when made; waits until they are warm when it goes.
class TFontWarmUp {
 public:
  TFontWarmUp();
  ~TFontWarmUp();
  TFontWarmUp(const TFontWarmUp&) = delete;
  TFontWarmUp& operator=(const TFontWarmUp&) = delete;

 private:
  std::thread FWarming;
};
