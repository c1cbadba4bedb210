// pairs-deck play on the real binary: which photos of a selection make the user's deck, the
// messages, that nothing but the deck changes, and that the game starts in the deck's folder. A
// stand-in game beside the tool records where and how it was started.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/deck_runs.h"
#include "support/photos.h"

namespace {

constexpr int CardSize = 8;

// Photo K's one colour, different for every K below 200.
QRgb ColourOfPhoto(int K) {
  return qRgb(20 + K, 240 - K, (K * 53) % 256);
}

// The photo whose colour Colour is, or -1.
int PhotoOfColour(QRgb Colour) {
  for (int k = 0; k < 200; ++k) {
    if (ColourOfPhoto(k) == Colour) return k;
  }
  return -1;
}

void WritePhoto(const QString& Path, int K) {
  QImage photo(CardSize, CardSize, QImage::Format_RGB32);
  photo.fill(ColourOfPhoto(K));
  ASSERT_TRUE(photo.save(Path, "PNG")) << Path.toStdString();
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
  int Plays = 1;  // played again and again, each time alike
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
// short after its header), "pictures.bmp" (a deck, as make puts one beside the photos).
void MakeExtra(const QString& Folder, const std::string& Extra) {
  const QString path = Folder + '/' + QString::fromStdString(Extra);
  if (Extra == "pictures.bmp") {
    ASSERT_TRUE(QFile::copy(PAIRS_SOURCE_DIR "/assets/pictures.bmp", path));
  } else if (Extra == "notes.txt") {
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
    {"FivePhotosGiveFour", 5, {}, {"*"}, 4, {}},
    {"SeventeenPhotosGiveFourteen", 17, {}, {"*"}, 14, {}},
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
     3,
     {"cut.png"},
     {"*", "cut.png"},
     2,
     {"pairs-deck: warning: leaving out \"cut.png\": "}},
    // The deck make writes beside the photos is no photo: the folder plays every time.
    {"AFolderWithItsDeckPlaysEveryTime", 6, {"pictures.bmp"}, {"."}, 6, {}, 3},
    {"ADeckNamedAmongThePhotosIsLeftOut",
     4,
     {"pictures.bmp"},
     {"*", "pictures.bmp"},
     4,
     {"pairs-deck: leaving out \"pictures.bmp\": it is a deck, not a photo."},
     2},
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

  ToolRun run = Play(args);
  for (int again = 1; again < row.Plays && run.ExitCode == 0; ++again) run = Play(args);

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

// How many of 1 to 25 photos a deck takes: the most a board deals every one of, so that no photo
// taken is left undealt (the last by name, as it once was with 5, 9, 13 and 16 to 19).
const int TakenOf[] = {0,  0,  2,  2,  4,  4,  6,  6,  8,  8,  10, 10, 12,
                       12, 14, 14, 14, 14, 14, 14, 20, 20, 20, 20, 20, 20};

class PlayCountTest : public PlayTest, public ::testing::WithParamInterface<int> {};

TEST_P(PlayCountTest, TakesTheMostPhotosABoardDealsEveryOneOf) {
  const int offered = GetParam();
  QStringList args{"--size", QString::number(CardSize)};
  for (int k = 0; k < offered; ++k) {
    WritePhoto(Photos() + QString("/%1.png").arg(k, 2, 10, QChar('0')), k);
    args << QString("%1.png").arg(k, 2, 10, QChar('0'));
  }
  const ToolRun run = Play(args);
  const int taken = TakenOf[offered];
  if (taken == 0) {
    EXPECT_EQ(run.ExitCode, 1) << run.Err;
    return;
  }
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "") << "a warning for " << offered << " photos";
  EXPECT_TRUE(StartsWith(
      run.Out, Deck().toStdString() + ": " + std::to_string(taken) + " pictures of 8x8 -> "))
      << run.Out;
  EXPECT_EQ(run.Out.find("unused"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find("black"), std::string::npos) << run.Out;
  EXPECT_EQ(PhotosInDeck().size(), static_cast<std::size_t>(taken));
}

INSTANTIATE_TEST_SUITE_P(Counts, PlayCountTest, ::testing::Range(1, 26),
                         [](const ::testing::TestParamInfo<int>& Info) {
                           return std::to_string(Info.param) + "Photos";
                         });

// The shell line that runs the tool's play on a terminal (through script), with its open files
// limited to FileLimit, as an ordinary user's session limits them, when that is given.
QString PlayOnTerminal(const QString& Tool, const QStringList& Args, int FileLimit = 0) {
  QString command = FileLimit > 0 ? "ulimit -n " + QString::number(FileLimit) + " && " : "";
  command += "exec '" + Tool + "' play";
  for (const QString& arg : Args) command += " '" + arg + "'";
  return command;
}

// A folder holds more photos than a process may have files open: every one is a candidate, each
// file closed again once judged.
TEST_F(PlayTest, CountsEveryPhotoOfAFolderWhateverTheOpenFileLimit) {
  constexpr int Many = 1200;
  for (int k = 0; k < Many; ++k)
    WritePhoto(Photos() + QString("/f%1.png").arg(k, 5, 10, QChar('0')), k % 200);
  const ToolRun run =
      RunProgram("script",
                 {"-qec", PlayOnTerminal(Tool(), {"--size", QString::number(CardSize), "."}, 1024),
                  "/dev/null"},
                 Photos(), {"XDG_DATA_HOME=" + Root() + "/data", "PAIRS_PLAY_RECORD=" + Record()});
  ASSERT_EQ(run.ExitCode, 0) << run.Out;
  EXPECT_NE(run.Out.find("pairs-deck: left out 1180 of 1200 photos"), std::string::npos)
      << run.Out.substr(0, 300);
  EXPECT_TRUE(StartsWith(GameStart(), UserFolder().toStdString() + '\n')) << GameStart();
}

// Plays for one data folder started at once, as two "Open With" clicks start them, take turns:
// every one makes its deck and starts the game.
class PlaysAtOnceTest : public PlayTest, public ::testing::WithParamInterface<int> {};

TEST_P(PlaysAtOnceTest, AllPlay) {
  QStringList args{"play", "--size", QString::number(CardSize)};
  for (int k = 0; k < 20; ++k) {
    WritePhoto(Photos() + QString("/%1.png").arg(k), k);
    args << QString("%1.png").arg(k);
  }
  std::vector<std::unique_ptr<QProcess>> plays;
  for (int k = 0; k < GetParam(); ++k) {
    plays.push_back(std::make_unique<QProcess>());
    plays.back()->setWorkingDirectory(Photos());
    plays.back()->setProcessEnvironment(
        WithEnvironment({"XDG_DATA_HOME=" + Root() + "/data", "HOME=" + Root() + "/home",
                         "PAIRS_PLAY_RECORD=" + Record() + QString::number(k)}));
    plays.back()->start(Tool(), args);
  }
  for (std::size_t k = 0; k < plays.size(); ++k) {
    QProcess& play = *plays[k];
    ASSERT_TRUE(play.waitForFinished(60000)) << "play " << k << " did not end";
    EXPECT_EQ(play.exitCode(), 0) << "play " << k << ": "
                                  << play.readAllStandardError().toStdString();
    QFile record(Record() + QString::number(k));
    EXPECT_TRUE(record.open(QIODevice::ReadOnly)) << "play " << k << " started no game";
    EXPECT_TRUE(StartsWith(record.readAll().toStdString(), UserFolder().toStdString() + '\n'));
  }
  EXPECT_EQ(PhotosInDeck().size(), 20u);
  EXPECT_EQ(QDir(UserFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"pictures.bmp"});
}

INSTANTIATE_TEST_SUITE_P(Plays, PlaysAtOnceTest, ::testing::Values(2, 8),
                         [](const ::testing::TestParamInfo<int>& Info) {
                           return std::to_string(Info.param) + "AtOnce";
                         });

// A play that finds another making the deck says so on a terminal, and goes on once it is done.
// The first is held, its folder locked, through the tests' hold on the tool.
TEST_F(PlayTest, APlayThatWaitsForAnotherSaysSo) {
  QStringList args{"--size", QString::number(CardSize)};
  for (int k = 0; k < 4; ++k) {
    WritePhoto(Photos() + QString("/%1.png").arg(k), k);
    args << QString("%1.png").arg(k);
  }
  const QString hold = Root() + "/hold";
  ASSERT_TRUE(QDir().mkpath(hold));
  ASSERT_EQ(mkfifo((hold + "/release").toLocal8Bit().constData(), 0600), 0);
  QProcess first;
  first.setWorkingDirectory(Photos());
  first.setProcessEnvironment(WithEnvironment(
      PreloadEnvironment({"PAIRS_TEST_HOLD=photos:" + hold}) +
      QStringList{"XDG_DATA_HOME=" + Root() + "/data", "PAIRS_PLAY_RECORD=" + Record() + "1"}));
  first.start(Tool(), QStringList{"play"} + args);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(hold + "/held"); }, 30000))
      << "the first play was never held";
  QProcess second;
  second.setWorkingDirectory(Photos());
  second.setProcessEnvironment(WithEnvironment(
      {"XDG_DATA_HOME=" + Root() + "/data", "PAIRS_PLAY_RECORD=" + Record() + "2"}));
  second.start("script", {"-qec", PlayOnTerminal(Tool(), args), "/dev/null"});
  std::string told;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        told += second.readAllStandardOutput().toStdString();
        return told.find("pairs-deck: waiting for another play to finish making its deck") !=
               std::string::npos;
      },
      30000))
      << told;
  {
    QFile release(hold + "/release");
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(first.waitForFinished(60000));
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
  EXPECT_EQ(second.exitCode(), 0) << told << second.readAllStandardOutput().toStdString();
  EXPECT_TRUE(QFile::exists(Record() + "1"));
  EXPECT_TRUE(QFile::exists(Record() + "2"));
}

