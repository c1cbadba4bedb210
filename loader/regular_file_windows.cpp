// Opening regular files without blocking, and reading them for the BMP decoder, on Windows.
#include "loader/regular_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "loader/windows_files.h"

namespace {

[[noreturn]] void ThrowSystemError(int Error) {
  throw std::system_error(Error, std::generic_category());
}

// No file, and why; the handle opened, if any, is closed by the caller.
TRegularFile Refused(TOpenRefusal Refusal, int Error = 0) {
  TRegularFile refused;
  refused.Refusal = Refusal;
  refused.Error = Error;
  return refused;
}

// Closes a handle that has not become a descriptor yet.
class HandleGuard {
 public:
  explicit HandleGuard(HANDLE Handle) : FHandle(Handle) {}
  ~HandleGuard() {
    if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  HANDLE Get() const { return FHandle; }
  HANDLE Release() {
    const HANDLE handle = FHandle;
    FHandle = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE FHandle;
};

}  // namespace

TFileDescriptor::~TFileDescriptor() {
  if (FDescriptor >= 0) _close(FDescriptor);
}

TRegularFile OpenRegularFile(const std::string& FileName) {
  // Opening waits for nothing: a pipe with no free end fails at once (ERROR_PIPE_BUSY), and a
  // folder opens only for its attributes (FILE_FLAG_BACKUP_SEMANTICS), to be named as such.
  // Other programs may go on reading, writing or renaming the file meanwhile, as on POSIX.
  HandleGuard handle(CreateFileW(WideName(FileName).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle.Get() == INVALID_HANDLE_VALUE) {
    return Refused(TOpenRefusal::System, ErrnoOf(GetLastError()));
  }
  // What was opened is judged: a console, a serial port or a pipe is no file of pictures.
  if (GetFileType(handle.Get()) != FILE_TYPE_DISK) return Refused(TOpenRefusal::NotRegular);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle.Get(), &information)) {
    return Refused(TOpenRefusal::System, ErrnoOf(GetLastError()));
  }
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return Refused(TOpenRefusal::Folder);
  }
  const int descriptor =
      _open_osfhandle(reinterpret_cast<intptr_t>(handle.Get()), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) return Refused(TOpenRefusal::System, errno);
  handle.Release();
  TRegularFile opened{TFileDescriptor(descriptor)};
  if (fstat(descriptor, &opened.Status) != 0) return Refused(TOpenRefusal::System, errno);
  return opened;
}

std::size_t ReadAt(int Descriptor, void* Into, std::size_t Count, std::uint64_t Offset) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(Descriptor));
  if (handle == INVALID_HANDLE_VALUE) ThrowSystemError(EBADF);
  std::size_t done = 0;
  // One ReadFile reads at most 4 GiB less one; a read at an offset leaves the others' alone.
  while (done < Count) {
    const std::uint64_t at = Offset + done;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(Count - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle, static_cast<char*>(Into) + done, want, &got, &position)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      ThrowSystemError(ErrnoOf(error));
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}
