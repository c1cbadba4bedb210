// Starts a program on the X display, times its first fully painted frame, then measures its
// resident memory and how often it wakes up while nobody uses it.
//
//   first_frame [--probe X,Y,[!]RRGGBB]... [--settle MS] [--idle MS] [--timeout MS]
//               -- PROGRAM [ARG]...
//
// The clock starts just before the program is forked. Every window the program maps is watched
// through the DAMAGE extension; after each change to it the probe pixels are read back from the
// server, and the first frame is the moment the server reported the change after which they all
// show their colours. A probe's X and Y count from the window's left and top edges or, when
// negative, from its right and bottom edges (-1 is the last column or row), so a probe can name a
// corner of a client area whose menu bar height is not known; a colour written !RRGGBB matches
// every colour but that one. Then, after the settling time, the program's resident memory is
// read, and over the idle time its threads' voluntary context switches (each one a sleep that a
// wake-up ended) and CPU time are summed from /proc. The program is then ended with SIGTERM.
//
// Prints one line of key=value pairs:
//   first_frame_ms=27.41 rss_kib=30512 idle_wakeups=0 idle_cpu_ms=0.000 threads=3 window=800x522
// or, when no frame matched in time, "error=..." with what each probe showed last, and exits 1.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Probe {
  int X = 0;
  int Y = 0;
  unsigned long Rgb = 0;  // 0xRRGGBB
  bool Unlike = false;    // matches every colour but Rgb
};

struct Options {
  std::vector<Probe> Probes;
  int SettleMs = 500;
  int IdleMs = 5000;
  int TimeoutMs = 10000;
  char** Command = nullptr;
};

struct Watched {
  Window Id = 0;
  Damage DamageId = 0;
  int Width = 0;
  int Height = 0;
};

[[noreturn]] void Fail(const std::string& Message) {
  std::printf("error=%s\n", Message.c_str());
  std::fflush(stdout);
  std::exit(1);
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: first_frame [--probe X,Y,[!]RRGGBB]... [--settle MS] [--idle MS] "
               "[--timeout MS] -- PROGRAM [ARG]...\n");
  std::exit(2);
}

double NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

void SleepMs(int Ms) {
  timespec span{Ms / 1000, (Ms % 1000) * 1000000L};
  while (nanosleep(&span, &span) != 0 && errno == EINTR) {
  }
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--") break;
    if (i + 1 >= argc) Usage();
    const char* value = argv[++i];
    if (option == "--probe") {
      Probe probe;
      char colour[16];
      if (std::sscanf(value, "%d,%d,%15s", &probe.X, &probe.Y, colour) != 3) Usage();
      probe.Unlike = colour[0] == '!';
      probe.Rgb = std::strtoul(colour + (probe.Unlike ? 1 : 0), nullptr, 16);
      options.Probes.push_back(probe);
    } else if (option == "--settle") {
      options.SettleMs = std::atoi(value);
    } else if (option == "--idle") {
      options.IdleMs = std::atoi(value);
    } else if (option == "--timeout") {
      options.TimeoutMs = std::atoi(value);
    } else {
      Usage();
    }
  }
  if (i + 1 >= argc || options.Probes.empty()) Usage();
  options.Command = argv + i + 1;
  return options;
}

// Reading a window that is not viewable yet fails with BadMatch; that only means "not yet".
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

pid_t Start(char** Command) {
  const pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    execvp(Command[0], Command);
    std::perror(Command[0]);
    _exit(127);
  }
  return pid;
}

