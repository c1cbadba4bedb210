// Preloaded into pairs-deck by the deck tests, to reach moments a real run passes too quickly:
//   PAIRS_TEST_SLOW_WRITES=FILE   each write to a regular file takes at most 16 KiB and 2 ms, and
//                                 the first one makes FILE, so a test knows the strip is being
//                                 written and can interrupt it at several moments
//   PAIRS_TEST_NO_TMPFILE=1       the file system cannot make nameless files (O_TMPFILE)
//   PAIRS_TEST_NO_LINKS=1         the file system has no hard links (exFAT): link fails EPERM
//   PAIRS_TEST_NO_MODES=1         the file system keeps no permissions (FAT through FUSE): fchmod
//                                 fails ENOSYS
//   PAIRS_TEST_MOVE=FROM:TO       right before the tool's first rename, FROM is moved to TO: a
//                                 file put at the output's name in the last moment
//   PAIRS_TEST_HOLD=MOMENTS:FOLDER the run is held at each of MOMENTS, the tool's moments (see
//                                 pairs-deck/test_moments.h: "photos", "reading N", "writing",
//                                 "written") separated by commas: FOLDER/held is made anew,
//                                 holding the process id and the moment, and the run goes on
//                                 once the test opens the FIFO FOLDER/release for writing
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace {

// A 6 MB strip then takes more than 0.7 s to write: a test on a loaded machine still signals it
// while it is being written.
constexpr size_t SlowWriteBytes = 16 * 1024;
constexpr useconds_t SlowWritePause = 2000;

template <class Function>
Function Next(const char* Name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, Name));
}

bool IsRegularFile(int Descriptor) {
  struct stat status {};
  return fstat(Descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

void MarkWritingStarted(const char* Marker) {
  static std::atomic<bool> marked{false};
  if (marked.exchange(true)) return;
  const int file = Next<int (*)(const char*, int, ...)>("open")(Marker, O_WRONLY | O_CREAT, 0600);
  if (file >= 0) close(file);
}

bool RefusesNamelessFile(int Flags) {
  return (Flags & O_TMPFILE) == O_TMPFILE && getenv("PAIRS_TEST_NO_TMPFILE");
}

mode_t ModeArgument(int Flags, va_list Arguments) {
  return (Flags & O_CREAT) || (Flags & O_TMPFILE) == O_TMPFILE ? va_arg(Arguments, mode_t) : 0;
}

}  // namespace

extern "C" ssize_t write(int Descriptor, const void* Bytes, size_t Count) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  const char* marker = getenv("PAIRS_TEST_SLOW_WRITES");
  if (marker && IsRegularFile(Descriptor)) {
    MarkWritingStarted(marker);
    usleep(SlowWritePause);
    Count = std::min(Count, SlowWriteBytes);
  }
  return next(Descriptor, Bytes, Count);
}

// Opens Path through Next, the C library's open or open64, unless the file to open is nameless
// and the tool is to find that refused.
template <class TOpen>
int OpenUnlessRefused(TOpen Next, const char* Path, int Flags, mode_t Mode) {
  if (RefusesNamelessFile(Flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return Next(Path, Flags, Mode);
}

extern "C" int open(const char* Path, int Flags, ...) {
  static const auto next = Next<int (*)(const char*, int, ...)>("open");
  va_list arguments;
  va_start(arguments, Flags);
  const mode_t mode = ModeArgument(Flags, arguments);
  va_end(arguments);
  return OpenUnlessRefused(next, Path, Flags, mode);
}

extern "C" int open64(const char* Path, int Flags, ...) {
  static const auto next = Next<int (*)(const char*, int, ...)>("open64");
  va_list arguments;
  va_start(arguments, Flags);
  const mode_t mode = ModeArgument(Flags, arguments);
  va_end(arguments);
  return OpenUnlessRefused(next, Path, Flags, mode);
}

namespace {

// Whether Moment is one of the comma-separated Moments.
bool IsListed(const std::string& Moments, const std::string& Moment) {
  return ("," + Moments + ",").find("," + Moment + ",") != std::string::npos;
}

}  // namespace

// The tool reached Moment: held there when PAIRS_TEST_HOLD lists it.
extern "C" void pairs_deck_test_moment(const char* Moment) {
  const char* hold = getenv("PAIRS_TEST_HOLD");
  if (!hold) return;
  const char* colon = strchr(hold, ':');
  if (!colon || !IsListed(std::string(hold, colon), Moment)) return;
  const std::string folder = colon + 1;
  static const auto realOpen = Next<int (*)(const char*, int, ...)>("open");
  // The marker is whole before it has its name: it holds the process id, which the test ends the
  // run by should it fail while the run is held, and the moment.
  const std::string marker = folder + "/held";
  const std::string pid = std::to_string(getpid()) + ' ' + Moment + '\n';
  const int held =
      realOpen((marker + ".new").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (held >= 0) {
    static const auto realWrite = Next<ssize_t (*)(int, const void*, size_t)>("write");
    realWrite(held, pid.data(), pid.size());
    close(held);
    static const auto realRename = Next<int (*)(const char*, const char*)>("rename");
    realRename((marker + ".new").c_str(), marker.c_str());
  }
  // Opening a FIFO for reading waits for its writer.
  const int release = realOpen((folder + "/release").c_str(), O_RDONLY | O_CLOEXEC);
  if (release >= 0) close(release);
}

namespace {

// Moves PAIRS_TEST_MOVE's FROM to its TO, once, through Rename, the C library's own.
template <class TRename>
void MoveOnce(TRename Rename) {
  static std::atomic<bool> moved{false};
  const char* move = getenv("PAIRS_TEST_MOVE");
  if (!move || moved.exchange(true)) return;
  const char* colon = strchr(move, ':');
  if (!colon) return;
  const std::string from(move, colon);
  Rename(from.c_str(), colon + 1);
}

}  // namespace

extern "C" int rename(const char* From, const char* To) {
  static const auto next = Next<int (*)(const char*, const char*)>("rename");
  MoveOnce(next);
  return next(From, To);
}

extern "C" int renameat2(int FromFolder, const char* From, int ToFolder, const char* To,
                         unsigned int Flags) {
  static const auto next = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  MoveOnce(Next<int (*)(const char*, const char*)>("rename"));
  return next(FromFolder, From, ToFolder, To, Flags);
}

extern "C" int link(const char* From, const char* To) {
  static const auto next = Next<int (*)(const char*, const char*)>("link");
  if (getenv("PAIRS_TEST_NO_LINKS")) {
    errno = EPERM;
    return -1;
  }
  return next(From, To);
}

extern "C" int linkat(int FromFolder, const char* From, int ToFolder, const char* To, int Flags) {
  static const auto next = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (getenv("PAIRS_TEST_NO_LINKS")) {
    errno = EPERM;
    return -1;
  }
  return next(FromFolder, From, ToFolder, To, Flags);
}

extern "C" int fchmod(int Descriptor, mode_t Mode) {
  static const auto next = Next<int (*)(int, mode_t)>("fchmod");
  if (getenv("PAIRS_TEST_NO_MODES")) {
    errno = ENOSYS;
    return -1;
  }
  return next(Descriptor, Mode);
}
