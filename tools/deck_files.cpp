// Checking, opening and writing pairs-deck's files with the system's own calls, so that a FIFO or
// a device is never opened in a way that blocks or replaced, and each failure carries the system's
// reason.
#include "tools/deck_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

std::string SystemReason(int Error) {
  return std::strerror(Error);
}

std::string CannotWriteText(const std::string& FileName, const std::string& Reason) {
  return "Cannot write \"" + FileName + "\": " + Reason;
}

// Why a file of this type is no picture or strip file; empty for a regular file.
std::string NotRegularReason(mode_t Mode) {
  if (S_ISREG(Mode)) return {};
  if (S_ISDIR(Mode)) return "is a folder";
  return "is not a regular file";
}

FileIdentity IdentityOf(const struct stat& Status) {
  return FileIdentity{Status.st_dev, Status.st_ino};
}

// The folder a file name lies in, as a name the system accepts.
std::string FolderOf(const std::string& FileName) {
  const std::size_t slash = FileName.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return FileName.substr(0, slash);
}

std::string BaseNameOf(const std::string& FileName) {
  const std::size_t slash = FileName.find_last_of('/');
  return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

// The file a write to FileName lands in: the file a symbolic link names, else FileName itself.
std::string WrittenFile(const std::string& FileName) {
  struct stat status {};
  if (lstat(FileName.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return FileName;
  char resolved[PATH_MAX];
  return realpath(FileName.c_str(), resolved) ? std::string(resolved) : FileName;
}

void CheckWritableFolder(const std::string& FileName, const std::string& Folder) {
  struct stat status {};
  if (stat(Folder.c_str(), &status) != 0) {
    throw std::runtime_error(CannotWriteText(FileName, SystemReason(errno)));
  }
  if (!S_ISDIR(status.st_mode)) {
    throw std::runtime_error(CannotWriteText(FileName, SystemReason(ENOTDIR)));
  }
  if (access(Folder.c_str(), W_OK | X_OK) != 0) {
    throw std::runtime_error(CannotWriteText(FileName, SystemReason(errno)));
  }
}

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

}  // namespace

std::string CannotReadText(const std::string& FileName, const std::string& Reason) {
  return "Cannot read image \"" + FileName + "\": " + Reason;
}

FileIdentity CheckPictureFile(const std::string& FileName) {
  struct stat status {};
  if (stat(FileName.c_str(), &status) != 0) {
    throw std::runtime_error(CannotReadText(FileName, SystemReason(errno)));
  }
  const std::string notRegular = NotRegularReason(status.st_mode);
  if (!notRegular.empty()) throw std::runtime_error(CannotReadText(FileName, notRegular));
  return IdentityOf(status);
}

std::unique_ptr<QFile> OpenPictureFile(const std::string& FileName) {
  CheckPictureFile(FileName);
  // The name may have changed into a FIFO since it was checked: opening without blocking and
  // checking what was opened settles it.
  const int file = open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) throw std::runtime_error(CannotReadText(FileName, SystemReason(errno)));
  struct stat status {};
  std::string problem;
  if (fstat(file, &status) != 0) {
    problem = SystemReason(errno);
  } else {
    problem = NotRegularReason(status.st_mode);
  }
  auto picture = std::make_unique<QFile>();
  if (problem.empty() && !picture->open(file, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    problem = picture->errorString().toStdString();
  }
  if (!problem.empty()) {
    if (!picture->isOpen()) close(file);
    throw std::runtime_error(CannotReadText(FileName, problem));
  }
  return picture;
}

StripTarget CheckStripTarget(const std::string& Output) {
  StripTarget target;
  struct stat status {};
  if (stat(Output.c_str(), &status) == 0) {
    const std::string notRegular = NotRegularReason(status.st_mode);
    if (!notRegular.empty()) throw std::runtime_error(CannotWriteText(Output, notRegular));
    target.Exists = true;
    target.Identity = IdentityOf(status);
  } else if (errno != ENOENT) {
    throw std::runtime_error(CannotWriteText(Output, SystemReason(errno)));
  }
  CheckWritableFolder(Output, FolderOf(WrittenFile(Output)));
  return target;
}

void WriteWholeFile(const std::string& FileName, const QByteArray& Bytes) {
  const std::string target = WrittenFile(FileName);
  mode_t mode = NewFileMode();
  struct stat status {};
  if (stat(target.c_str(), &status) == 0) {
    const std::string notRegular = NotRegularReason(status.st_mode);
    if (!notRegular.empty()) throw std::runtime_error(CannotWriteText(FileName, notRegular));
    mode = status.st_mode & 07777;
  }

  // A hidden name in the same folder, so the rename stays on one file system.
  std::string temporary = FolderOf(target) + "/." + BaseNameOf(target) + ".XXXXXX";
  const int file = mkostemp(temporary.data(), O_CLOEXEC);
  if (file < 0) throw std::runtime_error(CannotWriteText(FileName, SystemReason(errno)));
  const bool written = WriteAll(file, Bytes) && fchmod(file, mode) == 0 && fsync(file) == 0;
  int error = written ? 0 : errno;
  if (close(file) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    throw std::runtime_error(CannotWriteText(FileName, SystemReason(error)));
  }
}
