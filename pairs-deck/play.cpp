// Finding the photos a played deck is made of, the folders of the user's and the bundled decks,
// and the game program.
#include "pairs-deck/play.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "deck/board_plan.h"
#include "deck/deck.h"
#include "deck/deck_decode.h"
#include "deck/deck_files.h"
#include "deck/deck_text.h"
#include "deck/heif_decode.h"

namespace {

const char DeckFileName[] = "pictures.bmp";
const char OnePhotoRefusal[] =
    "A deck needs at least 2 photos, and only 1 was found. Select 2 or more photos, or a "
    "folder's photos, and open them with Pairs";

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

// The format the open file's contents are in, as libheif or the toolkit tells it ("heif" for
// phone photos); empty for none this tool reads.
QByteArray PictureFormat(const PictureFile& Picture) {
  const std::unique_ptr<QIODevice> device = OpenPictureDevice(Picture);
  if (IsHeifPicture(device->peek(16))) return "heif";
  return QImageReader::imageFormat(device.get());
}

// Whether the picture is a deck the game plays: a strip, never a photo.
bool IsDeckPicture(const std::string& FileName, const QByteArray& Format) {
  return Format == "bmp" && IsDeck(FileName);
}

// A photo of a folder, judged and closed again.
struct FolderPhoto {
  std::string FileName;
  FileIdentity Identity;
};

// The photos of one folder: its regular files that hold a picture and are no deck; a file gone or
// unreadable meanwhile is no photo of it. Each file is closed before the next is opened.
std::vector<FolderPhoto> PhotosInFolder(const std::string& Folder) {
  std::vector<FolderPhoto> photos;
  const std::string prefix = Folder.back() == '/' ? Folder : Folder + '/';
  for (const std::string& name : VisibleNames(Folder)) {
    try {
      const PictureFile picture = OpenPictureFile(prefix + name);
      const QByteArray format = PictureFormat(picture);
      if (!format.isEmpty() && !IsDeckPicture(picture.FileName, format)) {
        photos.push_back({picture.FileName, picture.Identity});
      }
    } catch (const SystemShortage&) {
      throw;
    } catch (const std::runtime_error&) {
    }
  }
  return photos;
}

// The lock that makes runs of play for one deck folder take turns, held while the process lives.
std::optional<TFileDescriptor> DeckFolderLock;

}  // namespace

std::string UserDeckFolder(const char* XdgDataHome, const char* Home) {
  if (XdgDataHome && XdgDataHome[0] == '/') return std::string(XdgDataHome) + "/pairs";
  return HomeFolder(Home) + "/.local/share/pairs";
}

std::vector<std::string> MakeFolder(const std::string& Folder) {
  if (Folder.empty() || IsFolder(Folder)) return {};
  std::vector<std::string> made = MakeFolder(FolderOf(Folder));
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
  return FolderOf(std::string(path, static_cast<std::size_t>(length)));
}

std::string BundledDeckFolder(const std::string& ToolFolder) {
  const std::string prefix = FolderOf(ToolFolder);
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
  std::set<FileIdentity> seen;
  if (const std::optional<FileIdentity> deck = IdentityOfName(Deck)) seen.insert(*deck);
  const auto keep = [&](const std::string& FileName, FileIdentity Identity) {
    if (seen.insert(Identity).second) usable.Photos.push_back(FileName);
  };
  for (const std::string& name : Named) {
    if (IsFolder(name)) {
      for (const FolderPhoto& photo : PhotosInFolder(name)) keep(photo.FileName, photo.Identity);
      continue;
    }
    try {
      const PictureHeader header = ReadPictureHeader(name, Size);
      const FileIdentity identity = header.Picture.Identity;
      if (!IsDeckPicture(name, header.Format)) {
        keep(header.Picture.FileName, identity);
      } else if (seen.insert(identity).second) {
        usable.Decks.push_back(name);
      }
    } catch (const SystemShortage&) {
      throw;
    } catch (const PictureRefusal& refusal) {
      usable.Unreadable.push_back({name, refusal.what(), refusal.Reason});
    } catch (const std::runtime_error& refusal) {
      usable.Unreadable.push_back({name, refusal.what(), refusal.what()});
    }
  }
  return usable;
}

int PhotosForFullBoard(int Usable) {
  for (int count = std::min(Usable, MostPlayedPhotos); count >= 2; --count) {
    try {
      if (UnusedPictures(PlanBoard(count, MinPictureSize)) == 0) return count;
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

std::string DeckLeftOutNotice(const std::string& FileName) {
  return "leaving out " + Quoted(FileName) + ": it is a deck, not a photo";
}

bool LockDeckFolder(const std::string& Folder, const std::function<void()>& Waiting) {
  // A folder that cannot be opened or a file system that has no locks leaves the play unlocked,
  // as it would be alone: making the deck says what is wrong with the folder, if anything.
  TFileDescriptor folder(open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) return true;
  if (flock(folder.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return true;
    if (Waiting) Waiting();
    while (flock(folder.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) return true;
    }
  }
  const std::optional<FileIdentity> locked = IdentityOfOpenFile(folder.Get());
  const std::optional<FileIdentity> named = IdentityOfName(Folder);
  if (!locked || !named || !(*locked == *named)) return false;
  DeckFolderLock.reset();
  DeckFolderLock.emplace(std::move(folder));
  return true;
}

std::string LeftOutWarning(const UnreadablePhoto& Photo) {
  return "warning: leaving out " + Quoted(Photo.FileName) + ": " + Photo.Reason;
}

PlayedDeck MakePlayedDeck(const std::string& Folder, const std::vector<std::string>& Named,
                          int Size, const MakeReport& Report, std::mt19937& Random) {
  PlayedDeck played;
  played.File = Folder + '/' + DeckFileName;
  UsablePhotos usable = FindUsablePhotos(Named, Size, played.File);
  for (const std::string& deck : usable.Decks) {
    if (Report.Notice) Report.Notice(DeckLeftOutNotice(deck));
  }
  std::size_t warned = 0;
  for (;;) {
    if (PhotosForFullBoard(static_cast<int>(usable.Photos.size())) == 0) {
      if (!usable.Unreadable.empty()) throw std::runtime_error(usable.Unreadable.front().Refusal);
      // One photo is what a double-click on a photo gives, where Pairs opens photos by default.
      if (usable.Photos.size() == 1) throw std::runtime_error(OnePhotoRefusal);
      throw std::runtime_error("A deck needs at least 2 photos, and none was found");
    }
    for (; warned < usable.Unreadable.size(); ++warned) {
      if (Report.Notice) Report.Notice(LeftOutWarning(usable.Unreadable[warned]));
    }
    const PhotoChoice choice = ChoosePhotos(usable.Photos, Random);
    try {
      played.Layout = MakeStrip(played.File, choice.Chosen, Size, Report, OwnOutput::Replaced);
      played.LeftOut = choice.LeftOut;
      return played;
    } catch (const PictureRefusal& refusal) {
      // A photo damaged past its header shows only while it is decoded: the others do without it.
      const auto photo = std::find(usable.Photos.begin(), usable.Photos.end(), refusal.FileName);
      if (photo == usable.Photos.end()) throw;
      usable.Unreadable.push_back({refusal.FileName, refusal.what(), refusal.Reason});
      usable.Photos.erase(photo);
    }
  }
}
