// Checking and writing pairs-deck's files with Linux's own calls, and what an open picture's
// status tells there, so that a FIFO or a device is never replaced, an interrupted write leaves
// nothing, and each failure carries the system's reason.
#include "deck/deck_files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

#include "deck/deck_text.h"
#include "deck/file_status.h"

namespace {

// Why a file of this type is no picture or strip file; empty for a regular file.
std::string NotRegularReason(mode_t Mode) {
  if (S_ISREG(Mode)) return {};
  if (S_ISDIR(Mode)) return "is a folder";
  return "is not a regular file";
}

FileIdentity IdentityOf(const struct stat& Status) {
  return FileIdentity{std::uint64_t(Status.st_dev), std::uint64_t(Status.st_ino), 0};
}

FileTime ModifiedTimeOf(const struct stat& Status) {
  return FileTime{Status.st_mtim.tv_sec, Status.st_mtim.tv_nsec};
}

// Whether the user running the tool (not the user who started it, for a set-user-ID program)
// may do Mode to Name, as the system would judge the attempt.
int AccessError(const std::string& Name, int Mode) {
  return faccessat(AT_FDCWD, Name.c_str(), Mode, AT_EACCESS) == 0 ? 0 : errno;
}

// Refuses Output when Folder, where the strip lands, is missing or cannot be written. Through a
// symbolic link, the strip lands beside the file the link names: Via, when given, says which
// folder that is, since it is not the one the user named.
void CheckWritableFolder(const std::string& Output, const std::string& Folder,
                         const std::string& Via = {}) {
  struct stat status {};
  if (stat(Folder.c_str(), &status) != 0) RefuseToWrite(Output, Via + SystemReason(errno));
  if (!S_ISDIR(status.st_mode)) RefuseToWrite(Output, Via + SystemReason(ENOTDIR));
  if (const int error = AccessError(Folder, W_OK | X_OK)) {
    RefuseToWrite(Output, Via + SystemReason(error));
  }
}

// The file a symbolic link Output names, refused when it names nothing: writing through it would
// make a file the user never named, and writing over the link would lose it.
std::string LinkTarget(const std::string& Output) {
  char resolved[PATH_MAX];
  if (realpath(Output.c_str(), resolved)) return resolved;
  const int error = errno;
  if (error != ENOENT) RefuseToWrite(Output, SystemReason(error));
  char target[PATH_MAX];
  const ssize_t length = readlink(Output.c_str(), target, sizeof target - 1);
  const std::string named = length < 0 ? std::string() : std::string(target, std::size_t(length));
  RefuseToWrite(Output, "it is a symbolic link to " + Quoted(named) +
                            ", which does not exist; name a new file, or remove it first");
}

// The name of the strip's temporary file while it has one, for the signal handler to remove.
char PendingName[PATH_MAX];
volatile sig_atomic_t HavePending = 0;
const int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RemovePendingThenEnd(int Signal) {
  if (HavePending) unlink(PendingName);
  // The handler was installed to run once: the signal, raised again, ends the program as it
  // would have without it, once this returns.
  raise(Signal);
}

// Holds back SIGINT, SIGTERM, SIGHUP and SIGQUIT while it lives, so a temporary name is made and
// noted as one step.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : EndingSignals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &FBefore);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &FBefore, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t FBefore;
};

// While it lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporary file noted with Note
// before they end the program; a signal the program was told to ignore stays ignored.
class RemovalOnSignals {
 public:
  RemovalOnSignals() {
    struct sigaction removal {};
    removal.sa_handler = RemovePendingThenEnd;
    removal.sa_flags = SA_RESETHAND;
    sigemptyset(&removal.sa_mask);
    for (std::size_t k = 0; k < std::size(EndingSignals); ++k) {
      sigaction(EndingSignals[k], nullptr, &FBefore[k]);
      if (FBefore[k].sa_handler != SIG_IGN) sigaction(EndingSignals[k], &removal, nullptr);
    }
  }
  ~RemovalOnSignals() {
    Forget();
    for (std::size_t k = 0; k < std::size(EndingSignals); ++k) {
      sigaction(EndingSignals[k], &FBefore[k], nullptr);
    }
  }
  RemovalOnSignals(const RemovalOnSignals&) = delete;
  RemovalOnSignals& operator=(const RemovalOnSignals&) = delete;

