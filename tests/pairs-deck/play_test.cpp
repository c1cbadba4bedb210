// pairs-deck play on the real binary: which photos of a selection make the user's deck, the
// messages, that nothing but the deck changes, and that the game starts in the deck's folder. A
// stand-in game beside the tool records where and how it was started.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/deck_runs.h"

namespace {

constexpr int CardSize = 8;

// Photo K's one colour, different for every K below 200.
QRgb PhotoColour(int K) {
  return qRgb(20 + K, 240 - K, (K * 53) % 256);
}

// The photo whose colour Colour is, or -1.
int PhotoOfColour(QRgb Colour) {
  for (int k = 0; k < 200; ++k) {
    if (PhotoColour(k) == Colour) return k;
  }
  return -1;
}

void WritePhoto(const QString& Path, int K) {
  QImage photo(CardSize, CardSize, QImage::Format_RGB32);
  photo.fill(PhotoColour(K));
  ASSERT_TRUE(photo.save(Path, "PNG")) << Path.toStdString();
}

void WriteBytes(const QString& Path, const QByteArray& Bytes) {
  QFile file(Path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << Path.toStdString();
  file.write(Bytes);
}

// A PNG whose header is whole and whose pixels are cut off: found unreadable only when decoded.
QByteArray CutShortPng() {
  QImage photo(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) photo.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) % 256));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  photo.save(&buffer, "PNG");
  return bytes.left(bytes.size() / 2);
}

// A temporary root holding the tool and a stand-in game in bin/, the user's data folder, a home
// folder and the photos.
class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FRoot.isValid());
    for (const char* folder : {"bin", "data", "home", "photos"}) {
      ASSERT_TRUE(QDir(Root()).mkpath(folder));
    }
    ASSERT_TRUE(QFile::copy(PAIRS_DECK_PATH, Tool()));
    WriteBytes(Root() + "/bin/pairs",
               "#!/bin/sh\npwd >\"$PAIRS_PLAY_RECORD\"\necho \"$0 $#\" >>\"$PAIRS_PLAY_RECORD\"\n");
    QFile::setPermissions(Root() + "/bin/pairs", QFile::ReadOwner | QFile::ExeOwner);
  }

  QString Root() const { return FRoot.path(); }
  QString Tool() const { return Root() + "/bin/pairs-deck"; }
  QString Photos() const { return Root() + "/photos"; }
  QString UserFolder() const { return Root() + "/data/pairs"; }
  QString Deck() const { return UserFolder() + "/pictures.bmp"; }
  QString Record() const { return Root() + "/record"; }

  ToolRun Play(const QStringList& Args, const QStringList& Environment = {}) {
    return RunProgram(Tool(), QStringList{"play"} + Args, Photos(),
                      QStringList{"XDG_DATA_HOME=" + Root() + "/data", "HOME=" + Root() + "/home",
                                  "PAIRS_PLAY_RECORD=" + Record()} +
                          Environment);
  }

  // The folder the stand-in game was started in, and its program and argument count; empty when
  // it was not started.
  std::string GameStart() const {
    QFile record(Record());
    if (!record.open(QIODevice::ReadOnly)) return {};
    return record.readAll().toStdString();
  }

  // The photos, by number, whose colours the deck's pictures show, in strip order.
  std::vector<int> PhotosInDeck() const {
    const QImage strip(Deck(), "BMP");
    std::vector<int> photos;
    if (strip.height() != CardSize + 1) return photos;
    for (int x = CardSize / 2; x < strip.width(); x += CardSize) {
      photos.push_back(PhotoOfColour(strip.pixel(x, CardSize / 2) | 0xff000000u));
    }
    return photos;
  }

 private:
  QTemporaryDir FRoot;
};

// One selection of photos: what lies in the photos folder, what play is given, and what it must
// make of it.
struct Selection {
  const char* Name;
  int Photos;                      // photos 0 .. Photos-1, named by PhotoName
  std::vector<std::string> Extra;  // other files and folders, see MakeExtra
  std::vector<std::string> Args;   // "*" for every photo by name, else names under photos/
  int Chosen;                      // 0: refused
  std::vector<std::string> ErrLines;
};