// The _NET_WM_PID of a window, or 0 when it has none.
long WindowPid(Display* X, Window Id) {
  static const Atom netWmPid = XInternAtom(X, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(X, Id, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return pid;
}

// The colour at (X, Y) of the window as 0xRRGGBB, or -1 when it cannot be read.
long PixelAt(Display* X, const Watched& Window, int Px, int Py) {
  XImage* image = XGetImage(X, Window.Id, Px, Py, 1, 1, AllPlanes, ZPixmap);
  if (!image) return -1;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  auto channel = [pixel](unsigned long Mask) {
    unsigned long value = pixel & Mask;
    while (Mask && !(Mask & 1)) {
      Mask >>= 1;
      value >>= 1;
    }
    return Mask == 0xff ? value : value * 255 / Mask;
  };
  const long rgb = static_cast<long>((channel(image->red_mask) << 16) |
                                     (channel(image->green_mask) << 8) | channel(image->blue_mask));
  XDestroyImage(image);
  return rgb;
}

// Whether every probe shows its colour; Seen collects what each showed.
bool ProbesMatch(Display* X, const Watched& Window, const std::vector<Probe>& Probes,
                 std::string& Seen) {
  Seen.clear();
  bool all = true;
  for (const Probe& probe : Probes) {
    const int px = probe.X < 0 ? Window.Width + probe.X : probe.X;
    const int py = probe.Y < 0 ? Window.Height + probe.Y : probe.Y;
    long rgb = -1;
    if (px >= 0 && py >= 0 && px < Window.Width && py < Window.Height) {
      rgb = PixelAt(X, Window, px, py);
    }
    char shown[64];
    if (rgb < 0) {
      std::snprintf(shown, sizeof shown, "%s(%d,%d)=unreadable", Seen.empty() ? "" : ";", px, py);
    } else {
      std::snprintf(shown, sizeof shown, "%s(%d,%d)=%06lx", Seen.empty() ? "" : ";", px, py, rgb);
    }
    Seen += shown;
    if (rgb < 0 || (rgb == static_cast<long>(probe.Rgb)) == probe.Unlike) all = false;
  }
  return all;
}

// Begins watching a window the program mapped: its damage and its size.
Watched& Watch(Display* X, Window Id, std::vector<Watched>& Windows) {
  for (Watched& window : Windows) {
    if (window.Id == Id) return window;
  }
  Watched window;
  window.Id = Id;
  XSelectInput(X, Id, StructureNotifyMask);
  window.DamageId = XDamageCreate(X, Id, XDamageReportNonEmpty);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(X, Id, &attributes)) {
    window.Width = attributes.width;
    window.Height = attributes.height;
  }
  Windows.push_back(window);
  return Windows.back();
}

// Waits for the first window of Pid whose probes all match; returns the time the event that
// brought the matching picture arrived, before the probes' round trips to the server.
double WaitForFirstFrame(Display* X, int DamageEvent, pid_t Pid, const Options& Options,
                         double Deadline, std::vector<Watched>& Windows, Watched& Painted) {
  std::string seen = "no window mapped";
  for (;;) {
    while (XPending(X)) {
      XEvent event;
      XNextEvent(X, &event);
      const double arrived = NowMs();
      Watched* changed = nullptr;
      if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(X)) {
        const long owner = WindowPid(X, event.xmap.window);
        if (owner != 0 && owner != Pid) continue;
        changed = &Watch(X, event.xmap.window, Windows);
      } else if (event.type == ConfigureNotify) {
        for (Watched& window : Windows) {
          if (window.Id == event.xconfigure.window) {
            window.Width = event.xconfigure.width;
            window.Height = event.xconfigure.height;
            changed = &window;
          }
        }
      } else if (event.type == DamageEvent + XDamageNotify) {
        const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
        for (Watched& window : Windows) {
          if (window.DamageId == damage.damage) {
            // Re-arm first, so that drawing after the read-back below reports again.
            XDamageSubtract(X, damage.damage, None, None);
            changed = &window;
          }
        }
      }
      if (changed && ProbesMatch(X, *changed, Options.Probes, seen)) {
        Painted = *changed;
        return arrived;
      }
    }
    int status;
    if (waitpid(Pid, &status, WNOHANG) == Pid) Fail("the program ended before painting; " + seen);
    const double left = Deadline - NowMs();
    if (left <= 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &status, 0);
      Fail("no fully painted frame in time; last seen " + seen);
    }
    pollfd connection{ConnectionNumber(X), POLLIN, 0};
    poll(&connection, 1, left < 50 ? static_cast<int>(left) + 1 : 50);
  }
}