  // Call with the ending signals held, right after Name was made.
  void Note(const std::string& Name) {
    std::strncpy(PendingName, Name.c_str(), sizeof PendingName - 1);
    HavePending = 1;
  }
  void Forget() { HavePending = 0; }

 private:
  struct sigaction FBefore[std::size(EndingSignals)];
};

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool WriteAll(int File, const QByteArray& Bytes) {
  const char* next = Bytes.constData();
  std::size_t left = static_cast<std::size_t>(Bytes.size());
  while (left > 0) {
    const ssize_t written = write(File, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

const char ChangedMeanwhile[] = "it changed while the pictures were read; nothing was written";

// Whether Status is the file CheckStripTarget judged: the same file, unchanged.
bool IsJudgedTarget(const struct stat& Status, const StripTarget& Target) {
  return IdentityOf(Status) == Target.Identity && ModifiedTimeOf(Status) == Target.Modified;
}

// Refuses a target that is no longer the file CheckStripTarget judged: replaced, changed, or made
// where there was none.
void CheckTargetUnchanged(const std::string& Output, const StripTarget& Target) {
  struct stat status {};
  const bool exists = stat(Target.Written.c_str(), &status) == 0;
  if (exists != Target.Exists || (exists && !IsJudgedTarget(status, Target))) {
    RefuseToWrite(Output, ChangedMeanwhile);
  }
}

// A file found in the target's place and kept under the temporary name, which must not be removed.
struct FoundFileKept : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A hidden name beside Written, unused when this returns.
std::string UnusedTemporaryName(const std::string& Written) {
  static std::mt19937_64 random{std::random_device{}()};
  for (;;) {
    const std::string name =
        FolderOf(Written) + "/.pairs-deck-" + std::to_string(random() % 1000000000);
    struct stat status {};
    if (lstat(name.c_str(), &status) != 0 && errno == ENOENT) return name;
  }
}

// Gives the nameless open file Fd the name Name; fails when Name exists.
int LinkNameless(int Fd, const std::string& Name) {
  const std::string opened = "/proc/self/fd/" + std::to_string(Fd);
  if (linkat(AT_FDCWD, opened.c_str(), AT_FDCWD, Name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return errno;
  // Without /proc: the system lets a privileged user link the descriptor itself.
  return linkat(Fd, "", AT_FDCWD, Name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Fills the open file with Bytes in Mode and puts them on the disk; 0 or the system's errno.
// A file system that keeps no permissions (FAT through FUSE) has nothing to set.
int FillFile(int Fd, const QByteArray& Bytes, mode_t Mode) {
  if (!WriteAll(Fd, Bytes)) return errno;
  if (fchmod(Fd, Mode) != 0 && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  return fsync(Fd) == 0 ? 0 : errno;
}

// A link refused because the file system has none (exFAT), not for the user's rights.
bool HasNoLinks(int Error) {
  return Error == EPERM || Error == EOPNOTSUPP || Error == ENOSYS;
}

bool ExchangeNames(const std::string& First, const std::string& Second) {
  return renameat2(AT_FDCWD, First.c_str(), AT_FDCWD, Second.c_str(), RENAME_EXCHANGE) == 0;
}

// Swaps the whole file Temporary, a name noted for removal, with the old file at Target's name in
// one step, then looks at what came out: the file judged, which is removed, or a file put there
// since (a photo renamed by a file manager, a sync tool's download), which is swapped back and
// kept, the strip refused. Returns the system's errno, or -1 where the file system cannot swap.
int ExchangeInPlace(const std::string& Output, const StripTarget& Target,
                    const std::string& Temporary) {
  // Until the swap is judged, an ending signal would remove the file swapped out.
  const EndingSignalsHeld held;
  if (!ExchangeNames(Temporary, Target.Written)) {
    return errno == EINVAL || errno == ENOSYS ? -1 : errno;
  }
  struct stat swapped {};
  if (lstat(Temporary.c_str(), &swapped) == 0 && IsJudgedTarget(swapped, Target)) {
    unlink(Temporary.c_str());
    return 0;
  }
  if (!ExchangeNames(Temporary, Target.Written)) {
    throw FoundFileKept("Cannot write " + Quoted(Output) + ": " + ChangedMeanwhile +
                        ", and the file found in its "
                        "place is now " +
                        Quoted(Temporary) + " (" + SystemReason(errno) + ")");
  }
  RefuseToWrite(Output, ChangedMeanwhile);
}

// Puts the whole file Temporary, a name already noted for removal, in Target's place: over the old
// file, or as a new one that fails when a file took the name meanwhile. Where the file system
// cannot swap two names, the old file is looked at a last time and then replaced.
int PutInPlace(const std::string& Output, const StripTarget& Target, const std::string& Temporary) {
  if (Target.Exists) {
    const int error = ExchangeInPlace(Output, Target, Temporary);
    if (error >= 0) return error;
    CheckTargetUnchanged(Output, Target);
    return rename(Temporary.c_str(), Target.Written.c_str()) == 0 ? 0 : errno;
  }
  CheckTargetUnchanged(Output, Target);
  if (link(Temporary.c_str(), Target.Written.c_str()) == 0) {
    unlink(Temporary.c_str());
    return 0;
  }
  if (!HasNoLinks(errno)) return errno;
  // Without links, a rename that fails when the name exists; without that either, the last look.
  if (renameat2(AT_FDCWD, Temporary.c_str(), AT_FDCWD, Target.Written.c_str(), RENAME_NOREPLACE) ==
      0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  CheckTargetUnchanged(Output, Target);
  return rename(Temporary.c_str(), Target.Written.c_str()) == 0 ? 0 : errno;
}

// Puts Temporary in place when writing it went well (Error is 0); on any failure removes it and
// refuses with the reason.
void FinishTemporary(const std::string& Output, const StripTarget& Target,
                     const std::string& Temporary, int Error) {
  try {
    if (Error == 0) Error = PutInPlace(Output, Target, Temporary);
  } catch (const FoundFileKept&) {
    throw;
  } catch (const std::runtime_error&) {
    unlink(Temporary.c_str());
    throw;
  }
  if (Error != 0) {
    unlink(Temporary.c_str());
    RefuseToWrite(Output, SystemReason(Error));
  }
}

// Writes through a file that has no name until it is whole. Returns false when the file system
// cannot make nameless files, or cannot give them a name (it has no links).
bool WriteNameless(const std::string& Output, const StripTarget& Target, const QByteArray& Bytes,
                   mode_t Mode, RemovalOnSignals& Removal) {
  const TFileDescriptor file(
      open(FolderOf(Target.Written).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (file.Get() < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return false;
    RefuseToWrite(Output, SystemReason(errno));
  }
  if (const int error = FillFile(file.Get(), Bytes, Mode)) {
    RefuseToWrite(Output, SystemReason(error));
  }
  if (!Target.Exists) {
    CheckTargetUnchanged(Output, Target);
    const int error = LinkNameless(file.Get(), Target.Written);
    if (HasNoLinks(error)) return false;
    if (error != 0) RefuseToWrite(Output, SystemReason(error));
    return true;
  }
  // A nameless file cannot replace a name: it takes a hidden one first, renamed over the old.
  std::string temporary;
  int error = 0;
  {
    const EndingSignalsHeld held;
    temporary = UnusedTemporaryName(Target.Written);
    error = LinkNameless(file.Get(), temporary);
    if (error == 0) Removal.Note(temporary);
  }
  if (HasNoLinks(error)) return false;
  if (error != 0) RefuseToWrite(Output, SystemReason(error));
  FinishTemporary(Output, Target, temporary, 0);
  return true;
}

// Writes through a hidden file beside the target, removed again on any failure or ending signal.
void WriteNamed(const std::string& Output, const StripTarget& Target, const QByteArray& Bytes,
                mode_t Mode, RemovalOnSignals& Removal) {
  std::string temporary = FolderOf(Target.Written) + "/.pairs-deck-XXXXXX";
  int fd = -1;
  int error = 0;
  {
    const EndingSignalsHeld held;
    fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd >= 0) Removal.Note(temporary);
    error = fd < 0 ? errno : 0;
  }
  if (fd < 0) RefuseToWrite(Output, SystemReason(error));
  error = FillFile(fd, Bytes, Mode);
  if (close(fd) != 0 && error == 0) error = errno;
  FinishTemporary(Output, Target, temporary, error);
}

}  // namespace

std::string SystemReason(int Error) {
  return std::strerror(Error);
}

OpenFileStatus StatusOfOpenFile(int Descriptor) {
  struct stat status {};
  if (fstat(Descriptor, &status) != 0) throw std::system_error(errno, std::generic_category());
  return OpenFileStatus{IdentityOf(status), status.st_size, ModifiedTimeOf(status)};
}

std::optional<FileIdentity> IdentityOfName(const std::string& FileName) {
  struct stat status {};
  if (stat(FileName.c_str(), &status) != 0) return std::nullopt;
  return IdentityOf(status);
}

bool PartsFolders(char Character) {
  return Character == '/';
}

std::string FolderOf(const std::string& FileName) {
  const std::size_t slash = FileName.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return FileName.substr(0, slash);
}

std::string InFolder(const std::string& Folder, const std::string& Leaf) {
  return !Folder.empty() && Folder.back() == '/' ? Folder + Leaf : Folder + '/' + Leaf;
}

StripTarget CheckStripTarget(const std::string& Output) {
  StripTarget target;
  target.Written = Output;
  struct stat status {};
  if (lstat(Output.c_str(), &status) != 0) {
    if (errno != ENOENT) RefuseToWrite(Output, SystemReason(errno));
    CheckWritableFolder(Output, FolderOf(Output));
    return target;
  }
  if (S_ISLNK(status.st_mode)) {
    target.Written = LinkTarget(Output);
    if (stat(target.Written.c_str(), &status) != 0) RefuseToWrite(Output, SystemReason(errno));
  }
  const std::string notRegular = NotRegularReason(status.st_mode);
  if (!notRegular.empty()) RefuseToWrite(Output, notRegular);
  // As cp does: a file the user may not write is not replaced, whatever its folder allows.
  if (const int error = AccessError(target.Written, W_OK)) {
    RefuseToWrite(Output, SystemReason(error));
  }
  CheckWritableFolder(Output, FolderOf(target.Written), LinkedFolderNote(Output, target.Written));
  target.Exists = true;
  target.Identity = IdentityOf(status);
  target.Modified = ModifiedTimeOf(status);
  return target;
}

void WriteWholeFile(const std::string& Output, const StripTarget& Target, const QByteArray& Bytes) {
  mode_t mode = NewFileMode();
  if (Target.Exists) {
    struct stat status {};
    if (stat(Target.Written.c_str(), &status) != 0) RefuseToWrite(Output, SystemReason(errno));
    mode = status.st_mode & 07777;
  }
  RemovalOnSignals removal;
  if (!WriteNameless(Output, Target, Bytes, mode, removal)) {
    WriteNamed(Output, Target, Bytes, mode, removal);
  }
}
