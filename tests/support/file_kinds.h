// Names that are no regular file, for the tests of what the game refuses to read: a FIFO, a
// socket, a device; and a guard that keeps a test from hanging on a FIFO nobody writes to.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// Each throws std::runtime_error when the system refuses.
void MakeFifo(const std::string& Path);
// A Unix socket's name, bound and left behind with no one listening.
void MakeSocketName(const std::string& Path);
void MakeSymlink(const std::string& Target, const std::string& Path);

// Opens the writing end of the FIFO at Path once, after Delay, unless destroyed before or Path is
// no FIFO: a reader stuck in open() or read() on it then goes on and sees the end of the data.
// Released() tells a test that the code it tests would have waited for ever.
class TFifoRelease {
 public:
  TFifoRelease(std::string Path, std::chrono::milliseconds Delay);
  ~TFifoRelease();
  TFifoRelease(const TFifoRelease&) = delete;
  TFifoRelease& operator=(const TFifoRelease&) = delete;

  bool Released() const { return FReleased; }

 private:
  void WaitThenRelease(std::chrono::milliseconds Delay);

  std::string FPath;
  std::mutex FMutex;
  std::condition_variable FDone;
  bool FStopping = false;
  std::atomic<bool> FReleased{false};
  std::thread FThread;
};
