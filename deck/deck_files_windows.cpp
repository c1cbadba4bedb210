// Checking and writing pairs-deck's files with Windows' own calls: a strip is written to a
// temporary file beside its target and takes the target's name only once it is whole and on the
// disk, replacing the old file in one step that keeps the old file's attributes and permissions;
// an interrupted write leaves nothing; each failure carries the system's reason.
#include "deck/deck_files.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "deck/deck_text.h"
#include "deck/file_status.h"
#include "loader/windows_files.h"

namespace {

// Closes a handle on every way out.
class FileHandle {
 public:
  explicit FileHandle(HANDLE Handle = INVALID_HANDLE_VALUE) : FHandle(Handle) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  HANDLE Get() const { return FHandle; }
  bool IsOpen() const { return FHandle != INVALID_HANDLE_VALUE; }
  // False, with the system's error, when closing failed.
  bool Close() {
    if (!IsOpen()) return true;
    const bool closed = CloseHandle(FHandle) != 0;
    FHandle = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE FHandle;
};

const DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens Name to look at it, folders too: through symbolic links, or the link itself with
// FILE_FLAG_OPEN_REPARSE_POINT in Flags.
HANDLE OpenToLookAt(const std::string& Name, DWORD Flags = 0) {
  return CreateFileW(WideName(Name).c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | Flags, nullptr);
}

// What Error means, in the words the tool uses on Linux where both systems have the failure, so
// that a refusal reads the same on either; the system's own words for the rest.
std::string WindowsReason(DWORD Error) {
  switch (Error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    case ERROR_WRITE_PROTECT:
      return "Read-only file system";
    case ERROR_FILENAME_EXCED_RANGE:
      return "File name too long";
    default:
      return SystemMessage(Error);
  }
}

[[noreturn]] void RefuseToWriteFor(const std::string& Output, DWORD Error,
                                   const std::string& Via = {}) {
  RefuseToWrite(Output, Via + WindowsReason(Error));
}

FileIdentity IdentityOfHandle(HANDLE File, const BY_HANDLE_FILE_INFORMATION& Information) {
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(File, FileIdInfo, &id, sizeof id)) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    static_assert(sizeof id.FileId.Identifier == sizeof low + sizeof high);
    std::memcpy(&low, id.FileId.Identifier, sizeof low);
    std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
    return FileIdentity{id.VolumeSerialNumber, low, high};
  }
  // File systems that have no 128-bit numbers give the 64-bit one.
  return FileIdentity{Information.dwVolumeSerialNumber,
                      std::uint64_t{Information.nFileIndexHigh} << 32 | Information.nFileIndexLow,
                      0};
}

FileTime TimeOf(const FILETIME& Time) {
  return FileTime{std::int64_t{Time.dwHighDateTime}, std::int64_t{Time.dwLowDateTime}};
}

// The status of the open File; false with the system's error when it cannot be told.
bool StatusOfHandle(HANDLE File, OpenFileStatus& Status) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(File, &information)) return false;
  Status.Identity = IdentityOfHandle(File, information);
  Status.Size =
      std::int64_t(std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow);
  Status.Modified = TimeOf(information.ftLastWriteTime);
  return true;
}

// The length of the part of Name that names a root: "C:", "C:\", "\", "\\server\share\".
std::size_t RootLength(const std::string& Name) {
  const auto separator = [&](std::size_t At) { return At < Name.size() && PartsFolders(Name[At]); };
  if (Name.size() >= 2 && Name[1] == ':') return separator(2) ? 3 : 2;
  if (separator(0) && separator(1)) {
    std::size_t at = Name.find_first_of("\\/", 2);
    if (at != std::string::npos) at = Name.find_first_of("\\/", at + 1);
    return at == std::string::npos ? Name.size() : at + 1;
  }
  return separator(0) ? 1 : 0;
}

// A hidden name in Folder that no file had a moment ago, as far as the system tells: where it
// cannot look (no right to), the file made under the name tells.
std::string UnusedName(const std::string& Folder) {
  static std::mt19937_64 random{std::random_device{}() ^ GetTickCount64() ^ GetCurrentProcessId()};
  for (;;) {
    const std::string name =
        InFolder(Folder, ".pairs-deck-" + std::to_string(random() % 1000000000));
    if (GetFileAttributesW(WideName(name).c_str()) == INVALID_FILE_ATTRIBUTES) return name;
  }
}