// play owns its data folder's deck: one there that a crash or a restore left empty or cut short,
// or any other regular file that is no deck, is replaced by the photos' deck.
struct DamagedDeck {
  const char* Name;
  QByteArray (*Bytes)();
};

QByteArray BundledDeckBytes() {
  QFile deck(PAIRS_SOURCE_DIR "/assets/pictures.bmp");
  return deck.open(QIODevice::ReadOnly) ? deck.readAll() : QByteArray();
}

const DamagedDeck DamagedDecks[] = {
    {"Empty", [] { return QByteArray(); }},
    {"CutShort", [] { return BundledDeckBytes().left(BundledDeckBytes().size() / 2); }},
    {"NoPicture", [] { return QByteArray("not a deck\n"); }},
};

class PlayDamagedDeckTest : public PlayTest, public ::testing::WithParamInterface<DamagedDeck> {};

TEST_P(PlayDamagedDeckTest, IsReplacedByThePhotosDeck) {
  ASSERT_TRUE(QDir().mkpath(UserFolder()));
  WriteBytes(Deck(), GetParam().Bytes());
  QStringList args{"--size", QString::number(CardSize)};
  for (int k = 0; k < 6; ++k) {
    WritePhoto(Photos() + QString("/%1.png").arg(k), k);
    args << QString("%1.png").arg(k);
  }
  const ToolRun run = Play(args);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(PhotosInDeck().size(), 6u);
  EXPECT_EQ(QDir(UserFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"pictures.bmp"});
}

