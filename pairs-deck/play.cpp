// Finding the photos a played deck is made of, the folders of the user's and the bundled decks,
// and the game program.
#include "pairs-deck/play.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

#include "deck/board_plan.h"
#include "deck/deck.h"
#include "deck/deck_decode.h"
#include "deck/deck_files.h"
#include "deck/deck_text.h"

namespace {

const char DeckFileName[] = "pictures.bmp";

std::string FolderOfFile(const std::string& FileName) {
  const std::size_t slash = FileName.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : FileName.substr(0, slash);
}

bool IsFolder(const std::string& Name) {
  struct stat status {};
  return stat(Name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsRegularFile(const std::string& Name) {
  struct stat status {};
  return stat(Name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool IsProgram(const std::string& Name) {
  return IsRegularFile(Name) && access(Name.c_str(), X_OK) == 0;
}

std::string HomeFolder(const char* Home) {
  if (Home && Home[0] == '/') return Home;
  const passwd* user = getpwuid(getuid());
  if (!user || !user->pw_dir || user->pw_dir[0] != '/') {
    throw std::runtime_error("Cannot find the home folder: HOME is not set");
  }
  return user->pw_dir;
}

// The names directly in Folder, hidden ones left out, sorted so that a choice replays alike.
std::vector<std::string> VisibleNames(const std::string& Folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(Folder.c_str()), closedir);
  if (!listing) {
    throw std::runtime_error("Cannot read folder " + Quoted(Folder) + ": " + std::strerror(errno));
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing.get())) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the open file's contents are in a format the toolkit reads: what makes a file in a
// folder a photo, whatever its name.
bool HoldsPicture(const PictureFile& Picture) {
  const std::unique_ptr<QIODevice> device = OpenPictureDevice(Picture);
  return !QImageReader::imageFormat(device.get()).isEmpty();
}

// The photos of one folder: its regular files that hold a picture; a file gone or unreadable
// meanwhile is no photo of it.
std::vector<PictureFile> PhotosInFolder(const std::string& Folder) {
  std::vector<PictureFile> photos;
  const std::string prefix = Folder.back() == '/' ? Folder : Folder + '/';
  for (const std::string& name : VisibleNames(Folder)) {
    try {
      PictureFile picture = OpenPictureFile(prefix + name);
      if (HoldsPicture(picture)) photos.push_back(std::move(picture));
    } catch (const std::runtime_error&) {
    }
  }
  return photos;
}

// How make's refusal of the picture FileName begins.
std::string ReadRefusalStart(const std::string& FileName) {
  return "Cannot read image " + Quoted(FileName) + ": ";
}

}  // namespace

std::string UserDeckFolder(const char* XdgDataHome, const char* Home) {
  if (XdgDataHome && XdgDataHome[0] == '/') return std::string(XdgDataHome) + "/pairs";
  return HomeFolder(Home) + "/.local/share/pairs";
}

std::vector<std::string> MakeFolder(const std::string& Folder) {
  if (Folder.empty() || IsFolder(Folder)) return {};
  std::vector<std::string> made = MakeFolder(FolderOfFile(Folder));
  if (mkdir(Folder.c_str(), 0700) == 0) {
    made.insert(made.begin(), Folder);
  } else if (errno != EEXIST) {
    const int error = errno;
    RemoveEmptyFolders(made);
    RefuseToWrite(Folder, std::strerror(error));
  }
  return made;
}

void RemoveEmptyFolders(const std::vector<std::string>& Folders) {
  for (const std::string& folder : Folders) rmdir(folder.c_str());
}

std::string ToolFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) throw std::runtime_error("Cannot find where pairs-deck is installed");
  return FolderOfFile(std::string(path, static_cast<std::size_t>(length)));
}

std::string BundledDeckFolder(const std::string& ToolFolder) {
  const std::string prefix = FolderOfFile(ToolFolder);
  for (const char* under : {"/share/games/pairs", "/share/pairs"}) {
    const std::string folder = prefix + under;
    if (IsRegularFile(folder + '/' + DeckFileName)) return folder;
  }
  throw std::runtime_error("Cannot find the bundled deck: no " + Quoted(prefix + "/share") +
                           " folder installed with pairs-deck holds one");
}

std::string FindGame(const std::string& ToolFolder, const char* Path) {
  const std::string beside = ToolFolder + "/pairs";
  if (IsProgram(beside)) return beside;
  const std::string path = Path ? Path : "";
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    const std::string folder = path.substr(start, end - start);
    if (!folder.empty() && folder[0] == '/' && IsProgram(folder + "/pairs")) {
      return folder + "/pairs";
    }
    start = end + 1;
  }
  throw std::runtime_error("Cannot find the game: no program pairs beside pairs-deck or on PATH");
}