// Refuses Output when Folder, where the strip lands, is missing or no file can be made in it:
// whether one can is known only by making one, which is gone again once closed. Through a
// symbolic link, Via says which folder that is, since it is not the one the user named.
void CheckWritableFolder(const std::string& Output, const std::string& Folder,
                         const std::string& Via = {}) {
  const DWORD attributes = GetFileAttributesW(WideName(Folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) RefuseToWriteFor(Output, GetLastError(), Via);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) RefuseToWrite(Output, Via + "Not a directory");
  for (;;) {
    const FileHandle probe(CreateFileW(WideName(UnusedName(Folder)).c_str(), GENERIC_WRITE, 0,
                                       nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (probe.IsOpen()) return;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS) RefuseToWriteFor(Output, error, Via);
  }
}

// The full name of the open File, as the user would write it: without the "\\?\" the system
// puts before it.
std::string FinalName(HANDLE File) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(File, name.data(), DWORD(name.size()), 0);
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      break;
    }
    name.resize(length);
  }
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) return "\\\\" + Utf8Text(name.substr(8));
  if (name.rfind(L"\\\\?\\", 0) == 0) return Utf8Text(name.substr(4));
  return Utf8Text(name);
}

// Whether the open Named is a symbolic link: other reparse points (a cloud drive's placeholders)
// hold the file itself.
bool IsSymbolicLink(HANDLE Named) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return GetFileInformationByHandleEx(Named, FileAttributeTagInfo, &tag, sizeof tag) &&
         (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         tag.ReparseTag == IO_REPARSE_TAG_SYMLINK;
}

// The file the symbolic link Output names, refused when it names nothing: writing through it
// would make a file the user never named, and writing over the link would lose it.
std::string LinkTarget(const std::string& Output) {
  const FileHandle target(OpenToLookAt(Output));
  if (!target.IsOpen()) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      RefuseToWriteFor(Output, error);
    }
    RefuseToWrite(Output,
                  "it is a symbolic link to a file that does not exist; name a new file, or "
                  "remove it first");
  }
  const std::string name = FinalName(target.Get());
  if (name.empty()) RefuseToWriteFor(Output, GetLastError());
  return name;
}

const char ChangedMeanwhile[] = "it changed while the pictures were read; nothing was written";

// Whether Name is the file CheckStripTarget judged: the same file, unchanged.
bool IsJudgedTarget(const std::string& Name, const StripTarget& Target, DWORD Flags = 0) {
  const FileHandle file(OpenToLookAt(Name, Flags));
  OpenFileStatus status;
  return file.IsOpen() && StatusOfHandle(file.Get(), status) &&
         status.Identity == Target.Identity && status.Modified == Target.Modified;
}

// Refuses a target that is no longer the file CheckStripTarget judged: replaced, changed, or made
// where there was none.
void CheckTargetUnchanged(const std::string& Output, const StripTarget& Target) {
  if (Target.Exists) {
    if (!IsJudgedTarget(Target.Written, Target)) RefuseToWrite(Output, ChangedMeanwhile);
    return;
  }
  const DWORD attributes = GetFileAttributesW(WideName(Target.Written).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES || GetLastError() != ERROR_FILE_NOT_FOUND) {
    RefuseToWrite(Output, ChangedMeanwhile);
  }
}

// The strip's temporary file while it has one, for the console's handler to remove: through its
// open handle while it is written, by its name once it is closed.
std::mutex PendingLock;
bool HavePending = false;
HANDLE PendingHandle = INVALID_HANDLE_VALUE;
std::wstring PendingName;

// Marks the open File, opened with DELETE access, to be removed as its last handle closes.
bool MarkForRemoval(HANDLE File) {
  FILE_DISPOSITION_INFO removal{};
  removal.DeleteFile = TRUE;
  return SetFileInformationByHandle(File, FileDispositionInfo, &removal, sizeof removal) != 0;
}

