// Where play's decks and the game are on Windows, and the folders and lock of the user's deck.
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "deck/deck_files.h"
#include "deck/deck_text.h"
#include "loader/windows_files.h"
#include "pairs-deck/folders.h"
#include "pairs-deck/play.h"

namespace {

DWORD AttributesOf(const std::string& Name) {
  return GetFileAttributesW(WideName(Name).c_str());
}

bool IsRegularFile(const std::string& Name) {
  const DWORD attributes = AttributesOf(Name);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

// Whether Name is absolute: "X:\..." or a network share's "\\server\...".
bool IsAbsolute(const std::string& Name) {
  if (Name.size() >= 3 && Name[1] == ':' && PartsFolders(Name[2])) return true;
  return Name.size() >= 2 && PartsFolders(Name[0]) && PartsFolders(Name[1]);
}

// The folder Name lies in; "" for a drive's or a share's root, and for a bare name.
std::string ParentOf(const std::string& Name) {
  std::size_t end = Name.size();
  while (end > 0 && PartsFolders(Name[end - 1])) --end;
  const std::size_t separator = Name.find_last_of("\\/", end == 0 ? 0 : end - 1);
  if (separator == std::string::npos || end == 0) return {};
  const std::string parent = Name.substr(0, separator);
  // "C:" alone is the drive's current folder, not its root.
  if (parent.size() == 2 && parent[1] == ':') return parent + '\\';
  if (parent.empty() || (parent.size() <= 2 && PartsFolders(parent[0]))) return {};
  return parent;
}

// The volume and the file index of the folder at Name, as a name of its own; "" when it cannot
// be opened.
std::string FolderIdentity(const std::string& Name) {
  const HANDLE folder = CreateFileW(WideName(Name).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(folder, &information) != 0;
  CloseHandle(folder);
  if (!known || !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  char identity[40];
  std::snprintf(identity, sizeof identity, "%08lx-%08lx%08lx",
                static_cast<unsigned long>(information.dwVolumeSerialNumber),
                static_cast<unsigned long>(information.nFileIndexHigh),
                static_cast<unsigned long>(information.nFileIndexLow));
  return identity;
}

// The mutex that makes runs of play for one deck folder take turns, owned by the thread that
// took it until that thread ends or the process does; the system hands it on even from a
// process that crashed.
HANDLE DeckFolderLock = nullptr;

void ReleaseDeckFolderLock() {
  if (!DeckFolderLock) return;
  ReleaseMutex(DeckFolderLock);
  CloseHandle(DeckFolderLock);
  DeckFolderLock = nullptr;
}

}  // namespace

bool IsFolder(const std::string& Name) {
  const DWORD attributes = AttributesOf(Name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> VisibleNames(const std::string& Folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE listing = FindFirstFileExW(WideName(InFolder(Folder, "*")).c_str(), FindExInfoBasic,
                                          &found, FindExSearchNameMatch, nullptr, 0);
  std::vector<std::string> names;
  if (listing == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return names;
    throw std::runtime_error("Cannot read folder " + Quoted(Folder) + ": " + SystemMessage(error));
  }
  do {
    // Windows hides a file by its attributes; a leading dot hides it as on Linux too.
    const bool hidden = found.cFileName[0] == L'.' ||
                        (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    if (!hidden) names.push_back(Utf8Text(found.cFileName));
  } while (FindNextFileW(listing, &found));
  FindClose(listing);
  std::sort(names.begin(), names.end());
  return names;
}

std::string UserDeckFolder() {
  const char* localAppData = std::getenv("LOCALAPPDATA");
  if (localAppData && IsAbsolute(localAppData)) return InFolder(localAppData, "pairs");
  wchar_t* folder = nullptr;
  const bool found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder) == S_OK;
  const std::string name = found ? Utf8Text(folder) : std::string();
  CoTaskMemFree(folder);
  if (name.empty()) throw std::runtime_error("Cannot find the local application data folder");
  return InFolder(name, "pairs");
}

bool AnythingAt(const std::string& Name) {
  return AttributesOf(Name) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> MakeFolder(const std::string& Folder) {
  if (Folder.empty() || IsFolder(Folder)) return {};
  std::vector<std::string> made = MakeFolder(ParentOf(Folder));
  // A new folder takes its parent's permissions: the user's own folders are the user's alone.
  if (CreateDirectoryW(WideName(Folder).c_str(), nullptr)) {
    made.insert(made.begin(), Folder);
  } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
    const DWORD error = GetLastError();
    RemoveEmptyFolders(made);
    RefuseToWrite(Folder, SystemMessage(error));
  }
  return made;
}

void RemoveEmptyFolders(const std::vector<std::string>& Folders) {
  for (const std::string& folder : Folders) RemoveDirectoryW(WideName(folder).c_str());
}

std::string ToolFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw std::runtime_error("Cannot find where pairs-deck is installed");
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return ParentOf(Utf8Text(path));
}

std::string BundledDeckFolder(const std::string& ToolFolder) {
  if (IsRegularFile(InFolder(ToolFolder, "pictures.bmp"))) return ToolFolder;
  throw std::runtime_error("Cannot find the bundled deck: the folder of pairs-deck, " +
                           Quoted(ToolFolder) + ", holds none");
}

std::string FindGame(const std::string& ToolFolder, const char* Path) {
  const std::string beside = InFolder(ToolFolder, "pairs.exe");
  if (IsRegularFile(beside)) return beside;
  const std::string path = Path ? Path : "";
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(';', start), path.size());
    const std::string folder = path.substr(start, end - start);
    if (IsAbsolute(folder) && IsRegularFile(InFolder(folder, "pairs.exe"))) {
      return InFolder(folder, "pairs.exe");
    }
    start = end + 1;
  }
  throw std::runtime_error(
      "Cannot find the game: no program pairs.exe beside pairs-deck or on PATH");
}

bool LockDeckFolder(const std::string& Folder, const std::function<void()>& Waiting) {
  // A folder that cannot be opened leaves the play unlocked, as it would be alone: making the
  // deck says what is wrong with the folder, if anything. The lock is named by the folder itself,
  // not by how its name is spelled.
  const std::string identity = FolderIdentity(Folder);
  if (identity.empty()) return true;
  const std::wstring name = WideName("Local\\pairs-deck-play-" + identity);
  const HANDLE lock = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!lock) return true;
  DWORD waited = WaitForSingleObject(lock, 0);
  if (waited == WAIT_TIMEOUT) {
    if (Waiting) Waiting();
    waited = WaitForSingleObject(lock, INFINITE);
  }
  // An abandoned lock is had all the same: the play that held it ended without giving it back.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(lock);
    return true;
  }
  if (FolderIdentity(Folder) != identity) {
    ReleaseMutex(lock);
    CloseHandle(lock);
    return false;
  }
  ReleaseDeckFolderLock();
  DeckFolderLock = lock;
  return true;
}
