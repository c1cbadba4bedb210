// The files pairs-deck reads and writes, as a player's folder holds them: a replaced file keeps
// its permissions and links, every pitfall that could lose a file is refused or made safe, a
// photo too large for memory writes nothing, and an interrupted write leaves the old deck whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include "deck/board_plan.h"
#include "deck/deck.h"
#include "deck/toolkit_remarks.h"
#include "pairs-deck/deck_cli.h"
#include "support/bmp_files.h"
#include "support/deck_runs.h"
#include "support/photos.h"

namespace {

enum class Match { Whole, Start, End };

bool Matches(const std::string& Text, const std::string& Expected, Match How) {
  switch (How) {
    case Match::Start:
      return StartsWith(Text, Expected);
    case Match::End:
      return EndsWith(Text, Expected);
    case Match::Whole:
      break;
  }
  return Text == Expected;
}

TEST(WriteWholeFileTest, ReplacedFileKeepsItsPermissionsAndALinkStaysALink) {
  QTemporaryDir folder;
  WriteBytes(folder.filePath("real.bmp"), "the old strip");
  ASSERT_EQ(chmod(folder.filePath("real.bmp").toLocal8Bit().constData(), 0640), 0);
  ASSERT_TRUE(QFile::link("real.bmp", folder.filePath("link.bmp")));

  const std::string link = folder.filePath("link.bmp").toStdString();
  WriteWholeFile(link, CheckStripTarget(link), "the new strip");

  const std::map<std::string, std::string> expected{{"link.bmp", "a link to real.bmp"},
                                                    {"real.bmp", "the new strip"}};
  EXPECT_EQ(FolderContents(folder.path()), expected);
  struct stat status {};
  ASSERT_EQ(stat(folder.filePath("real.bmp").toLocal8Bit().constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A folder as a player's is when pairs-deck meets a pitfall or could lose a file: 20 photos and
// more of every format, whole, damaged, cut short and misnamed, decks, a read-only deck, a FIFO,
// and links to a photo, to a deck and to nothing.
class LostFileFolder {
 public:
  LostFileFolder() {
    for (const char* folder : {"photos", "decks"}) EXPECT_TRUE(QDir(Path("")).mkdir(folder));
    WriteTwentyPhotos(Folder);
    EXPECT_TRUE(QFile::link("photos/img02.jpg", Path("link.jpg")));
    // 150 x 100 loads in the game as a strip of two pictures of 99 x 99, but holds no whole ones.
    WriteBytes(Path("photo.bmp"), Encoded(Photo(150, 100, Red, Blue), "BMP"));
    EXPECT_EQ(mkfifo(Local("pipe").c_str(), 0600), 0);
    const QByteArray noisyJpeg = Encoded(NoisyPhoto(320, 240), "JPEG");
    QByteArray damaged = noisyJpeg;
    damaged.replace(damaged.size() / 2, 2, QByteArray("\xff\xd9", 2));  // the end, too early
    WriteBytes(Path("bad.jpg"), damaged);
    WriteBytes(Path("head.jpg"), noisyJpeg.left(400));
    WriteBytes(Path("huge.png"), PngClaiming(40000, 40000));
    WriteBytes(Path("stray.jpg"), WithStrayBytes(Encoded(Photo(96, 64, Red, Blue), "JPEG")));
    for (int k = 0; k < 3; ++k) {
      WriteBytes(Path(QString("photos/%1.jpg").arg(QChar('a' + k))),
                 Encoded(Photo(96, 64, PhotoColour(k), PhotoColour(k + 3)), "JPEG"));
      WriteBytes(Path(QString("decks/d%1.bmp").arg(k + 1)), Deck(PhotoColour(k)));
    }
    WriteBytes(Path("photos/wide.jpg"), Encoded(Photo(160, 96, Red, Blue), "JPEG"));
    WriteBytes(Path("photos/tall.jpg"), Encoded(Photo(96, 160, CutAway, CutAway), "JPEG"));
    WriteBytes(Path("deck.bmp"), Deck(Red));
    // The game plays it as 20 pictures of 100 x 100, with 50 columns of pixels to spare.
    WriteBytes(Path("odd.bmp"), EncodeBmp24(Photo(2050, 101, Red, Blue)));
    EXPECT_TRUE(QDir(Path("")).mkdir("locked"));
    WriteBytes(Path("locked/deck.bmp"), Deck(Blue));
    EXPECT_EQ(chmod(Local("locked/deck.bmp").c_str(), 0666), 0);
    EXPECT_EQ(chmod(Local("locked").c_str(), 0555), 0);
    EXPECT_TRUE(QFile::link("locked/deck.bmp", Path("locked-link.bmp")));
    WriteBytes(Path("ro.bmp"), Deck(Blue));
    EXPECT_EQ(chmod(Local("ro.bmp").c_str(), 0444), 0);
    EXPECT_TRUE(QFile::link("photos/c.jpg", Path("link.bmp")));
    EXPECT_TRUE(QFile::link("nothing.bmp", Path("dangling.bmp")));
    EXPECT_TRUE(QFile::link("deck.bmp", Path("deck-link.bmp")));
    EXPECT_EQ(link(Local("photos/b.jpg").c_str(), Local("hard.jpg").c_str()), 0);
    EXPECT_TRUE(QFile::copy(Path("photos/a.jpg"), Path("twin.jpg")));

    const QByteArray bmp = EncodeBmp24(Photo(600, 400, Red, Blue));
    WriteBytes(Path("cut.bmp"), bmp.left(360027));
    const std::vector<std::uint8_t> rle = WriteBmp(StripedRle8(64, 48));
    WriteBytes(Path("rle-cut.bmp"), QByteArray(reinterpret_cast<const char*>(rle.data()),
                                               static_cast<qsizetype>(rle.size() / 2)));
    const QByteArray png = Encoded(NoisyPhoto(120, 90), "PNG");
    WriteBytes(Path("cut.png"), png.left(png.size() / 2));
    const QByteArray gif = StripedGif(120, 90);
    WriteBytes(Path("cut.gif"), gif.left(gif.size() / 2));
    const QByteArray jpeg = Encoded(NoisyPhoto(120, 90), "JPEG");
    WriteBytes(Path("cut.jpg"), jpeg.left(jpeg.size() / 2));
    WriteBytes(Path("png-named.jpg"), Encoded(Photo(64, 64, Red, Blue), "PNG"));
    WriteBytes(Path("jpeg-named.png"), Encoded(Photo(64, 64, Blue, Red), "JPEG"));
    WriteBytes(Path("jpeg-named.bmp"), Encoded(Photo(64, 64, Blue, Blue), "JPEG"));
    WriteBytes(Path("webp.jpg"), Encoded(Photo(64, 64, Red, Red), "WEBP"));
    WriteBytes(Path("bad-webp.jpg"), WebpHeader());
    WriteBytes(Path("page.jpg"), "<!DOCTYPE html>\n<html><body>a photo</body></html>\n");
    WriteBytes(Path("empty.jpg"), QByteArray());
    WriteBytes(Path("huge.JPG"), JpegClaiming(jpeg, 20000, 15000));
    WriteBytes(Path(Escapes), jpeg.left(jpeg.size() / 2));
  }

  // The locked folder opened again, so that the temporary folder can go.
  ~LostFileFolder() { chmod(Local("locked").c_str(), 0755); }
  LostFileFolder(const LostFileFolder&) = delete;
  LostFileFolder& operator=(const LostFileFolder&) = delete;

  QString Path(const QString& Name) const { return Folder.filePath(Name); }
  std::string Local(const QString& Name) const { return Path(Name).toLocal8Bit().toStdString(); }

  // A deck of two 8 x 8 pictures of Colour, as make writes it.
  static QByteArray Deck(QRgb Colour) {
    QImage strip(16, 9, QImage::Format_RGB32);
    strip.fill(Colour);
    return EncodeBmp24(strip);
  }

  // An RLE8 photo of coloured stripes.
  static TBmpDraft StripedRle8(int Width, int Height) {
    TBmpDraft draft;
    draft.Width = Width;
    draft.Height = Height;
    draft.BitCount = 8;
    draft.Compression = BiRle8;
    draft.Palette = {0xC80000, 0x0000C8, 0x00C800, 0xC8C800};
    std::vector<std::uint32_t> indices;
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) indices.push_back(static_cast<std::uint32_t>(x / 7 % 4));
    draft.Rle = EncodeRle(indices, Width, Height, false);
    return draft;
  }

  // A GIF of four-colour stripes, which the toolkit reads but cannot write. Its LZW codes stay 3
  // bits long: a clear code before every pair of pixels keeps the code table from growing.
  static QByteArray StripedGif(int Width, int Height) {
    QByteArray gif("GIF89a", 6);
    const auto put16 = [&gif](int Value) {
      gif += static_cast<char>(Value & 0xFF);
      gif += static_cast<char>(Value >> 8);
    };
    put16(Width);
    put16(Height);
    gif += QByteArray("\x81\0\0", 3);  // a global table of 4 colours
    gif += QByteArray("\xc8\0\0\0\xc8\0\0\0\xc8\xc8\xc8\0", 12);
    gif += '\x2c';
    put16(0);
    put16(0);
    put16(Width);
    put16(Height);
    gif += QByteArray("\0\x02", 2);  // no local table; LZW codes start at 2 bits + 1
    constexpr int Clear = 4;
    constexpr int End = 5;
    std::vector<int> codes;
    for (int k = 0; k < Width * Height; ++k) {
      if (k % 2 == 0) codes.push_back(Clear);
      codes.push_back(k % Width / 7 % 4);
    }
    codes.push_back(End);
    QByteArray data;
    int bits = 0;
    int filled = 0;
    for (const int code : codes) {
      bits |= code << filled;
      filled += 3;
      for (; filled >= 8; filled -= 8, bits >>= 8) data += static_cast<char>(bits & 0xFF);
    }
    if (filled > 0) data += static_cast<char>(bits & 0xFF);
    for (int at = 0; at < data.size(); at += 255) {
      const QByteArray block = data.mid(at, 255);
      gif += static_cast<char>(block.size());
      gif += block;
    }
    return gif + QByteArray("\0\x3b", 2);  // the last sub-block, then the trailer
  }

  // The start of a WebP file whose picture data are noise.
  static QByteArray WebpHeader() {
    return QByteArray("RIFF\x24\0\0\0WEBPVP8 \x18\0\0\0", 20) + QByteArray(24, '\x55');
  }

  // Jpeg with the size in its frame header changed to Width x Height.
  static QByteArray JpegClaiming(QByteArray Jpeg, int Width, int Height) {
    const int frame = Jpeg.indexOf(QByteArray("\xff\xc0", 2));
    Jpeg[frame + 5] = static_cast<char>(Height >> 8);
    Jpeg[frame + 6] = static_cast<char>(Height & 0xFF);
    Jpeg[frame + 7] = static_cast<char>(Width >> 8);
    Jpeg[frame + 8] = static_cast<char>(Width & 0xFF);
    return Jpeg;
  }

  static const QString Escapes;
  QTemporaryDir Folder;
};

// A name that would clear the screen and break the line if it reached the terminal raw.
const QString LostFileFolder::Escapes = "photos/\x1b[2Jx\ny.jpg";

// Valid photos of every format whose decoding needs more than an address space of 200 MiB leaves
// beside the tool itself: each is refused for memory, whatever its decoder would have said or
// done, with status 1 and no strip written.
class OutOfMemoryTest : public ::testing::TestWithParam<const char*> {
 protected:
  static QByteArray Photo16BitGrey(int Side) {
    QImage photo(Side, Side, QImage::Format_Grayscale16);
    photo.fill(QColor(90, 90, 90));
    return Encoded(photo, "PNG");
  }

  static QByteArray PhotoIn(const char* Format, int Side) {
    QImage photo(Side, Side, QImage::Format_RGB32);
    photo.fill(Blue);
    return Encoded(photo, Format, 10);
  }

  static QByteArray PhotoOf(const std::string& Name) {
    if (Name == "grey16.png") return Photo16BitGrey(4000);
    if (Name == "big.tif") return PhotoIn("TIFF", 6000);
    if (Name == "big.webp") return PhotoIn("WEBP", 6000);
    return LostFileFolder::StripedGif(6000, 6000);
  }
};

TEST_P(OutOfMemoryTest, PhotoIsRefusedForMemoryAndNothingIsWritten) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit";
#endif
  QTemporaryDir folder;
  const std::string name = GetParam();
  WriteBytes(folder.filePath(QString::fromStdString(name)), PhotoOf(name));
  WriteBytes(folder.filePath("small.png"), Encoded(Photo(64, 64, Red, Blue), "PNG"));
  const QString limited =
      "ulimit -s 1024; ulimit -v 204800; export MALLOC_ARENA_MAX=1; exec \"$0\" \"$@\"";
  const ToolRun run = RunProgram("/bin/sh",
                                 {"-c", limited, PAIRS_DECK_PATH, "make", "-o", "out.bmp",
                                  QString::fromStdString(name), "small.png"},
                                 folder.path());
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "Cannot read image \"" + name + "\": not enough memory to decode it.\n");
  EXPECT_FALSE(QFile::exists(folder.filePath("out.bmp")));
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, OutOfMemoryTest,
                         ::testing::Values("grey16.png", "big.tif", "big.webp", "big.gif"),
                         [](const ::testing::TestParamInfo<const char*>& Info) {
                           std::string name = Info.param;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

enum class Runner {
  AsIs,          // the test's own user
  Unprivileged,  // nobody, when the test runs as root: root's writes pass every access check
  Swapping,      // in this process: photos/wide.jpg turns into photos/tall.jpg once the headers
                 // are read
};

struct PitfallRow {
  const char* What;
  QStringList Args;
  int Exit;
  std::string Err;  // "%F" stands for the test's folder
  std::string Out;
  std::vector<std::string> Written;  // the files the run writes; every other stays as it was
  Runner How = Runner::AsIs;
  Match ErrMatch = Match::Whole;
};

std::string WithFolder(std::string Text, const QString& Folder) {
  const std::string folder = Folder.toStdString();
  for (std::size_t at = Text.find("%F"); at != std::string::npos; at = Text.find("%F", at)) {
    Text.replace(at, 2, folder);
  }
  return Text;
}

// Runs pairs-deck's code in this process, in Folder, renaming photos/tall.jpg over photos/wide.jpg
// once the headers are read, the moment the tool offers for it.
ToolRun RunSwapping(const QStringList& Args, const QString& Folder) {
  std::vector<std::string> args;
  for (const QString& arg : Args) args.push_back(arg.toStdString());
  const QString before = QDir::currentPath();
  EXPECT_TRUE(QDir::setCurrent(Folder));
  std::ostringstream out;
  std::ostringstream err;
  ToolRun run;
  run.ExitCode = RunDeckTool(args, out, err, false, [] {
    EXPECT_EQ(std::rename("photos/tall.jpg", "photos/wide.jpg"), 0) << std::strerror(errno);
  });
  EXPECT_TRUE(QDir::setCurrent(before));
  run.Out = out.str();
  run.Err = err.str();
  return run;
}

ToolRun RunUnprivileged(const QStringList& Args, const QString& Folder) {
  if (geteuid() != 0) return RunDeck(Args, Folder);
  chmod(Folder.toLocal8Bit().constData(), 0777);
  const passwd* nobody = getpwnam("nobody");
  if (nobody) chown((Folder + "/ro.bmp").toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid);
  return RunProgram(
      "setpriv",
      QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", PAIRS_DECK_PATH} + Args,
      Folder);
}

const char TwoOf100[] = ": 2 pictures of 100x100 -> 4 rows x 1 columns, 2 pairs, board 100 x 400\n";

// Every pitfall a new player met with a folder of photos, and every way one was seen to lose or
// spoil a file, run on the real binary: the status, the texts, and the whole folder afterwards,
// nothing but the strip asked for written, every photo byte for byte as it was and links still
// links.
TEST(LostFileTest, EachPitfallIsRefusedOrWarnedOfOrMadeSafeAndTheFolderStaysAsItWas) {
  const QString& Escapes = LostFileFolder::Escapes;
  const std::string notADeck = " is not a deck; name a new file, or remove it first.\n";
  const std::string namedOnce = "; each picture makes one pair, so name it once.\n";
  const std::string notAPicture =
      ": not a picture this tool can read (PNG, JPEG, BMP, GIF, ...).\n";
  const std::string longName(250, 'n');
  const std::string tooLong(256, 'n');
  const QStringList make{"make", "-o", "out.bmp"};
  const std::string isAPhoto = "\", not a deck; name the strip to write after -o.\n";
  const std::vector<PitfallRow> rows = {
      {"the glob trap: -o photos/*.jpg",
       {"make", "-o", "photos/a.jpg", "photos/b.jpg", "photos/c.jpg"},
       1,
       "Cannot write \"photos/a.jpg\": it exists and" + notADeck,
       "",
       {}},
      {"the glob trap among decks: -o decks/*.bmp",
       {"make", "-o", "decks/d1.bmp", "decks/d2.bmp", "decks/d3.bmp"},
       1,
       "Cannot write \"decks/d1.bmp\": it is a deck, and so is the picture \"decks/d2.bmp\"; name "
       "the strip to write after -o, and photos after it.\n",
       "",
       {}},
      {"an output linked to a photo",
       {"make", "-o", "link.bmp", "photos/a.jpg", "photos/b.jpg"},
       1,
       "Cannot write \"link.bmp\": it is a symbolic link to \"%F/photos/c.jpg\", which" + notADeck,
       "",
       {}},
      {"an output linked to nothing",
       {"make", "-o", "dangling.bmp", "photos/a.jpg", "photos/b.jpg"},
       1,
       "Cannot write \"dangling.bmp\": it is a symbolic link to \"nothing.bmp\", which does not "
       "exist; name a new file, or remove it first.\n",
       "",
       {}},
      {"an output linked to a deck replaces the deck and stays a link",
       {"make", "-o", "deck-link.bmp", "photos/a.jpg", "photos/b.jpg"},
       0,
       "",
       std::string("deck-link.bmp") + TwoOf100,
       {"deck.bmp"}},
      {"a read-only deck",
       {"make", "-o", "ro.bmp", "photos/a.jpg", "photos/b.jpg"},
       1,
       "Cannot write \"ro.bmp\": Permission denied.\n",
       "",
       {},
       Runner::Unprivileged},
      {"a photo swapped for another between its header and its pixels",
       make + QStringList{"photos/wide.jpg", "photos/a.jpg"},
       0,
       "",
       std::string("out.bmp") + TwoOf100,
       {"out.bmp", "photos/wide.jpg", "photos/tall.jpg"},
       Runner::Swapping},
      {"a photo named twice",
       make + QStringList{"photos/a.jpg", "photos/a.jpg"},
       1,
       "Cannot read image \"photos/a.jpg\": it is named twice" + namedOnce,
       "",
       {}},
      {"a photo named twice, spelled otherwise",
       make + QStringList{"photos/a.jpg", "photos/../photos/a.jpg"},
       1,
       "Cannot read image \"photos/../photos/a.jpg\": it is \"photos/a.jpg\" again, by another "
       "name" +
           namedOnce,
       "",
       {}},
      {"a photo named twice through a hard link",
       make + QStringList{"photos/b.jpg", "hard.jpg"},
       1,
       "Cannot read image \"hard.jpg\": it is \"photos/b.jpg\" again, by another name" + namedOnce,
       "",
       {}},
      {"two files that give the same card",
       make + QStringList{"photos/a.jpg", "twin.jpg"},
       0,
       "pairs-deck: warning: \"photos/a.jpg\" and \"twin.jpg\" give the same card: its pairs will "
       "look alike but never match.\n",
       std::string("out.bmp") + TwoOf100,
       {"out.bmp"}},
      {"a BMP cut short",
       make + QStringList{"cut.bmp", "photos/a.jpg"},
       1,
       "Cannot read image \"cut.bmp\": the file is cut short.\n",
       "",
       {}},
      {"an RLE8 BMP cut in half",
       make + QStringList{"rle-cut.bmp", "photos/a.jpg"},
       1,
       "Cannot read image \"rle-cut.bmp\": the file is cut short.\n",
       "",
       {}},
      {"a PNG cut short, without the image library's own line",
       make + QStringList{"cut.png", "photos/a.jpg"},
       1,
       "Cannot read image \"cut.png\": the picture is damaged or cut short (Unable to read image "
       "data).\n",
       "",
       {}},
      {"a GIF cut short",
       make + QStringList{"cut.gif", "photos/a.jpg"},
       1,
       "Cannot read image \"cut.gif\": the file is cut short.\n",
       "",
       {}},
      {"a JPEG cut short",
       make + QStringList{"cut.jpg", "photos/a.jpg"},
       1,
       "Cannot read image \"cut.jpg\": the picture is damaged or cut short (Corrupt JPEG data: "
       "premature end of data segment).\n",
       "",
       {}},
      {"a PNG named .jpg, a JPEG named .png",
       make + QStringList{"png-named.jpg", "jpeg-named.png"},
       0,
       "",
       std::string("out.bmp") + TwoOf100,
       {"out.bmp"}},
      {"a JPEG named .bmp",
       make + QStringList{"jpeg-named.bmp", "photos/a.jpg"},
       0,
       "",
       std::string("out.bmp") + TwoOf100,
       {"out.bmp"}},
      {"a WebP named .jpg",
       make + QStringList{"webp.jpg", "photos/a.jpg"},
       0,
       "",
       std::string("out.bmp") + TwoOf100,
       {"out.bmp"}},
      {"a damaged WebP",
       make + QStringList{"bad-webp.jpg", "photos/a.jpg"},
       1,
       "Cannot read image \"bad-webp.jpg\": its size cannot be read: the file is damaged or cut "
       "short.\n",
       "",
       {}},
      {"a web page named .jpg",
       make + QStringList{"page.jpg", "photos/a.jpg"},
       1,
       "Cannot read image \"page.jpg\"" + notAPicture,
       "",
       {}},
      {"an empty file",
       make + QStringList{"empty.jpg", "photos/a.jpg"},
       1,
       "Cannot read image \"empty.jpg\": the file is empty.\n",
       "",
       {}},
      // Decoded at an eighth of its size it fits the bound; its data then end early.
      {"a 20000 x 15000 JPEG named .JPG is not refused for its memory",
       make + QStringList{"huge.JPG", "photos/a.jpg"},
       1,
       "Cannot read image \"huge.JPG\": the picture is damaged or cut short (Corrupt JPEG data: "
       "premature end of data segment).\n",
       "",
       {}},
      {"a name with escape sequences and a new line",
       make + QStringList{Escapes, "photos/a.jpg"},
       1,
       "Cannot read image \"photos/\\x1B[2Jx\\ny.jpg\": the picture is damaged or cut short "
       "(Corrupt JPEG data: premature end of data segment).\n",
       "",
       {}},
      {"an output name of 250 bytes",
       QStringList{"make", "-o", QString::fromStdString(longName), "photos/a.jpg", "photos/b.jpg"},
       0,
       "",
       longName + TwoOf100,
       {longName}},
      {"an output name too long is told before any photo is decoded",
       QStringList{"make", "-o", QString::fromStdString(tooLong), "cut.jpg", "photos/a.jpg"},
       1,
       "Cannot write \"" + tooLong + "\": File name too long.\n",
       "",
       {}},
      {"a strip the game plays that holds no whole pictures",
       {"make", "-o", "odd.bmp", "photos/a.jpg", "photos/b.jpg"},
       1,
       "Cannot write \"odd.bmp\": it exists and is not a deck (its width is not a whole number of "
       "pictures); name a new file, or remove it first.\n",
       "",
       {}},
      {"a link to a deck in a folder that cannot be written",
       {"make", "-o", "locked-link.bmp", "photos/a.jpg", "photos/b.jpg"},
       1,
       "Cannot write \"locked-link.bmp\": it is a symbolic link to \"%F/locked/deck.bmp\", in the "
       "folder \"%F/locked\": Permission denied.\n",
       "",
       {},
       Runner::Unprivileged},
      {"the output is one of the photos",
       QStringList{"make", "-o", "photos/img01.jpg"} + Photos(2),
       1,
       "Cannot write \"photos/img01.jpg\": it is the picture \"photos/img01.jpg" + isAPhoto,
       "",
       {}},
      {"the output names a photo by another spelling",
       QStringList{"make", "-o", "photos/../photos/img02.jpg"} + Photos(2),
       1,
       "Cannot write \"photos/../photos/img02.jpg\": it is the picture \"photos/img02.jpg" +
           isAPhoto,
       "",
       {}},
      {"the output is a symbolic link to a photo",
       QStringList{"make", "-o", "link.jpg"} + Photos(2),
       1,
       "Cannot write \"link.jpg\": it is the picture \"photos/img02.jpg" + isAPhoto,
       "",
       {}},
      {"the output is a hard link to a photo",
       {"make", "-o", "hard.jpg", "photos/a.jpg", "photos/b.jpg"},
       1,
       "Cannot write \"hard.jpg\": it is the picture \"photos/b.jpg" + isAPhoto,
       "",
       {}},
      {"a BMP photo the game would load is still no deck",
       {"make", "-o", "photo.bmp", "photo.bmp", "photos/img01.jpg"},
       1,
       "Cannot write \"photo.bmp\": it is the picture \"photo.bmp" + isAPhoto,
       "",
       {}},
      {"a device as the output",
       QStringList{"make", "-o", "/dev/null"} + Photos(2),
       1,
       "Cannot write \"/dev/null\": is not a regular file.\n",
       "",
       {}},
      {"a FIFO as the output",
       QStringList{"make", "-o", "pipe"} + Photos(2),
       1,
       "Cannot write \"pipe\": is not a regular file.\n",
       "",
       {}},
      {"a FIFO among the photos",
       make + QStringList{"pipe", "photos/img01.jpg"},
       1,
       "Cannot read image \"pipe\": is not a regular file.\n",
       "",
       {}},
      {"a folder among the photos",
       make + QStringList{"photos", "photos/img01.jpg"},
       1,
       "Cannot read image \"photos\": is a folder.\n",
       "",
       {}},
      {"a missing photo",
       make + QStringList{"photos/img01.jpg", "photos/img99.jpg"},
       1,
       "Cannot read image \"photos/img99.jpg\": No such file or directory.\n",
       "",
       {}},
      {"a JPEG that ends in its middle",
       make + QStringList{"bad.jpg", "photos/img01.jpg"},
       1,
       "Cannot read image \"bad.jpg\": the picture is damaged or cut short (",
       "",
       {},
       Runner::AsIs,
       Match::Start},
      {"a JPEG cut short in its header",
       make + QStringList{"head.jpg", "photos/img01.jpg"},
       1,
       "Cannot read image \"head.jpg\": its size cannot be read: the file is damaged or cut "
       "short (Bogus Huffman table definition).\n",
       "",
       {}},
      {"a picture too large to decode",
       make + QStringList{"huge.png", "photos/img01.jpg"},
       1,
       "Cannot read image \"huge.png\": its 40000 x 40000 pixels need 6103 MiB to decode, more "
       "than the 1024 MiB allowed.\n",
       "",
       {}},
      {"a missing output folder is told before any photo is decoded",
       {"make", "-o", "missing/out.bmp", "cut.jpg", "photos/img01.jpg"},
       1,
       "Cannot write \"missing/out.bmp\": No such file or directory.\n",
       "",
       {}},
      {"the last photo's header is read before the first photo is decoded",
       make + QStringList{"cut.jpg", "photos/img01.jpg", "photos/img02.jpg", "empty.jpg"},
       1,
       "Cannot read image \"empty.jpg\": ",
       "",
       {},
       Runner::AsIs,
       Match::Start},
      {"19 photos leave two cards black",
       make + Photos(19),
       1,
       "19 pictures give 20 pairs, 1 picture short: add 1 picture for 5 rows x 8 columns, or "
       "remove 5 for 4 rows x 7 columns.\n",
       "",
       {}},
      {"1 photo gives no pair",
       make + Photos(1),
       1,
       "A strip of 1 picture gives no pairs: add 1 picture for 4 rows x 1 columns.\n",
       "",
       {}},
      {"21 photos leave the last undealt",
       make + Photos(20) + QStringList{"photo.bmp"},
       0,
       "pairs-deck: warning: 21 pictures give 20 pairs, so \"photo.bmp\" is never dealt: remove 1 "
       "picture for 5 rows x 8 columns.\n",
       "out.bmp: 21 pictures of 100x100 -> 5 rows x 8 columns, 20 pairs, 1 picture unused, board "
       "800 x 500\n",
       {"out.bmp"}},
      {"--size=N, and nothing on the error stream when it is no terminal",
       QStringList{"make", "-o", "out.bmp", "--size=100"} + Photos(2),
       0,
       "",
       std::string("out.bmp") + TwoOf100,
       {"out.bmp"}},
      {"--output=FILE",
       QStringList{"make", "--output=out.bmp"} + Photos(2),
       0,
       "",
       std::string("out.bmp") + TwoOf100,
       {"out.bmp"}},
      {"--size 204: the window fits a 1920 x 1080 screen",
       QStringList{"make", "-o", "out.bmp", "--size", "204"} + Photos(20),
       0,
       "",
       "out.bmp: 20 pictures of 204x204 -> 5 rows x 8 columns, 20 pairs, board 1632 x 1020\n",
       {"out.bmp"}},
      {"--size 205: the window is too high for a 1920 x 1080 screen",
       QStringList{"make", "-o", "out.bmp", "--size", "205"} + Photos(20),
       0,
       "pairs-deck: warning: the game's window for a board of 1640 x 1025 pixels would not fit a "
       "1920 x 1080 screen; --size 204 or less fits.\n",
       "out.bmp: 20 pictures of 205x205 -> 5 rows x 8 columns, 20 pairs, board 1640 x 1025\n",
       {"out.bmp"}},
      {"--size 1000",
       QStringList{"make", "-o", "out.bmp", "--size", "1000"} + Photos(2),
       0,
       "pairs-deck: warning: the game's window for a board of 1000 x 4000 pixels would not fit a "
       "1920 x 1080 screen; --size 255 or less fits.\n",
       "out.bmp: 2 pictures of 1000x1000 -> 4 rows x 1 columns, 2 pairs, board 1000 x 4000\n",
       {"out.bmp"}},
      // The toolkit may pass libjpeg's remark on; the photo is taken all the same.
      {"a JPEG with stray bytes between its segments",
       make + QStringList{"stray.jpg", "photos/img01.jpg"},
       0,
       "",
       std::string("out.bmp") + TwoOf100,
       {"out.bmp"},
       Runner::AsIs,
       Match::End},
  };
  for (const PitfallRow& row : rows) {
    SCOPED_TRACE(row.What);
    const LostFileFolder fresh;
    const QString folder = fresh.Folder.path();
    const std::map<std::string, std::string> before = FolderContents(folder);
    ToolRun run;
    if (row.How == Runner::Unprivileged) {
      if (geteuid() == 0 && QStandardPaths::findExecutable("setpriv").isEmpty()) {
        std::cout << "[  SKIPPED ] " << row.What
                  << ": running as root without setpriv, there is no user to try it as\n";
        continue;
      }
      run = RunUnprivileged(row.Args, folder);
    } else if (row.How == Runner::Swapping) {
      run = RunSwapping(row.Args, folder);
    } else {
      run = RunDeck(row.Args, folder);
    }
    EXPECT_EQ(run.ExitCode, row.Exit);
    EXPECT_TRUE(Matches(run.Err, WithFolder(row.Err, folder), row.ErrMatch)) << run.Err;
    EXPECT_EQ(run.Out, row.Out);
    std::map<std::string, std::string> after = FolderContents(folder);
    std::map<std::string, std::string> unwritten = before;
    for (const std::string& name : row.Written) {
      after.erase(name);
      unwritten.erase(name);
    }
    EXPECT_TRUE(after == unwritten) << "a file was added, changed or removed";
    if (row.How == Runner::Swapping) {
      // The card is the wide photo's square, red above blue, as its header said: not the tall
      // photo squashed, nor part of it.
      const QImage strip(fresh.Path("out.bmp"), "BMP");
      ExpectColourNear(strip.pixel(50, 10), Red, JpegTolerance, "upper half");
      ExpectColourNear(strip.pixel(50, 90), Blue, JpegTolerance, "lower half");
      EXPECT_EQ(FolderContents(folder)["photos/wide.jpg"], before.at("photos/tall.jpg"))
          << "the swap did not happen";
    }
    for (const std::string& name : row.Written) {
      if (name == "out.bmp" || name == "deck.bmp" || name == longName) {
        EXPECT_NO_THROW(CheckStrip(fresh.Local(QString::fromStdString(name)))) << name;
      }
    }
  }
  struct stat status {};
  ASSERT_EQ(stat("/dev/null", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode)) << "/dev/null is no longer a device";
}

// A photo moved onto the output's name after the tool's last look and before the new deck takes
// the name (a file manager's rename, a sync tool's download) is not destroyed: the tool finds it
// in the deck's place, puts it back and refuses, through a nameless file and a hidden one.
TEST(LostFileTest, FileMovedToTheOutputInTheLastMomentIsKeptAndTheStripRefused) {
  for (const bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless file" : "hidden file");
    const LostFileFolder lost;
    const QString folder = lost.Folder.path();
    std::map<std::string, std::string> expected = FolderContents(folder);
    expected["deck.bmp"] = expected.at("photos/c.jpg");
    expected.erase("photos/c.jpg");
    QStringList environment{"PAIRS_TEST_MOVE=photos/c.jpg:deck.bmp"};
    if (!nameless) environment << "PAIRS_TEST_NO_TMPFILE=1";
    const ToolRun run = RunDeck({"make", "-o", "deck.bmp", "photos/a.jpg", "photos/b.jpg"}, folder,
                                PreloadEnvironment(environment));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err,
              "Cannot write \"deck.bmp\": it changed while the pictures were read; nothing was "
              "written.\n");
    EXPECT_TRUE(FolderContents(folder) == expected) << "the photo was lost or a file was left";
  }
}

// A stick formatted exFAT has no hard links, and FAT through FUSE keeps no permissions: a new
// deck and a deck replaced are written all the same, through a nameless file and a hidden one,
// and nothing else is left.
TEST(LostFileTest, OnAFileSystemWithoutLinksOrPermissionsTheStripIsWrittenAndNothingLeft) {
  for (const bool nameless : {true, false}) {
    for (const char* output : {"new.bmp", "deck.bmp"}) {
      SCOPED_TRACE(std::string(nameless ? "nameless file, " : "hidden file, ") + output);
      const LostFileFolder lost;
      const QString folder = lost.Folder.path();
      std::map<std::string, std::string> expected = FolderContents(folder);
      QStringList environment{"PAIRS_TEST_NO_LINKS=1", "PAIRS_TEST_NO_MODES=1"};
      if (!nameless) environment << "PAIRS_TEST_NO_TMPFILE=1";
      const ToolRun run = RunDeck({"make", "-o", output, "photos/a.jpg", "photos/b.jpg"}, folder,
                                  PreloadEnvironment(environment));
      EXPECT_EQ(run.ExitCode, 0) << run.Err;
      EXPECT_EQ(run.Out, output + std::string(TwoOf100));
      EXPECT_NO_THROW(CheckStrip(lost.Local(output)));
      std::map<std::string, std::string> after = FolderContents(folder);
      after.erase(output);
      expected.erase(output);
      EXPECT_TRUE(after == expected) << "a file was added, changed or removed";
    }
  }
}

// The strip is being written, slowly, when SIGINT, SIGTERM, SIGHUP or SIGQUIT comes: the old deck
// stays whole and nothing else is left in the folder, through a nameless file and through the
// hidden file used where the file system cannot make nameless ones.
TEST(LostFileTest, InterruptedAtAnyMomentOfTheWriteTheOldDeckStaysWholeAndNothingIsLeft) {
  const LostFileFolder lost;
  const QString folder = lost.Folder.path();
  const std::map<std::string, std::string> before = FolderContents(folder);
  QTemporaryDir marks;
  const QString started = marks.filePath("writing");
  for (const bool nameless : {true, false}) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      for (const int moment : {0, 40, 120}) {
        SCOPED_TRACE(std::string(nameless ? "nameless" : "hidden") + " file, " + strsignal(signal) +
                     " after " + std::to_string(moment) + " ms");
        QFile::remove(started);
        QStringList environment{"PAIRS_TEST_SLOW_WRITES=" + started};
        if (!nameless) environment << "PAIRS_TEST_NO_TMPFILE=1";
        QProcess process;
        process.setWorkingDirectory(folder);
        process.setProcessEnvironment(WithEnvironment(PreloadEnvironment(environment)));
        // SIGQUIT would leave a core file in the folder where the system writes them.
        process.setChildProcessModifier([] {
          const rlimit none{0, 0};
          setrlimit(RLIMIT_CORE, &none);
        });
        process.start(PAIRS_DECK_PATH,
                      {"make", "-o", "deck.bmp", "--size", "1000", "photos/a.jpg", "photos/b.jpg"});
        ASSERT_TRUE(process.waitForStarted());
        while (!QFile::exists(started) && process.state() == QProcess::Running) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(moment));
        ASSERT_EQ(process.state(), QProcess::Running) << "the write ended before the signal";
        kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit)
            << process.readAllStandardError().toStdString();
        EXPECT_TRUE(FolderContents(folder) == before) << "a file was left or changed";
      }
    }
  }
}

}  // namespace
