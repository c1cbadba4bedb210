// Where play's decks and the game are on Linux, and the folders and lock of the user's deck.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "deck/deck_files.h"
#include "deck/deck_text.h"
#include "pairs-deck/folders.h"
#include "pairs-deck/play.h"

namespace {

// Follows links, since stat does: a link to a regular file counts, while a missing name or a
// dangling link gives false.
bool IsRegularFile(const std::string& Name) {
  struct stat status {};
  return stat(Name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The regular-file test is needed because access also grants X_OK on a folder that may be
// searched.
bool IsProgram(const std::string& Name) {
  return IsRegularFile(Name) && access(Name.c_str(), X_OK) == 0;
}

// Takes Home only when it is an absolute path; unset, empty or relative, it gives way to the
// user's entry in the password database, which must be absolute too.
std::string HomeFolder(const char* Home) {
  if (Home && Home[0] == '/') return Home;
  const passwd* user = getpwuid(getuid());
  if (!user || !user->pw_dir || user->pw_dir[0] != '/') {
    throw std::runtime_error("Cannot find the home folder: HOME is not set");
  }
  return user->pw_dir;
}

// The lock that makes runs of play for one deck folder take turns, held while the process lives.
std::optional<TFileDescriptor> DeckFolderLock;

}  // namespace

bool IsFolder(const std::string& Name) {
  struct stat status {};
  return stat(Name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::vector<std::string> VisibleNames(const std::string& Folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(Folder.c_str()), closedir);
  if (!listing) {
    throw std::runtime_error("Cannot read folder " + Quoted(Folder) + ": " + std::strerror(errno));
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing.get())) {
    // The leading-dot test also drops the "." and ".." entries that readdir returns.
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string UserDeckFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && dataHome[0] == '/') return std::string(dataHome) + "/pairs";
  return HomeFolder(std::getenv("HOME")) + "/.local/share/pairs";
}

bool AnythingAt(const std::string& Name) {
  return access(Name.c_str(), F_OK) == 0;
}

// Recurses upwards until it meets a folder that exists or an empty name, then creates on the way
// back down, putting each new folder at the front. With only "/a" there, "/a/b/c" returns
// {"/a/b/c", "/a/b"}, the order RemoveEmptyFolders needs.
std::vector<std::string> MakeFolder(const std::string& Folder) {
  if (Folder.empty() || IsFolder(Folder)) return {};
  std::vector<std::string> made = MakeFolder(FolderOf(Folder));
  if (mkdir(Folder.c_str(), 0700) == 0) {
    made.insert(made.begin(), Folder);
  } else if (errno != EEXIST) {
    // Saved first, because the rmdir calls in RemoveEmptyFolders may overwrite errno before the
    // message is built.
    const int error = errno;
    RemoveEmptyFolders(made);
    RefuseToWrite(Folder, std::strerror(error));
  }
  return made;
}

void RemoveEmptyFolders(const std::vector<std::string>& Folders) {
  // rmdir refuses a folder that still holds anything, so its failure is ignored. A parent can go
  // only after its child, hence innermost first.
  for (const std::string& folder : Folders) rmdir(folder.c_str());
}

std::string ToolFolder() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string below is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) throw std::runtime_error("Cannot find where pairs-deck is installed");
  return FolderOf(std::string(path, static_cast<std::size_t>(length)));
}

std::string BundledDeckFolder(const std::string& ToolFolder) {
  const std::string prefix = FolderOf(ToolFolder);
  for (const char* under : {"/share/games/pairs", "/share/pairs"}) {
    const std::string folder = prefix + under;
    if (IsRegularFile(folder + "/pictures.bmp")) return folder;
  }
  throw std::runtime_error("Cannot find the bundled deck: no " + Quoted(prefix + "/share") +
                           " folder installed with pairs-deck holds one");
}

std::string FindGame(const std::string& ToolFolder, const char* Path) {
  const std::string beside = ToolFolder + "/pairs";
  if (IsProgram(beside)) return beside;
  const std::string path = Path ? Path : "";
  for (std::size_t start = 0; start <= path.size();) {
    // After the last colon find gives npos, which min turns into the size. For "/usr/bin:/bin"
    // (size 13) the entries span 0 to 8 and 9 to 13, then start becomes 14 and the loop ends.
    const std::size_t end = std::min(path.find(':', start), path.size());
    const std::string folder = path.substr(start, end - start);
    if (!folder.empty() && folder[0] == '/' && IsProgram(folder + "/pairs")) {
      return folder + "/pairs";
    }
    start = end + 1;
  }
  throw std::runtime_error("Cannot find the game: no program pairs beside pairs-deck or on PATH");
}

bool LockDeckFolder(const std::string& Folder, const std::function<void()>& Waiting) {
  // A folder that cannot be opened or a file system that has no locks leaves the play unlocked,
  // as it would be alone: making the deck says what is wrong with the folder, if anything.
  TFileDescriptor folder(open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) return true;
  // Tried without blocking first, so that Waiting is called only when another holder is really in
  // the way.
  if (flock(folder.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return true;
    if (Waiting) Waiting();
    while (flock(folder.Get(), LOCK_EX) != 0) {
      // A signal may interrupt the blocking wait; only then is it tried again.
      if (errno != EINTR) return true;
    }
  }
  // The lock belongs to the folder opened, not to its name, so both identities are compared after
  // the lock is had.
  const std::optional<FileIdentity> locked = IdentityOfOpenFile(folder.Get());
  const std::optional<FileIdentity> named = IdentityOfName(Folder);
  if (!locked || !named || !(*locked == *named)) return false;
  DeckFolderLock.reset();
  // Moved to file scope so that the descriptor, and the lock with it, outlasts this call.
  DeckFolderLock.emplace(std::move(folder));
  return true;
}