void PrintTo(const Selection& Row, std::ostream* Out) {
  *Out << Row.Name;
}

std::string PhotoName(int K) {
  static const char* const Forms[] = {"photo %1.png", "new\nline %1.png", "ñandú %1.png"};
  return QString::fromUtf8(Forms[K % 3]).arg(K).toStdString();
}

// Files beside the photos: "notes.txt" (text), ".hidden.png" (a photo, hidden), "sub/" (a folder
// with a photo), "renamed.txt" (a photo by contents), "broken.jpg" (no picture), "cut.png" (cut
// short after its header).
void MakeExtra(const QString& Folder, const std::string& Extra) {
  const QString path = Folder + '/' + QString::fromStdString(Extra);
  if (Extra == "notes.txt") {
    WriteBytes(path, "Holidays, 2026\n");
  } else if (Extra == ".hidden.png") {
    WritePhoto(path, 190);
  } else if (Extra == "sub") {
    QDir(Folder).mkdir("sub");
    WritePhoto(path + "/inside.png", 191);
  } else if (Extra == "renamed.txt") {
    WritePhoto(path, 192);
  } else if (Extra == "broken.jpg") {
    WriteBytes(path, "no photo at all\n");
  } else if (Extra == "cut.png") {
    WriteBytes(path, CutShortPng());
  }
}

const char BrokenRefused[] =
    "Cannot read image \"broken.jpg\": not a picture this tool can read (PNG, JPEG, BMP, GIF, "
    "...).";
const char BrokenLeftOut[] =
    "pairs-deck: warning: leaving out \"broken.jpg\": not a picture this tool can read (PNG, "
    "JPEG, BMP, GIF, ...).";

const Selection Selections[] = {
    {"TwoPhotos", 2, {}, {"*"}, 2, {}},
    {"FivePhotosAllPlayed", 5, {}, {"*"}, 5, {}},
    {"SeventeenPhotosGiveSixteen", 17, {}, {"*"}, 16, {}},
    {"TwentyOnePhotosGiveTwenty", 21, {}, {"*"}, 20, {}},
    {"HundredFiftyPhotosGiveTwenty", 150, {}, {"*"}, 20, {}},
    {"AFolderStandsForItsPhotos", 8, {}, {"."}, 8, {}},
    {"AFolderLeavesOutSubfoldersTextAndHiddenFiles",
     6,
     {"notes.txt", ".hidden.png", "sub", "renamed.txt"},
     {"."},
     6,
     {}},
    {"AnUnreadablePhotoAmongManyIsLeftOut",
     12,
     {"broken.jpg"},
     {"*", "broken.jpg"},
     12,
     {BrokenLeftOut}},
    {"AnUnreadablePhotoBesideTwoIsLeftOut",
     2,
     {"broken.jpg"},
     {"*", "broken.jpg"},
     2,
     {BrokenLeftOut}},
    {"AnUnreadablePhotoBesideOneIsRefused",
     1,
     {"broken.jpg"},
     {"*", "broken.jpg"},
     0,
     {BrokenRefused}},
    {"APhotoCutShortIsFoundWhileDecodingAndLeftOut",
     4,
     {"cut.png"},
     {"*", "cut.png"},
     4,
     {"pairs-deck: warning: leaving out \"cut.png\": "}},
    {"AFolderWithOnePhotoIsRefused",
     1,
     {"notes.txt"},
     {"."},
     0,
     {"A deck needs at least 2 photos, and only 1 was found."}},
};

class PlaySelectionTest : public PlayTest, public ::testing::WithParamInterface<Selection> {};