// Ctrl+C, Ctrl+Break, the console closed, the user logging off: the temporary file goes, then
// the program ends as the system would have ended it. The lock stays held, so that nothing is
// put in place after the file is gone.
BOOL WINAPI RemovePendingThenEnd(DWORD) {
  PendingLock.lock();
  if (HavePending) {
    if (PendingHandle != INVALID_HANDLE_VALUE) {
      MarkForRemoval(PendingHandle);
    } else {
      DeleteFileW(PendingName.c_str());
    }
  }
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

// While it lives, the console's ending events remove the temporary file noted as pending before
// they end the program.
class RemovalOnConsoleEnd {
 public:
  RemovalOnConsoleEnd() { SetConsoleCtrlHandler(RemovePendingThenEnd, TRUE); }
  ~RemovalOnConsoleEnd() {
    ForgetHeld();
    SetConsoleCtrlHandler(RemovePendingThenEnd, FALSE);
  }
  RemovalOnConsoleEnd(const RemovalOnConsoleEnd&) = delete;
  RemovalOnConsoleEnd& operator=(const RemovalOnConsoleEnd&) = delete;

  // Call with PendingLock held.
  static void Forget() {
    HavePending = false;
    PendingHandle = INVALID_HANDLE_VALUE;
  }

 private:
  static void ForgetHeld() {
    const std::lock_guard<std::mutex> held(PendingLock);
    Forget();
  }
};

// Writes Bytes to File; 0 or the system's error.
DWORD WriteAll(HANDLE File, const QByteArray& Bytes) {
  const char* next = Bytes.constData();
  std::size_t left = static_cast<std::size_t>(Bytes.size());
  while (left > 0) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(File, next, want, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    next += written;
    left -= written;
  }
  return 0;
}

// A file found in the target's place and kept under the backup name, which must not be removed.
[[noreturn]] void RefuseKeepingFound(const std::string& Output, const std::string& Backup,
                                     DWORD Error) {
  throw std::runtime_error("Cannot write " + Quoted(Output) + ": " + ChangedMeanwhile +
                           ", and the file found in its place is now " + Quoted(Backup) + " (" +
                           WindowsReason(Error) + ")");
}

// Gives the file Replacement the attributes of Replaced a user sets (hidden, and the like), as
// ReplaceFileW does on Windows itself but not every file system or wine does.
void KeepAttributes(const std::wstring& Replaced, const std::wstring& Replacement) {
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = GetFileAttributesW(Replaced.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & kept)) return;
  SetFileAttributesW(Replacement.c_str(), attributes & kept);
}

// Puts the whole file Temporary in the place of the old file at Target's name in one step that
// keeps the old file's attributes and permissions. The old file comes out under a hidden name
// and is looked at: the file judged is removed, and a file put there since (a photo renamed by a
// file manager, a sync tool's download) is put back and kept, the strip refused. Returns 0 or the
// system's error; Temporary is the caller's to remove on an error.
DWORD ReplaceInPlace(const std::string& Output, const StripTarget& Target,
                     const std::string& Temporary) {
  CheckTargetUnchanged(Output, Target);
  const std::string backup = UnusedName(FolderOf(Target.Written));
  const std::wstring written = WideName(Target.Written);
  const std::wstring old = WideName(backup);
  KeepAttributes(written, WideName(Temporary));
  if (!ReplaceFileW(written.c_str(), WideName(Temporary).c_str(), old.c_str(),
                    REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                    nullptr)) {
    const DWORD error = GetLastError();
    // The old file has the hidden name already, and the new one could not take its place.
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 &&
        !MoveFileExW(old.c_str(), written.c_str(), MOVEFILE_WRITE_THROUGH)) {
      RefuseKeepingFound(Output, backup, GetLastError());
    }
    return error;
  }
  if (IsJudgedTarget(backup, Target, FILE_FLAG_OPEN_REPARSE_POINT)) {
    DeleteFileW(old.c_str());
    return 0;
  }
  if (!MoveFileExW(old.c_str(), written.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    RefuseKeepingFound(Output, backup, GetLastError());
  }
  RefuseToWrite(Output, ChangedMeanwhile);
}

// Gives the whole file Temporary the target's name, which no file has: one that took it
// meanwhile is kept, and the strip refused. Returns 0 or the system's error.
DWORD MoveInPlace(const std::string& Output, const StripTarget& Target,
                  const std::string& Temporary) {
  CheckTargetUnchanged(Output, Target);
  if (MoveFileExW(WideName(Temporary).c_str(), WideName(Target.Written).c_str(),
                  MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    RefuseToWrite(Output, ChangedMeanwhile);
  }
  return error;
}

// Makes the temporary file beside the target, noted as pending as soon as it exists. Nobody else
// may remove or rename it while it is open.
HANDLE MakeTemporary(const std::string& Output, const StripTarget& Target, std::string& Name) {
  for (;;) {
    Name = UnusedName(FolderOf(Target.Written));
    const std::wstring wide = WideName(Name);
    const std::lock_guard<std::mutex> held(PendingLock);
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      HavePending = true;
      PendingHandle = file;
      PendingName = wide;
      return file;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS) RefuseToWriteFor(Output, error);
  }
}

}  // namespace

std::string SystemReason(int Error) {
  // Linux's words: the C library here has words of its own for some ("Filename too long").
  switch (Error) {
    case ENOENT:
      return "No such file or directory";
    case EACCES:
      return "Permission denied";
    case ENOMEM:
      return "Cannot allocate memory";
    case EMFILE:
      return "Too many open files";
    case ENAMETOOLONG:
      return "File name too long";
    case EBUSY:
      return "Device or resource busy";
    case EIO:
      return "Input/output error";
    default:
      return std::strerror(Error);
  }
}

