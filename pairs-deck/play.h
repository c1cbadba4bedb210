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

// The folder of the user's own deck: "$XDG_DATA_HOME/pairs", or "$HOME/.local/share/pairs" when
// XDG_DATA_HOME is unset, empty or relative (either argument may be null).
std::string UserDeckFolder(const char* XdgDataHome, const char* Home);

// Makes Folder and the folders above it that are missing, each readable by its owner only, as
// the user's data folders are, and returns those it made, the innermost first. Throws
// std::runtime_error "Cannot write "<folder>": <reason>".
std::vector<std::string> MakeFolder(const std::string& Folder);

// Removes each of Folders, in order, that is still empty: what MakeFolder made, when nothing came
// to be written in it. A folder that holds anything stays.
void RemoveEmptyFolders(const std::vector<std::string>& Folders);

// The folder the running pairs-deck program lies in, from the system's own record of it.
std::string ToolFolder();

// The folder of the deck installed with the tool in ToolFolder: "../share/games/pairs" (a
// distribution's games layout) or "../share/pairs" (a plain install), whichever holds
// pictures.bmp. Throws std::runtime_error when neither does.
std::string BundledDeckFolder(const std::string& ToolFolder);

// The game program: "pairs" in ToolFolder, else the first in the absolute folders of Path (a
// PATH value, may be null) that is a regular file the user may run. Throws std::runtime_error
// when there is none.
std::string FindGame(const std::string& ToolFolder, const char* Path);

// A photo named that cannot be read, and make's refusal of it.
struct UnreadablePhoto {
  std::string FileName;
  std::string Refusal;  // "Cannot read image "<file>": <reason>"
};

// The photos among Named at Size pixels: each file as named, and for each folder the files
// directly in it whose contents are a picture, by name, hidden ones and subfolders left out. A
// photo named twice, under any name, counts once, and the file at Deck (the deck being replaced)
// not at all. A photo named whose header cannot be read is set apart.
struct UsablePhotos {
  std::vector<std::string> Photos;
  std::vector<UnreadablePhoto> Unreadable;
};
UsablePhotos FindUsablePhotos(const std::vector<std::string>& Named, int Size,
                              const std::string& Deck);

// "warning: leaving out "<file>": <reason>", for a photo left out of a deck that can do without.
std::string LeftOutWarning(const UnreadablePhoto& Photo);

// The photo among Photos whose refusal Refusal is, if any.
const std::string* RefusedPhoto(const std::string& Refusal, const std::vector<std::string>& Photos);

// The most of Usable photos a board takes with no card left black: up to MostPlayedPhotos, e.g.
// 16 of 17 (17 pictures give no board). Zero when Usable is below 2.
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
// among Named, as MakeStrip makes it, with the most of them a full board takes, chosen with
// Random when there are more. A photo that cannot be read, found so before or while decoding, is
// left out with a warning to Report while 2 or more remain; else its refusal is thrown, as it is
// when fewer than 2 photos were named.
PlayedDeck MakePlayedDeck(const std::string& Folder, const std::vector<std::string>& Named,
                          int Size, const MakeReport& Report, std::mt19937& Random);
