// Playing photos: which of the photos and folders named make the user's deck, where that deck and
// the bundled one live, and which game program plays them.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "deck/deck.h"

// The most photos play puts in a deck: the largest board's pictures.
constexpr int MostPlayedPhotos = 20;

// The folder of the user's own deck. On Linux "$XDG_DATA_HOME/pairs", or
// "$HOME/.local/share/pairs" when XDG_DATA_HOME is unset, empty or relative; on Windows
// "%LOCALAPPDATA%\pairs", the user's local application data folder. Throws std::runtime_error
// when the system names no such folder.
std::string UserDeckFolder();

// Whether Name names a file or folder that is there (for a link: what it names).
bool AnythingAt(const std::string& Name);

// "leaving out "<file>": it is a deck, not a photo", the notice for a deck named among the photos.
std::string DeckLeftOutNotice(const std::string& FileName);

// Takes the lock of the deck folder Folder, which must exist, waiting for it while another play
// holds it; Waiting, when given, is called once first if it must wait. Runs of play for one folder
// so take turns making its deck. The lock is held until the process ends or becomes the game (the
// descriptor closes on exec; on Windows, until the thread that took it ends), or the next call.
// Returns false, holding nothing, when the folder locked is no longer at Folder's name once the
// lock is had (the play before removed it, being cancelled): make it again and lock it again. A
// folder that cannot be opened, or a file system without locks, is left unlocked.
bool LockDeckFolder(const std::string& Folder, const std::function<void()>& Waiting);

// Makes Folder and the folders above it that are missing, each readable by its owner only, as
// the user's data folders are, and returns those it made, the innermost first. Throws
// std::runtime_error "Cannot write "<folder>": <reason>".
std::vector<std::string> MakeFolder(const std::string& Folder);

// Removes each of Folders, in order, that is still empty: what MakeFolder made, when nothing came
// to be written in it. A folder that holds anything stays.
void RemoveEmptyFolders(const std::vector<std::string>& Folders);

// The folder the running pairs-deck program lies in, from the system's own record of it.
std::string ToolFolder();

// The folder of the deck installed with the tool in ToolFolder, which holds pictures.bmp: on Linux
// "../share/games/pairs" (a distribution's games layout) or "../share/pairs" (a plain install),
// on Windows ToolFolder itself, where the downloads put the deck beside the programs. Throws
// std::runtime_error when there is none.
std::string BundledDeckFolder(const std::string& ToolFolder);

// The game program ("pairs", on Windows "pairs.exe") in ToolFolder, else the first in the
// absolute folders of Path (a PATH value, may be null) that is a regular file the user may run.
// Throws std::runtime_error when there is none.
std::string FindGame(const std::string& ToolFolder, const char* Path);

// A photo named that cannot be read, and make's refusal of it.
struct UnreadablePhoto {
  std::string FileName;
  std::string Refusal;  // "Cannot read image "<file>": <reason>"
  std::string Reason;   // <reason>
};

// The photos among Named at Size pixels: each file as named, and for each folder the files
// directly in it whose contents are a picture, by name, hidden ones and subfolders left out. A
// photo named twice, under any name, counts once, and the file at Deck (the deck being replaced)
// not at all. A deck the game plays is no photo: one in a folder is left out, one named is set
// apart. A photo named whose header cannot be read is set apart. Each file is closed once judged,
// so a folder may hold any number of photos whatever the limit of open files; that limit, or
// another shortage of the system's, reached is thrown as SystemShortage, never taken for a
// photo's fault.
struct UsablePhotos {
  std::vector<std::string> Photos;
  std::vector<UnreadablePhoto> Unreadable;
  std::vector<std::string> Decks;  // named, in the order given
};
UsablePhotos FindUsablePhotos(const std::vector<std::string>& Named, int Size,
                              const std::string& Deck);

// "warning: leaving out "<file>": <reason>", for a photo left out of a deck that can do without.
std::string LeftOutWarning(const UnreadablePhoto& Photo);

// The most of Usable photos a board deals every one of: up to MostPlayedPhotos, one pair per
// photo, e.g. 4 of 5 and 14 of 15 to 19 (2, 4, 6, 8, 10, 12, 14 and 20 photos fill a board
// exactly). Zero when Usable is below 2.
int PhotosForFullBoard(int Usable);

// The photos of a deck and those left out of it.
struct PhotoChoice {
  std::vector<std::string> Chosen;   // in the order given
  std::vector<std::string> LeftOut;  // in the order given
};

// Chooses PhotosForFullBoard of the Photos at random, each the same chance, keeping their order.
PhotoChoice ChoosePhotos(const std::vector<std::string>& Photos, std::mt19937& Random);

// The deck play made, and the photos it left out for want of room.
struct PlayedDeck {
  std::string File;
  StripLayout Layout;
  std::vector<std::string> LeftOut;
};

// Makes the deck pictures.bmp in Folder, which must exist, from the photos FindUsablePhotos finds
// among Named, as MakeStrip makes it, with the most of them a board deals, chosen with Random
// when there are more. The deck is play's own: a file there that is no deck, or a damaged one, is
// replaced, when it is a regular file and no link. A deck named among the photos is left out with
// a notice to Report. A photo that cannot be read, found so before or while decoding, is
// left out with a warning to Report while 2 or more remain; else its refusal is thrown, as it is
// when fewer than 2 photos were named.
PlayedDeck MakePlayedDeck(const std::string& Folder, const std::vector<std::string>& Named,
                          int Size, const MakeReport& Report, std::mt19937& Random);