OpenFileStatus StatusOfOpenFile(int Descriptor) {
  const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(Descriptor));
  if (file == INVALID_HANDLE_VALUE) throw std::system_error(EBADF, std::generic_category());
  OpenFileStatus status;
  if (!StatusOfHandle(file, status)) {
    throw std::system_error(ErrnoOf(GetLastError()), std::generic_category());
  }
  return status;
}

std::optional<FileIdentity> IdentityOfName(const std::string& FileName) {
  const FileHandle file(OpenToLookAt(FileName));
  OpenFileStatus status;
  if (!file.IsOpen() || !StatusOfHandle(file.Get(), status)) return std::nullopt;
  return status.Identity;
}

bool PartsFolders(char Character) {
  return Character == '/' || Character == '\\';
}

std::string FolderOf(const std::string& FileName) {
  const std::size_t root = RootLength(FileName);
  const std::size_t slash = FileName.find_last_of("\\/");
  if (slash == std::string::npos || slash < root) {
    return root > 0 ? FileName.substr(0, root) : std::string(".");
  }
  return FileName.substr(0, std::max(slash, root));
}

std::string InFolder(const std::string& Folder, const std::string& Leaf) {
  const bool joined = !Folder.empty() && (PartsFolders(Folder.back()) || Folder.back() == ':');
  return joined ? Folder + Leaf : Folder + '\\' + Leaf;
}

StripTarget CheckStripTarget(const std::string& Output) {
  StripTarget target;
  target.Written = Output;
  const FileHandle named(OpenToLookAt(Output, FILE_FLAG_OPEN_REPARSE_POINT));
  if (!named.IsOpen()) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) RefuseToWriteFor(Output, error);
    CheckWritableFolder(Output, FolderOf(Output));
    return target;
  }
  if (GetFileType(named.Get()) != FILE_TYPE_DISK) RefuseToWrite(Output, "is not a regular file");
  if (IsSymbolicLink(named.Get())) target.Written = LinkTarget(Output);
  const FileHandle file(OpenToLookAt(target.Written));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!file.IsOpen() || !GetFileInformationByHandle(file.Get(), &information)) {
    RefuseToWriteFor(Output, GetLastError());
  }
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RefuseToWrite(Output, "is a folder");
  // As on Linux, a file the user may not write is not replaced, whatever its folder allows: a
  // read-only file, or one its permissions or another program's sharing keep from writing.
  if (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    RefuseToWriteFor(Output, ERROR_ACCESS_DENIED);
  }
  {
    const FileHandle writable(CreateFileW(WideName(target.Written).c_str(), GENERIC_WRITE, ShareAll,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
    if (!writable.IsOpen()) RefuseToWriteFor(Output, GetLastError());
  }
  CheckWritableFolder(Output, FolderOf(target.Written), LinkedFolderNote(Output, target.Written));
  target.Exists = true;
  target.Identity = IdentityOfHandle(file.Get(), information);
  target.Modified = TimeOf(information.ftLastWriteTime);
  return target;
}

void WriteWholeFile(const std::string& Output, const StripTarget& Target, const QByteArray& Bytes) {
  const RemovalOnConsoleEnd removal;
  std::string temporary;
  FileHandle file(MakeTemporary(Output, Target, temporary));
  DWORD error = WriteAll(file.Get(), Bytes);
  if (error == 0 && !FlushFileBuffers(file.Get())) error = GetLastError();
  const std::lock_guard<std::mutex> held(PendingLock);
  if (error != 0) {
    // Through the handle: nobody else could have removed or renamed the file meanwhile.
    MarkForRemoval(file.Get());
    file.Close();
    RemovalOnConsoleEnd::Forget();
    RefuseToWriteFor(Output, error);
  }
  if (!file.Close()) error = GetLastError();
  // From here on the file is known by its name.
  PendingHandle = INVALID_HANDLE_VALUE;
  try {
    if (error == 0) {
      error = Target.Exists ? ReplaceInPlace(Output, Target, temporary)
                            : MoveInPlace(Output, Target, temporary);
    }
  } catch (const std::runtime_error&) {
    DeleteFileW(WideName(temporary).c_str());
    RemovalOnConsoleEnd::Forget();
    throw;
  }
  if (error != 0) DeleteFileW(WideName(temporary).c_str());
  RemovalOnConsoleEnd::Forget();
  if (error != 0) RefuseToWriteFor(Output, error);
}