// A number from a "Key: value" line of a /proc status file, or -1.
long StatusField(const std::string& Path, const char* Key) {
  FILE* file = std::fopen(Path.c_str(), "r");
  if (!file) return -1;
  char line[256];
  long value = -1;
  const size_t length = std::strlen(Key);
  while (std::fgets(line, sizeof line, file)) {
    if (std::strncmp(line, Key, length) == 0 && line[length] == ':') {
      value = std::atol(line + length + 1);
      break;
    }
  }
  std::fclose(file);
  return value;
}

// Per thread: voluntary context switches and nanoseconds on the CPU.
struct ThreadCounts {
  long Wakeups = 0;
  long long CpuNs = 0;
};

std::map<long, ThreadCounts> CountThreads(pid_t Pid) {
  std::map<long, ThreadCounts> threads;
  const std::string tasks = "/proc/" + std::to_string(Pid) + "/task";
  DIR* folder = opendir(tasks.c_str());
  if (!folder) return threads;
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = tasks + "/" + entry->d_name;
    ThreadCounts counts;
    counts.Wakeups = StatusField(task + "/status", "voluntary_ctxt_switches");
    if (FILE* file = std::fopen((task + "/schedstat").c_str(), "r")) {
      if (std::fscanf(file, "%lld", &counts.CpuNs) != 1) counts.CpuNs = 0;
      std::fclose(file);
    }
    if (counts.Wakeups >= 0) threads[std::atol(entry->d_name)] = counts;
  }
  closedir(folder);
  return threads;
}

// What the threads did between two counts; a thread born in between counts from zero.
ThreadCounts Difference(const std::map<long, ThreadCounts>& Before,
                        const std::map<long, ThreadCounts>& After) {
  ThreadCounts total;
  for (const auto& [id, counts] : After) {
    const auto before = Before.find(id);
    const ThreadCounts start = before == Before.end() ? ThreadCounts() : before->second;
    total.Wakeups += counts.Wakeups - start.Wakeups;
    total.CpuNs += counts.CpuNs - start.CpuNs;
  }
  return total;
}

void Stop(pid_t Pid) {
  kill(Pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    int status;
    if (waitpid(Pid, &status, WNOHANG) == Pid) return;
    SleepMs(10);
  }
  kill(Pid, SIGKILL);
  int status;
  waitpid(Pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  Display* x = XOpenDisplay(nullptr);
  if (!x) Fail("cannot open the display");
  fcntl(ConnectionNumber(x), F_SETFD, FD_CLOEXEC);
  XSetErrorHandler(IgnoreXError);
  int damageEvent, damageError;
  if (!XDamageQueryExtension(x, &damageEvent, &damageError)) Fail("no DAMAGE extension");
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  XSync(x, False);

  const double start = NowMs();
  const pid_t pid = Start(options.Command);
  std::vector<Watched> windows;
  Watched painted;
  const double firstFrame =
      WaitForFirstFrame(x, damageEvent, pid, options, start + options.TimeoutMs, windows, painted);
  for (const Watched& window : windows) XDamageDestroy(x, window.DamageId);
  XSync(x, False);

  SleepMs(options.SettleMs);
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  const long rssKib = StatusField(status, "VmRSS");
  const auto before = CountThreads(pid);
  SleepMs(options.IdleMs);
  const auto after = CountThreads(pid);
  const ThreadCounts idle = Difference(before, after);
  Stop(pid);

  std::printf(
      "first_frame_ms=%.2f rss_kib=%ld idle_wakeups=%ld idle_cpu_ms=%.3f threads=%zu "
      "window=%dx%d\n",
      firstFrame - start, rssKib, idle.Wakeups, idle.CpuNs / 1e6, after.size(), painted.Width,
      painted.Height);
  XCloseDisplay(x);
  return 0;
}