// A link in the deck's place is followed only to a deck: a file of the user's elsewhere that it
// names is never replaced.
TEST_F(PlayTest, ALinkToAFileThatIsNoDeckIsRefused) {
  ASSERT_TRUE(QDir().mkpath(UserFolder()));
  WriteBytes(Root() + "/home/letter.txt", "Dear all,\n");
  ASSERT_TRUE(QFile::link(Root() + "/home/letter.txt", Deck()));
  for (int k = 0; k < 2; ++k) WritePhoto(Photos() + QString("/%1.png").arg(k), k);
  const auto before = FolderContents(Root());
  const ToolRun run = Play({"0.png", "1.png"});
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_EQ(FolderContents(Root()), before);
}

INSTANTIATE_TEST_SUITE_P(DamagedDecks, PlayDamagedDeckTest, ::testing::ValuesIn(DamagedDecks),
                         [](const ::testing::TestParamInfo<DamagedDeck>& Info) {
                           return std::string(Info.param.Name);
                         });

// A display named that is gone (the session ended, a stale variable): with no terminal, play and
// make end with status 1 and their line on standard error, never killed by the toolkit, and
// leave no folder behind. A play refuses before making anything, since no game could show.
struct GoneDisplay {
  const char* Name;
  const char* Command;  // "play" or "make"
  bool Readable;        // the photos can be read
  bool Wayland;         // a Wayland socket gone, else an X display
  const char* ErrStart;
};

