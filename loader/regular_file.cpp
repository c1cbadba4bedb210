// Opening regular files without blocking, and reading them for the BMP decoder.
#include "loader/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

[[noreturn]] void ThrowSystemError(int Error) {
  throw std::system_error(Error, std::generic_category());
}

// No file, and why; the descriptor opened, if any, closes as its holder goes.
TRegularFile Refused(const struct stat& Status, TOpenRefusal Refusal, int Error = 0) {
  TRegularFile refused;
  refused.Status = Status;
  refused.Refusal = Refusal;
  refused.Error = Error;
  return refused;
}

}  // namespace

TFileDescriptor::~TFileDescriptor() {
  if (FDescriptor >= 0) close(FDescriptor);
}

TRegularFile OpenRegularFile(const std::string& FileName) {
  TRegularFile opened{
      TFileDescriptor(open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))};
  if (opened.File.Get() < 0) {
    const int error = errno;
    // A socket cannot be opened at all, and the system's reason would not say why.
    if (error == ENXIO && stat(FileName.c_str(), &opened.Status) == 0 &&
        S_ISSOCK(opened.Status.st_mode)) {
      return Refused(opened.Status, TOpenRefusal::NotRegular);
    }
    return Refused(opened.Status, TOpenRefusal::System, error);
  }
  if (fstat(opened.File.Get(), &opened.Status) != 0) {
    return Refused(opened.Status, TOpenRefusal::System, errno);
  }
  if (S_ISDIR(opened.Status.st_mode)) return Refused(opened.Status, TOpenRefusal::Folder);
  if (!S_ISREG(opened.Status.st_mode)) return Refused(opened.Status, TOpenRefusal::NotRegular);
  const int flags = fcntl(opened.File.Get(), F_GETFL);
  if (flags < 0 || fcntl(opened.File.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Refused(opened.Status, TOpenRefusal::System, errno);
  }
  return opened;
}

std::size_t ReadAt(int Descriptor, void* Into, std::size_t Count, std::uint64_t Offset) {
  for (;;) {
    const ssize_t got = pread(Descriptor, Into, Count, static_cast<off_t>(Offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) ThrowSystemError(errno);
  }
}
