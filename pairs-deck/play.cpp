// Finding the photos a played deck is made of, the folders of the user's and the bundled decks,
// and the game program.
#include "pairs-deck/play.h"

#include <QImageReader>
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include "deck/board_plan.h"
#include "deck/deck.h"
#include "deck/deck_decode.h"
#include "deck/deck_files.h"
#include "deck/deck_text.h"
#include "deck/heif_decode.h"
#include "pairs-deck/folders.h"

namespace {

const char DeckFileName[] = "pictures.bmp";
const char OnePhotoRefusal[] =
    "A deck needs at least 2 photos, and only 1 was found. Select 2 or more photos, or a "
    "folder's photos, and open them with Pairs";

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
  for (const std::string& name : VisibleNames(Folder)) {
    try {
      const PictureFile picture = OpenPictureFile(InFolder(Folder, name));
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

}  // namespace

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

std::string LeftOutWarning(const UnreadablePhoto& Photo) {
  return "warning: leaving out " + Quoted(Photo.FileName) + ": " + Photo.Reason;
}

PlayedDeck MakePlayedDeck(const std::string& Folder, const std::vector<std::string>& Named,
                          int Size, const MakeReport& Report, std::mt19937& Random) {
  PlayedDeck played;
  played.File = InFolder(Folder, DeckFileName);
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
