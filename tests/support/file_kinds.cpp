// FIFOs, sockets and symbolic links made for tests, and the FIFO's release.
#include "support/file_kinds.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

[[noreturn]] void Fail(const std::string& What, const std::string& Path) {
  throw std::runtime_error(What + " " + Path + ": " + std::strerror(errno));
}

}  // namespace

void MakeFifo(const std::string& Path) {
  if (mkfifo(Path.c_str(), 0600) != 0) Fail("cannot make the FIFO", Path);
}

void MakeSocketName(const std::string& Path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (Path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, Path.c_str(), Path.size() + 1);
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) Fail("cannot make a socket for", Path);
  const int bound = bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  close(socket);
  if (bound != 0) Fail("cannot bind a socket to", Path);
}

void MakeSymlink(const std::string& Target, const std::string& Path) {
  if (symlink(Target.c_str(), Path.c_str()) != 0) Fail("cannot link", Path);
}

TFifoRelease::TFifoRelease(std::string Path, std::chrono::milliseconds Delay)
    : FPath(std::move(Path)), FThread([this, Delay] { WaitThenRelease(Delay); }) {}

TFifoRelease::~TFifoRelease() {
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    FStopping = true;
  }
  FDone.notify_one();
  FThread.join();
}

void TFifoRelease::WaitThenRelease(std::chrono::milliseconds Delay) {
  std::unique_lock<std::mutex> lock(FMutex);
  if (FDone.wait_for(lock, Delay, [this] { return FStopping; })) return;
  struct stat status {};
  if (stat(FPath.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  // Without a reader waiting, opening the writing end fails at once (ENXIO): nothing to release.
  const int writer = open(FPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer < 0) return;
  FReleased = true;
  close(writer);
}
