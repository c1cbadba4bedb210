// Closed standard streams opened on /dev/null.
#include "loader/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool IsClosed(int Descriptor) {
  return fcntl(Descriptor, F_GETFD) == -1 && errno == EBADF;
}

}  // namespace

void OpenClosedStandardStreams() {
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (!IsClosed(stream)) continue;
    const int opened = open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // The lowest free number is taken, which is the stream's when every lower one is open.
    if (opened >= 0 && opened != stream) {
      dup2(opened, stream);
      close(opened);
    }
  }
}