const GoneDisplay GoneDisplays[] = {
    {"PlayOnAGoneXDisplay", "play", true, false, "Cannot show the game: the display \":"},
    {"PlayOnAGoneWaylandSocket", "play", true, true,
     "Cannot show the game: the Wayland display \"gone-0\" cannot be reached"},
    {"UnreadablePhotosOnAGoneXDisplay", "play", false, false, "Cannot show the game"},
    {"MakeOfUnreadablePhotosOnAGoneXDisplay", "make", false, false,
     "Cannot read image \"0.png\": not a picture"},
    {"MakeOfUnreadablePhotosOnAGoneWaylandSocket", "make", false, true,
     "Cannot read image \"0.png\": not a picture"},
};

// An X display number with no local socket.
QString UnusedDisplay() {
  for (int k = 990; k > 100; --k) {
    if (!QFile::exists(QString("/tmp/.X11-unix/X%1").arg(k)) &&
        !QFile::exists(QString("/tmp/.X%1-lock").arg(k))) {
      return QString(":%1").arg(k);
    }
  }
  return ":999";
}

class PlayGoneDisplayTest : public PlayTest, public ::testing::WithParamInterface<GoneDisplay> {};

TEST_P(PlayGoneDisplayTest, EndsWithItsLineAndLeavesNothing) {
  const GoneDisplay& row = GetParam();
  QStringList args{"--size", QString::number(CardSize)};
  for (int k = 0; k < 4; ++k) {
    const QString name = QString("%1.png").arg(k);
    if (row.Readable) {
      WritePhoto(Photos() + '/' + name, k);
    } else {
      WriteBytes(Photos() + '/' + name, "no photo\n");
    }
    args << name;
  }
  ASSERT_TRUE(QDir().mkpath(Root() + "/run"));
  QStringList display{"QT_QPA_PLATFORM=", "XDG_RUNTIME_DIR=" + Root() + "/run"};
  display << (row.Wayland ? QStringList{"DISPLAY=", "WAYLAND_DISPLAY=gone-0"}
                          : QStringList{"DISPLAY=" + UnusedDisplay(), "WAYLAND_DISPLAY="});
  const auto before = FolderContents(Root());
  const ToolRun run =
      std::string(row.Command) == "play"
          ? Play(args, display)
          : RunProgram(Tool(), QStringList{"make", "-o", Root() + "/out.bmp"} + args, Photos(),
                       display);
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_TRUE(StartsWith(run.Err, row.ErrStart)) << run.Err;
  EXPECT_EQ(FolderContents(Root()), before) << "a folder or file was left";
}