TEST_P(PlaySelectionTest, MakesTheDeckOfTheMostPhotosABoardTakesAndStartsTheGameOnIt) {
  const Selection& row = GetParam();
  std::set<int> offered;
  QStringList args{"--size", QString::number(CardSize)};
  for (int k = 0; k < row.Photos; ++k) {
    WritePhoto(Photos() + '/' + QString::fromStdString(PhotoName(k)), k);
    offered.insert(k);
  }
  for (const std::string& extra : row.Extra) MakeExtra(Photos(), extra);
  if (std::find(row.Extra.begin(), row.Extra.end(), "renamed.txt") != row.Extra.end()) {
    offered.insert(192);
  }
  for (const std::string& arg : row.Args) {
    if (arg != "*") {
      args << QString::fromStdString(arg);
      continue;
    }
    for (int k = 0; k < row.Photos; ++k) args << QString::fromStdString(PhotoName(k));
  }
  const auto photosBefore = FolderContents(Photos());
  const auto rootBefore = FolderContents(Root());

  const ToolRun run = Play(args);

  EXPECT_EQ(FolderContents(Photos()), photosBefore) << "a photo changed";
  auto rootAfter = FolderContents(Root());
  // A refused play leaves not even the data folder it made.
  if (row.Chosen > 0) {
    for (const char* made : {"data/pairs", "data/pairs/pictures.bmp", "record"}) {
      rootAfter.erase(made);
    }
  }
  EXPECT_EQ(rootAfter, rootBefore) << "a file beside the deck changed";
  for (const std::string& line : row.ErrLines) {
    EXPECT_NE(run.Err.find(line), std::string::npos) << run.Err << "lacks\n" << line;
  }
  if (row.Chosen == 0) {
    EXPECT_EQ(run.ExitCode, 1) << run.Err;
    EXPECT_FALSE(QFile::exists(Deck())) << "a refused play wrote a deck";
    EXPECT_EQ(GameStart(), "") << "a refused play started the game";
    return;
  }
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_TRUE(StartsWith(
      run.Out, Deck().toStdString() + ": " + std::to_string(row.Chosen) + " pictures of 8x8 -> "))
      << run.Out;
  EXPECT_EQ(GameStart(),
            UserFolder().toStdString() + '\n' + (Root() + "/bin/pairs 0\n").toStdString());
  const std::vector<int> taken = PhotosInDeck();
  const std::set<int> distinct(taken.begin(), taken.end());
  EXPECT_EQ(static_cast<int>(taken.size()), row.Chosen);
  EXPECT_EQ(distinct.size(), taken.size()) << "a photo was taken twice";
  for (int photo : taken) EXPECT_TRUE(offered.count(photo)) << "took photo " << photo;
}

INSTANTIATE_TEST_SUITE_P(Selections, PlaySelectionTest, ::testing::ValuesIn(Selections),
                         [](const ::testing::TestParamInfo<Selection>& Info) {
                           return std::string(Info.param.Name);
                         });

// The photos a deck takes of more than it holds are drawn afresh each time: two plays of 40
// photos taking the same 20 would happen once in 10^11.
TEST_F(PlayTest, ChoosesThePhotosAfreshAtEachPlay) {
  QStringList args{"--size", QString::number(CardSize)};
  for (int k = 0; k < 40; ++k) {
    WritePhoto(Photos() + QString("/%1.png").arg(k), k);
    args << QString("%1.png").arg(k);
  }
  ASSERT_EQ(Play(args).ExitCode, 0);
  const std::vector<int> first = PhotosInDeck();
  ASSERT_EQ(Play(args).ExitCode, 0);
  EXPECT_EQ(first.size(), 20u);
  EXPECT_NE(PhotosInDeck(), first);
}

// The photos left out for want of room are named in one line on a terminal, and only there: the
// desktop's journal has no use for them.
TEST_F(PlayTest, NamesThePhotosLeftOutOnATerminalOnly) {
  QStringList args{"--size", QString::number(CardSize)};
  for (int k = 0; k < 22; ++k) {
    WritePhoto(Photos() + QString("/%1.png").arg(k), k);
    args << QString("%1.png").arg(k);
  }
  const ToolRun piped = Play(args);
  ASSERT_EQ(piped.ExitCode, 0) << piped.Err;
  EXPECT_EQ(piped.Err, "");
  const QString command = "'" + Tool() + "' play " + args.join(' ');
  const ToolRun onTerminal =
      RunProgram("script", {"-qec", command, "/dev/null"}, Photos(),
                 {"XDG_DATA_HOME=" + Root() + "/data", "PAIRS_PLAY_RECORD=" + Record()});
  ASSERT_EQ(onTerminal.ExitCode, 0) << onTerminal.Out;
  const std::size_t line =
      onTerminal.Out.find("pairs-deck: left out 2 of 22 photos, chosen at random: \"");
  ASSERT_NE(line, std::string::npos) << onTerminal.Out;
  const std::string named = onTerminal.Out.substr(line, onTerminal.Out.find('\n', line) - line);
  EXPECT_EQ(std::count(named.begin(), named.end(), ','), 2) << named;
  EXPECT_TRUE(EndsWith(named, ".png\".\r")) << named;
}

