// Connecting to an X server's or a Wayland compositor's socket to learn whether it is there.
#include "pairs-deck/display_check.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "deck/deck_text.h"
#include "loader/regular_file.h"

namespace {

// How long an X server over TCP may take to accept.
constexpr int TcpMilliseconds = 1000;

std::string Variable(const char* Name) {
  const char* value = std::getenv(Name);
  return value ? value : "";
}

bool StartsWith(const std::string& Text, const char* Start) {
  return Text.rfind(Start, 0) == 0;
}

// 0 when a local socket answers at Path (Abstract: in the abstract namespace), else the errno.
int ConnectLocal(const std::string& Path, bool Abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = Abstract ? 1 : 0;
  if (Path.size() + offset >= sizeof address.sun_path) return ENAMETOOLONG;
  std::memcpy(address.sun_path + offset, Path.data(), Path.size());
  const TFileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.Get() < 0) return errno;
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + Path.size());
  return connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), length) == 0 ? 0
                                                                                         : errno;
}

// 0 when Host accepts a TCP connection on Port within TcpMilliseconds, else the errno.
int ConnectTcp(const std::string& Host, int Port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &hints, &found) != 0) {
    return EHOSTUNREACH;
  }
  int error = ECONNREFUSED;
  for (const addrinfo* each = found; each && error != 0; each = each->ai_next) {
    const TFileDescriptor socket(
        ::socket(each->ai_family, each->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.Get() < 0) continue;
    if (connect(socket.Get(), each->ai_addr, each->ai_addrlen) == 0) {
      error = 0;
    } else if (errno == EINPROGRESS) {
      pollfd wait{socket.Get(), POLLOUT, 0};
      socklen_t size = sizeof error;
      if (poll(&wait, 1, TcpMilliseconds) != 1 ||
          getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = ETIMEDOUT;
      }
    } else {
      error = errno;
    }
  }
  freeaddrinfo(found);
  return error;
}

// 0 when the X server DISPLAY names ("[host]:N[.S]", "unix:N", or a socket's path before ":N")
// answers, else the errno.
int ReachX(const std::string& Display) {
  const std::size_t colon = Display.rfind(':');
  if (colon == std::string::npos) return EINVAL;
  const std::string host = Display.substr(0, colon);
  const int number = std::atoi(Display.c_str() + colon + 1);
  if (StartsWith(host, "/")) return ConnectLocal(host, false);
  if (!host.empty() && host != "unix") return ConnectTcp(host, 6000 + number);
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  return ConnectLocal(path, true) == 0 ? 0 : ConnectLocal(path, false);
}

// 0 when the compositor WAYLAND_DISPLAY names (a socket's path, or a name in XDG_RUNTIME_DIR)
// answers, else the errno.
int ReachWayland(const std::string& Display) {
  if (StartsWith(Display, "/")) return ConnectLocal(Display, false);
  const std::string runtime = Variable("XDG_RUNTIME_DIR");
  if (runtime.empty()) return ENOENT;
  return ConnectLocal(runtime + '/' + Display, false);
}

DisplayReach Gone(const std::string& What, const std::string& Name, int Error) {
  return {DisplayState::Gone,
          "the " + What + ' ' + Quoted(Name) + " cannot be reached (" + std::strerror(Error) + ")"};
}

}  // namespace

DisplayReach ReachDisplay() {
  const std::string platform = Variable("QT_QPA_PLATFORM");
  if (StartsWith(platform, "offscreen") || StartsWith(platform, "minimal")) return {};
  const std::string x = Variable("DISPLAY");
  const std::string wayland = Variable("WAYLAND_DISPLAY");
  const bool xOnly = StartsWith(platform, "xcb");
  const bool waylandOnly = StartsWith(platform, "wayland");
  if (!platform.empty() && !xOnly && !waylandOnly) return {DisplayState::Reachable, {}};
  // A descriptor handed over by the compositor that started the tool is taken as it is.
  if (!xOnly && !Variable("WAYLAND_SOCKET").empty()) return {DisplayState::Reachable, {}};
  const bool tryX = !waylandOnly && !x.empty();
  const bool tryWayland = !xOnly && !wayland.empty();
  if (!tryX && !tryWayland) return {};
  DisplayReach reach;
  if (tryX) {
    const int error = ReachX(x);
    if (error == 0) return {DisplayState::Reachable, {}};
    reach = Gone("display", x, error);
  }
  if (tryWayland) {
    const int error = ReachWayland(wayland);
    if (error == 0) return {DisplayState::Reachable, {}};
    if (!tryX) reach = Gone("Wayland display", wayland, error);
  }
  return reach;
}