INSTANTIATE_TEST_SUITE_P(GoneDisplays, PlayGoneDisplayTest, ::testing::ValuesIn(GoneDisplays),
                         [](const ::testing::TestParamInfo<GoneDisplay>& Info) {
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
  const char* UserDeck;   // the user's deck: "" none, "whole", or "empty" and "cut" (damaged)
  bool Installed;         // a bundled deck lies in ../share/pairs beside bin/
  bool GameOnPath;        // the game is not beside the tool but in a folder on PATH
  const char* Args;       // "", "--bundled", or "--size 150"
  const char* StartedIn;  // "user", "bundled", or "" when refused
  const char* ErrStart;
  int Status = 1;  // when refused
};

const NoPhotoCase NoPhotoCases[] = {
    {"TheUsersDeck", "whole", true, false, "", "user", ""},
    {"TheBundledDeckWhenTheUserHasNone", "", true, false, "", "bundled", ""},
    {"TheBundledDeckWhenAsked", "whole", true, false, "--bundled", "bundled", ""},
    {"TheGameFoundOnPath", "whole", false, true, "", "user", ""},
    {"NoBundledDeckIsRefused", "", false, false, "--bundled", "", "Cannot find the bundled deck"},
    {"NoGameIsRefused", "whole", true, false, "", "", "Cannot find the game"},
    // A deck a crash or a restore damaged is no dead end: the bundled deck plays, with a warning.
    {"TheBundledDeckWhenTheUsersIsEmpty", "empty", true, false, "", "bundled",
     "pairs-deck: warning: \""},
    {"TheBundledDeckWhenTheUsersIsCutShort", "cut", true, false, "", "bundled",
     "pairs-deck: warning: \""},
    // A size with no photo to make cards of would be silently lost.
    {"ASizeWithNoPhotosIsABadCommandLine", "whole", true, false, "--size 150", "",
     "pairs-deck: --size is the size of the cards made from photos", 2},
    {"ASizeWithTheBundledDeckIsABadCommandLine", "whole", true, false, "--bundled --size=150", "",
     "pairs-deck: --size is the size of the cards made from photos", 2},
};

class PlayNoPhotoTest : public PlayTest, public ::testing::WithParamInterface<NoPhotoCase> {};

TEST_P(PlayNoPhotoTest, StartsTheGameOnTheDeckThereIs) {
  const NoPhotoCase& row = GetParam();
  const QString bundled = Root() + "/share/pairs";
  const std::string userDeck = row.UserDeck;
  if (!userDeck.empty()) {
    ASSERT_TRUE(QDir().mkpath(UserFolder()));
    const QByteArray whole = BundledDeckBytes();
    WriteBytes(Deck(), userDeck == "whole" ? whole
                       : userDeck == "cut" ? whole.left(whole.size() / 3)
                                           : QByteArray());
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

  const QString args = row.Args;
  const ToolRun run = Play(args.split(' ', Qt::SkipEmptyParts), environment);

  auto after = FolderContents(Root());
  after.erase("record");
  EXPECT_EQ(after, before) << "playing a deck there changed a file";
  EXPECT_TRUE(StartsWith(run.Err, row.ErrStart)) << run.Err;
  if (std::string(row.StartedIn).empty()) {
    EXPECT_EQ(run.ExitCode, row.Status);
    EXPECT_EQ(GameStart(), "");
    return;
  }
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'),
            std::string(row.ErrStart).empty() ? 0 : 1)
      << run.Err;
  const QString folder = std::string(row.StartedIn) == "user" ? UserFolder() : bundled;
  EXPECT_TRUE(StartsWith(GameStart(), folder.toStdString() + '\n')) << GameStart();
  EXPECT_TRUE(EndsWith(GameStart(), "/pairs 0\n")) << GameStart();
}

INSTANTIATE_TEST_SUITE_P(NoPhoto, PlayNoPhotoTest, ::testing::ValuesIn(NoPhotoCases),
                         [](const ::testing::TestParamInfo<NoPhotoCase>& Info) {
                           return std::string(Info.param.Name);
                         });

}  // namespace