// With no photo, play starts the game on a deck already there. Where the game and the bundled
// deck are installed is told by the tool's own place, never by the folder it runs in.
struct NoPhotoCase {
  const char* Name;
  bool UserDeck;          // the user has played photos before
  bool Installed;         // a bundled deck lies in ../share/pairs beside bin/
  bool GameOnPath;        // the game is not beside the tool but in a folder on PATH
  const char* Args;       // "" or "--bundled"
  const char* StartedIn;  // "user", "bundled", or "" when refused
  const char* ErrStart;
};

const NoPhotoCase NoPhotoCases[] = {
    {"TheUsersDeck", true, true, false, "", "user", ""},
    {"TheBundledDeckWhenTheUserHasNone", false, true, false, "", "bundled", ""},
    {"TheBundledDeckWhenAsked", true, true, false, "--bundled", "bundled", ""},
    {"TheGameFoundOnPath", true, false, true, "", "user", ""},
    {"NoBundledDeckIsRefused", false, false, false, "--bundled", "",
     "Cannot find the bundled deck"},
    {"NoGameIsRefused", true, true, false, "", "", "Cannot find the game"},
};

class PlayNoPhotoTest : public PlayTest, public ::testing::WithParamInterface<NoPhotoCase> {};

TEST_P(PlayNoPhotoTest, StartsTheGameOnTheDeckThereIs) {
  const NoPhotoCase& row = GetParam();
  const QString bundled = Root() + "/share/pairs";
  if (row.UserDeck) {
    ASSERT_TRUE(QDir().mkpath(UserFolder()));
    ASSERT_TRUE(QFile::copy(PAIRS_SOURCE_DIR "/assets/pictures.bmp", Deck()));
  }
  if (row.Installed) {
    ASSERT_TRUE(QDir().mkpath(bundled));
    ASSERT_TRUE(QFile::copy(PAIRS_SOURCE_DIR "/assets/pictures.bmp", bundled + "/pictures.bmp"));
  }
  QStringList environment{"PATH=/usr/bin:/bin"};
  const bool noGame = std::string(row.ErrStart) == "Cannot find the game";
  if (row.GameOnPath || noGame) {
    ASSERT_TRUE(QDir().mkpath(Root() + "/path"));
    ASSERT_TRUE(QFile::rename(Root() + "/bin/pairs", Root() + "/path/pairs"));
    // A relative folder on PATH names nothing: the game there is never started.
    environment =
        QStringList{row.GameOnPath ? "PATH=/usr/bin:" + Root() + "/path" : "PATH=../path:/usr/bin"};
  }
  const auto before = FolderContents(Root());

  const ToolRun run =
      Play(std::string(row.Args).empty() ? QStringList{} : QStringList{row.Args}, environment);

  auto after = FolderContents(Root());
  after.erase("record");
  EXPECT_EQ(after, before) << "playing a deck there changed a file";
  if (std::string(row.StartedIn).empty()) {
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(StartsWith(run.Err, row.ErrStart)) << run.Err;
    EXPECT_EQ(GameStart(), "");
    return;
  }
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const QString folder = std::string(row.StartedIn) == "user" ? UserFolder() : bundled;
  EXPECT_TRUE(StartsWith(GameStart(), folder.toStdString() + '\n')) << GameStart();
  EXPECT_TRUE(EndsWith(GameStart(), "/pairs 0\n")) << GameStart();
}

INSTANTIATE_TEST_SUITE_P(NoPhoto, PlayNoPhotoTest, ::testing::ValuesIn(NoPhotoCases),
                         [](const ::testing::TestParamInfo<NoPhotoCase>& Info) {
                           return std::string(Info.param.Name);
                         });

}  // namespace