UsablePhotos FindUsablePhotos(const std::vector<std::string>& Named, int Size,
                              const std::string& Deck) {
  UsablePhotos usable;
  std::set<std::pair<dev_t, ino_t>> seen;
  struct stat deck {};
  if (stat(Deck.c_str(), &deck) == 0) seen.emplace(deck.st_dev, deck.st_ino);
  const auto keep = [&](const PictureFile& Picture) {
    if (seen.emplace(Picture.Identity.Device, Picture.Identity.Inode).second) {
      usable.Photos.push_back(Picture.FileName);
    }
  };
  for (const std::string& name : Named) {
    if (IsFolder(name)) {
      for (const PictureFile& picture : PhotosInFolder(name)) keep(picture);
      continue;
    }
    try {
      const PictureHeader header = ReadPictureHeader(name, Size);
      keep(header.Picture);
    } catch (const std::runtime_error& refusal) {
      usable.Unreadable.push_back({name, refusal.what()});
    }
  }
  return usable;
}

int PhotosForFullBoard(int Usable) {
  for (int count = std::min(Usable, MostPlayedPhotos); count >= 2; --count) {
    try {
      PlanBoard(count, MinPictureSize);
      return count;
    } catch (const std::runtime_error&) {
    }
  }
  return 0;
}

PhotoChoice ChoosePhotos(const std::vector<std::string>& Photos, std::mt19937& Random) {
  const std::size_t count =
      static_cast<std::size_t>(PhotosForFullBoard(static_cast<int>(Photos.size())));
  std::vector<std::size_t> order(Photos.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), Random);
  std::vector<bool> chosen(Photos.size(), false);
  for (std::size_t k = 0; k < count; ++k) chosen[order[k]] = true;
  PhotoChoice choice;
  for (std::size_t k = 0; k < Photos.size(); ++k) {
    (chosen[k] ? choice.Chosen : choice.LeftOut).push_back(Photos[k]);
  }
  return choice;
}

std::string LeftOutWarning(const UnreadablePhoto& Photo) {
  const std::string start = ReadRefusalStart(Photo.FileName);
  std::string reason = Photo.Refusal;
  if (reason.compare(0, start.size(), start) == 0) reason.erase(0, start.size());
  return "warning: leaving out " + Quoted(Photo.FileName) + ": " + reason;
}

const std::string* RefusedPhoto(const std::string& Refusal,
                                const std::vector<std::string>& Photos) {
  for (const std::string& photo : Photos) {
    const std::string start = ReadRefusalStart(photo);
    if (Refusal.compare(0, start.size(), start) == 0) return &photo;
  }
  return nullptr;
}

PlayedDeck MakePlayedDeck(const std::string& Folder, const std::vector<std::string>& Named,
                          int Size, const MakeReport& Report, std::mt19937& Random) {
  PlayedDeck played;
  played.File = Folder + '/' + DeckFileName;
  UsablePhotos usable = FindUsablePhotos(Named, Size, played.File);
  std::size_t warned = 0;
  for (;;) {
    if (PhotosForFullBoard(static_cast<int>(usable.Photos.size())) == 0) {
      if (!usable.Unreadable.empty()) throw std::runtime_error(usable.Unreadable.front().Refusal);
      throw std::runtime_error("A deck needs at least 2 photos, and " +
                               std::string(usable.Photos.empty() ? "none" : "only 1") +
                               " was found");
    }
    for (; warned < usable.Unreadable.size(); ++warned) {
      if (Report.Notice) Report.Notice(LeftOutWarning(usable.Unreadable[warned]));
    }
    const PhotoChoice choice = ChoosePhotos(usable.Photos, Random);
    try {
      played.Layout = MakeStrip(played.File, choice.Chosen, Size, Report);
      played.LeftOut = choice.LeftOut;
      return played;
    } catch (const std::runtime_error& refusal) {
      // A photo damaged past its header shows only while it is decoded: the others do without it.
      const std::string* photo = RefusedPhoto(refusal.what(), choice.Chosen);
      if (!photo) throw;
      usable.Unreadable.push_back({*photo, refusal.what()});
      usable.Photos.erase(std::find(usable.Photos.begin(), usable.Photos.end(), *photo));
    }
  }
}
