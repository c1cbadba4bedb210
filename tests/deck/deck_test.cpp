// pairs-deck: making strips from pictures of every shape and format, checking strips with the
// game's loader, the refusals and their texts, and the real binary's exit statuses.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "deck/bmp_writer.h"
#include "deck/deck.h"
#include "game/board.h"
#include "loader/bmp_decoder.h"
#include "platform/bitmap.h"
#include "support/bmp_files.h"
#include "support/deck_runs.h"
#include "support/file_kinds.h"

namespace {

// Runs pairs-deck allowed to write files of no more than a kilobyte or so; a longer write fails
// with "file too large" instead of ending the program.
ToolRun RunDeckWithSmallFileLimit(const QStringList& Args, const QString& Folder) {
  // An ignored signal stays ignored across exec, so the tool inherits the trap: its long write
  // returns an error that it can report, where the default action would kill it. After "-c script"
  // the shell takes the next argument as $0 and the rest as $@, so file names reach the tool
  // without a second round of quoting, and exec makes the tool's exit status the run's own.
  const QString script = "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"";
  return RunProgram("/bin/sh", QStringList{"-c", script, PAIRS_DECK_PATH} + Args, Folder);
}

// A strip of blank pictures, written as the game's deck file would be.
void WriteBlankStrip(const QString& FileName, int Pictures, int Size) {
  // A strip is one row higher than its pictures, and the picture size is read back from the height
  // less one: 12 pictures of 40 make an image of 480 x 41.
  QImage strip(Pictures * Size, Size + 1, QImage::Format_RGB32);
  strip.fill(Qt::white);
  const std::string name = FileName.toStdString();
  WriteWholeFile(name, CheckStripTarget(name), EncodeBmp24(strip));
}

const QRgb EdgeColour = qRgb(0, 255, 0);  // paints what the crop must cut away

// A source picture: its centred square is Top above Bottom; the rest, cut away by the crop, is
// EdgeColour.
struct SourcePicture {
  // Serves as the file's name in the test folder and as the label in failure messages.
  const char* Name;
  int Width;
  int Height;
  const char* Format;
  QRgb Top;
  QRgb Bottom;
  // Zero demands the exact colour, and also marks the pictures that the test with the game's
  // loader may compare pixel for pixel.
  int Tolerance;  // JPEG changes colours a little
};

// The JPEG's square and halves lie on whole 16-pixel blocks, so JPEG's smoothing of colours
// across blocks does not blur the edge colour into the square.

const SourcePicture SourcePictures[] = {
    {"wide.png", 300, 120, "PNG", qRgb(200, 0, 0), qRgb(0, 0, 200), 0},
    {"tall.jpg", 96, 256, "JPEG", qRgb(250, 200, 0), qRgb(90, 0, 160), 24},
    {"square.bmp", 64, 64, "BMP", qRgb(0, 120, 120), qRgb(255, 128, 0), 0},
    {"odd.bmp", 151, 100, "BMP", qRgb(0, 0, 0), qRgb(255, 0, 255), 0},
};

// GoogleTest builds a new fixture for each test, so each starts with an empty folder of its own.
// The tool is run with that folder as its working directory, which is why tests can pass bare
// names such as "out.bmp" and find the file again through Path.
class DeckTest : public testing::Test {
 protected:
  QString Path(const QString& Name) const { return Folder.filePath(Name); }
  std::string StdPath(const QString& Name) const { return Path(Name).toStdString(); }

  QString WriteSource(const SourcePicture& Picture) const {
    QImage image(Picture.Width, Picture.Height, QImage::Format_RGB32);
    image.fill(EdgeColour);
    const int side = std::min(Picture.Width, Picture.Height);
    const int left = (Picture.Width - side) / 2;
    // An odd remainder is rounded down: the 151 x 100 picture has its square start at column 25,
    // leaving 25 columns on the left and 26 on the right. For the 96 x 256 JPEG, top is 80 and the
    // halves meet at row 128, both multiples of 16.
    const int top = (Picture.Height - side) / 2;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        image.setPixel(left + x, top + y, y < side / 2 ? Picture.Top : Picture.Bottom);
      }
    }
    const QString file = Path(Picture.Name);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so compiles only in
    // functions returning void. The quality of 100 matters for the JPEG, whose colours are
    // compared within a tolerance.
    EXPECT_TRUE(image.save(file, Picture.Format, 100)) << Picture.Name;
    return file;
  }

  // N files of one small picture: a picture named twice is refused.
  QStringList Pictures(int Count) const {
    // The first name is the original, wide.png, and the others are byte-for-byte copies, so the
    // list holds Count different names for Count of 1 or more.
    const QString file = WriteSource(SourcePictures[0]);
    QStringList files{file};
    for (int i = 1; i < Count; ++i) {
      files << Path(QString("copy%1.png").arg(i));
      // QFile::copy does not overwrite. When a test calls this again in the same folder, the
      // copies already there are kept, and they hold the same picture.
      QFile::copy(file, files.back());
    }
    return files;
  }

  // QDir sorts by name unless told otherwise, so lists taken before and after a run can be
  // compared as they are. Subfolders are not listed; a test that cares about one has to look into
  // it itself.
  QStringList FilesInFolder() const { return QDir(Folder.path()).entryList(QDir::Files); }

  QTemporaryDir Folder;
};

// Catches a crop that is not centred, scaling that keeps the aspect, pictures out of order, and
// a strip stored upside down.
TEST_F(DeckTest, MakeCropsEachPictureToItsCentredSquareInTheGivenOrder) {
  // With 20 pixels the halves meet at row 10, so the rows sampled at 5 and 15 lie well inside
  // their halves, and row 20 is the extra one below the pictures.
  const int size = 20;
  std::vector<std::string> images;
  for (const SourcePicture& picture : SourcePictures) {
    images.push_back(WriteSource(picture).toStdString());
  }
  MakeStrip(StdPath("strip.bmp"), images, size);

  const QImage strip(Path("strip.bmp"), "BMP");
  // These stop the test on failure, since the loop below reads pixels at positions worked out from
  // this size.
  ASSERT_EQ(strip.width(), size * 4);
  ASSERT_EQ(strip.height(), size + 1);
  for (int k = 0; k < 4; ++k) {
    const SourcePicture& picture = SourcePictures[k];
    SCOPED_TRACE(picture.Name);
    const int left = k * size;
    const int last = size - 1;
    // The first and last columns of a cell are where an off-centre crop would let the green edge
    // in. For the third picture they are 40 and 59, with 50 between them.
    for (int x : {left, left + size / 2, left + last}) {
      ExpectColourNear(strip.pixel(x, 0), picture.Top, picture.Tolerance, "top row");
      ExpectColourNear(strip.pixel(x, size / 4), picture.Top, picture.Tolerance, "upper half");
      ExpectColourNear(strip.pixel(x, 3 * size / 4), picture.Bottom, picture.Tolerance,
                       "lower half");
      ExpectColourNear(strip.pixel(x, last), picture.Bottom, picture.Tolerance, "bottom row");
      EXPECT_EQ(strip.pixel(x, size), qRgb(255, 255, 255)) << "the row below the pictures";
    }
  }
}

TEST_F(DeckTest, TransparentPartsOfAPictureShowWhite) {
  QImage logo(40, 40, QImage::Format_ARGB32);
  logo.fill(Qt::transparent);
  // Opaque blue fills rows and columns 10 to 29, so (2, 2) lies in the transparent border and (20,
  // 20) in the blue.
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) logo.setPixel(x, y, qRgba(0, 0, 255, 255));
  ASSERT_TRUE(logo.save(Path("logo.png")));

  // The card is as large as the picture itself, so no scaling mixes border and square and both
  // colours can be compared exactly.
  const QImage square = DecodeCard(ReadPictureHeader(StdPath("logo.png"), 40), 40);
  EXPECT_EQ(square.pixel(2, 2), qRgb(255, 255, 255));
  EXPECT_EQ(square.pixel(20, 20), qRgb(0, 0, 255));
}

// Each width gives another row padding (3, 2, 1 and 0 bytes); a wrong padding or a top-down row
// order shows as pixels out of place when the game's own decoder reads the file back.
TEST(EncodeBmp24Test, EveryRowPaddingReadsBackPixelForPixelThroughTheGamesDecoder) {
  // A fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int width = 1; width <= 4; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    QImage image(width, 3, QImage::Format_RGB32);
    // The top byte is forced to opaque, because the comparison below is of whole 32-bit values,
    // alpha included.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < width; ++x) image.setPixel(x, y, random() | 0xFF000000u);
    const QByteArray bytes = EncodeBmp24(image);

    // BMP rows are filled up to a multiple of four bytes, and the integer division does the
    // rounding: width 2 has 6 bytes of colour, (6 + 3) / 4 * 4 = 8, so 2 bytes of padding; width 4
    // has 12 and needs none.
    const int rowSize = (3 * width + 3) / 4 * 4;
    EXPECT_EQ(bytes.size(), 54 + 3 * rowSize);
    // Reads a little-endian number whatever the byte order of the machine, starting from its last
    // byte: 18 00 in hexadecimal gives 24. The cast to an unsigned byte keeps values from 80
    // upwards from being sign-extended into the higher bits.
    const auto field = [&bytes](int Offset, int Size) {
      std::uint32_t value = 0;
      for (int i = Size - 1; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[Offset + i]);
      return value;
    };
    EXPECT_EQ(bytes.left(2), "BM");
    EXPECT_EQ(field(2, 4), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(field(10, 4), 54u) << "pixels start after both headers";
    EXPECT_EQ(field(14, 4), 40u) << "info header size";
    // A top-down BMP stores its height as a negative number, which this unsigned reading would
    // show as a huge value instead of 3.
    EXPECT_EQ(field(22, 4), 3u) << "positive height: bottom-up";
    EXPECT_EQ(field(28, 2), 24u) << "bits per pixel";
    EXPECT_EQ(field(30, 4), 0u) << "no compression";

    const TDecodedBmp back = DecodeBmp(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                       static_cast<std::size_t>(bytes.size()));
    // The decoded size has to be right before Pixels is indexed with the width and height of the
    // source image.
    ASSERT_EQ(back.Width, width);
    ASSERT_EQ(back.Height, 3);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < width; ++x) {
        // The decoder's rows come top first, although the file stores them bottom first, so the
        // index runs in the same order as the source image's coordinates.
        EXPECT_EQ(back.Pixels[static_cast<std::size_t>(y * width + x)], image.pixel(x, y))
            << "pixel " << x << ", " << y;
      }
    }
  }
}

// ErrorIsStart is for errors whose ending the test does not pin down: there the fixed beginning is
// compared, and then just the closing full stop and line end.
struct RefusalCase {
  const char* What;
  QStringList Args;   // after "make -o out.bmp"
  std::string Error;  // the whole error output, or its start when ErrorIsStart
  bool ErrorIsStart;
};

TEST_F(DeckTest, MakeRefusesWithTheReasonAndWritesNothing) {
  const QString picture = WriteSource(SourcePictures[0]);
  // Opening for writing creates the file, and the temporary QFile closes it at once, which leaves
  // an empty file with a picture's name.
  ASSERT_TRUE(QFile(Path("notes.png")).open(QIODevice::WriteOnly));
  const std::string unreadable = StdPath("notes.png");
  const std::string missing = StdPath("missing.png");
  // Each picture gives two cards. 17 pictures are 34 cards, which take 5 rows of 7, but 35 places
  // cannot be filled with pairs; 20 pictures fill 5 x 8 and 14 fill 4 x 7, hence "add 3" or
  // "remove 3". 22 pictures are 44 cards, and 5 rows of them would need 9 columns.
  const std::vector<RefusalCase> cases = {
      {"17 pictures", Pictures(17),
       "A strip of 17 pictures gives 5 rows of 7 cards, an odd number: add 3 pictures for 5 rows x "
       "8 "
       "columns, or remove 3 for 4 rows x 7 columns.\n",
       false},
      {"18 pictures", Pictures(18),
       "A strip of 18 pictures gives 5 rows of 7 cards, an odd number: add 2 pictures for 5 rows x "
       "8 "
       "columns, or remove 4 for 4 rows x 7 columns.\n",
       false},
      {"22 pictures", Pictures(22),
       "A strip of 22 pictures needs 9 columns, but at most 8 fit: remove 2 pictures for 5 rows x "
       "8 "
       "columns.\n",
       false},
      {"an empty file named as a picture", QStringList{picture, Path("notes.png")},
       "Cannot read image \"" + unreadable + "\": ", true},
      {"a missing picture", QStringList{picture, Path("missing.png")},
       "Cannot read image \"" + missing + "\": ", true},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.What);
    const ToolRun run = RunDeck(QStringList{"make", "-o", "out.bmp"} + c.Args, Folder.path());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    if (c.ErrorIsStart) {
      EXPECT_TRUE(StartsWith(run.Err, c.Error)) << run.Err;
      EXPECT_EQ(run.Err.substr(run.Err.size() - 2), ".\n") << run.Err;
    } else {
      EXPECT_EQ(run.Err, c.Error);
    }
    // The cases share one folder, so a strip left behind by one of them would also fail those that
    // follow.
    EXPECT_FALSE(QFile::exists(Path("out.bmp")));
  }
}

TEST_F(DeckTest, MakeAcceptsTheSmallestAndLargestSizes) {
  const QStringList pictures = Pictures(2);
  // Both ends of the range are allowed; the sizes just outside it, 7 and 1001, are refused in the
  // test of bad command lines.
  for (int size : {MinPictureSize, MaxPictureSize}) {
    SCOPED_TRACE(size);
    // Without this the strip of the first size would still be there when the second run is judged.
    QFile::remove(Path("out.bmp"));
    const ToolRun run =
        RunDeck(QStringList{"make", "-o", "out.bmp", "--size", QString::number(size)} + pictures,
                Folder.path());
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const std::string cell = std::to_string(size) + "x" + std::to_string(size);
    // Two pictures make four cards in a single column of 4 rows, so the board is one picture wide
    // and four high: size 8 gives 8 x 32.
    const std::string board = std::to_string(size) + " x " + std::to_string(4 * size);
    EXPECT_EQ(run.Out, "out.bmp: 2 pictures of " + cell +
                           " -> 4 rows x 1 columns, 2 pairs, board " + board + "\n");
    EXPECT_EQ(QImage(Path("out.bmp")).size(), QSize(2 * size, size + 1));
  }
}

// Target is given to the tool relative to the test folder, and the error must quote it just as it
// was given.
struct FailedWriteCase {
  const char* What;
  const char* Target;
};

// The old strip, if any, must stay whole, and no temporary file may stay beside it.
TEST_F(DeckTest, FailedWriteLeavesNoStripAndNoTemporaryFile) {
  const QStringList pictures = Pictures(2);
  ASSERT_TRUE(QDir(Folder.path()).mkdir("folder"));
  // The folder "folder" is made above, and wide.png is a regular file written by Pictures, so the
  // last target asks for a file inside something that is no folder.
  const FailedWriteCase cases[] = {
      {"a missing folder", "missing/out.bmp"},
      {"a folder", "folder"},
      {"below a file", "wide.png/out.bmp"},
  };
  for (const FailedWriteCase& c : cases) {
    SCOPED_TRACE(c.What);
    const QStringList before = FilesInFolder();
    const ToolRun run = RunDeck(QStringList{"make", "-o", c.Target} + pictures, Folder.path());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(StartsWith(run.Err, std::string("Cannot write \"") + c.Target + "\": ")) << run.Err;
    EXPECT_EQ(FilesInFolder(), before);
    // The list of files does not look into subfolders, so a temporary file made inside the target
    // folder would be seen only here.
    EXPECT_TRUE(QDir(Path("folder")).isEmpty());
  }
}

TEST_F(DeckTest, WriteCutShortKeepsTheOldStripAndLeavesNoTemporaryFile) {
  const QStringList pictures = Pictures(2);
  // The old strip is 16 x 9 pixels and 486 bytes long. The new one, at the default size of 100,
  // needs 54 + 101 * 600 = 60654 bytes, far over the limit of one block, so the write is sure to
  // be cut short.
  WriteBlankStrip(Path("out.bmp"), 2, 8);
  // Reading inside a lambda closes the file before the tool runs, and lets the bytes be kept as a
  // constant.
  const QByteArray old = [&] {
    QFile file(Path("out.bmp"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }();
  const QStringList before = FilesInFolder();
  const ToolRun run =
      RunDeckWithSmallFileLimit(QStringList{"make", "-o", "out.bmp"} + pictures, Folder.path());
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(EndsWith(run.Err, "Cannot write \"out.bmp\": File too large.\n")) << run.Err;
  EXPECT_EQ(FilesInFolder(), before);
  QFile file(Path("out.bmp"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), old);
}

// Problem is the text between "pairs-deck: " and the line end that comes before the usage.
struct UsageCase {
  const char* What;
  QStringList Args;
  const char* Problem;
};

TEST_F(DeckTest, BadCommandLinesShowTheUsageAndExitWithTwo) {
  // The images named here do not exist, so the expected texts also show that the command line is
  // judged before any picture is opened. "1e3" would be 1000, within the range, if it were read as
  // a floating-point number; it must be refused for its form. "99999999999" does not fit an int,
  // and must be told as out of range rather than wrapped into some other number.
  const UsageCase cases[] = {
      {"nothing", {}, "no command given: make, check or play"},
      {"an unknown command", {"shuffle"}, "unknown command \"shuffle\""},
      {"make without -o", {"make", "a.png"}, "make needs -o FILE, the strip to write"},
      {"-o without its file", {"make", "a.png", "-o"}, "-o needs the name of the strip to write"},
      {"make without images", {"make", "-o", "out.bmp"}, "make needs at least one image"},
      {"a size that is no number",
       {"make", "-o", "x.bmp", "--size", "big", "a.png"},
       "--size takes a whole number of pixels from 8 to 1000, not \"big\""},
      {"a size with a unit",
       {"make", "-o", "x.bmp", "--size", "100px", "a.png"},
       "--size takes a whole number of pixels from 8 to 1000, not \"100px\""},
      {"--size= without a number",
       {"make", "-o", "x.bmp", "--size=", "a.png"},
       "--size takes a whole number of pixels from 8 to 1000, not \"\""},
      {"a size in scientific notation",
       {"make", "-o", "x.bmp", "--size", "1e3", "a.png"},
       "--size takes a whole number of pixels from 8 to 1000, not \"1e3\""},
      {"a size below the range",
       {"make", "-o", "x.bmp", "--size", "7", "a.png"},
       "--size takes a whole number of pixels from 8 to 1000, not \"7\""},
      {"a size above the range",
       {"make", "-o", "x.bmp", "--size=1001", "a.png"},
       "--size takes a whole number of pixels from 8 to 1000, not \"1001\""},
      {"a size beyond any int",
       {"make", "-o", "x.bmp", "--size", "99999999999", "a.png"},
       "--size takes a whole number of pixels from 8 to 1000, not \"99999999999\""},
      {"-o - for standard output",
       {"make", "-o", "-", "a.png"},
       "-o - would be standard output, but the strip is a file: name it (./- for a file named -)"},
      {"-o twice",
       {"make", "-o", "x.bmp", "--output=y.bmp", "a.png"},
       "-o is given twice: make writes one strip"},
      {"an unknown option", {"make", "-o", "x.bmp", "-v", "a.png"}, "unknown option \"-v\""},
      {"check of two strips", {"check", "a.bmp", "b.bmp"}, "check takes one strip at a time"},
      {"check with an option", {"check", "--all"}, "unknown option \"--all\""},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.What);
    const ToolRun run = RunDeck(c.Args, Folder.path());
    // Status 2 is kept for a wrong command line; a command that was understood but failed exits
    // with 1.
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(StartsWith(run.Err, std::string("pairs-deck: ") + c.Problem + "\nUsage: "))
        << run.Err;
    EXPECT_EQ(run.Out, "");
  }
  EXPECT_TRUE(FilesInFolder().isEmpty());
}

TEST_F(DeckTest, HelpDescribesBothCommandsAndExitsWithZero) {
  // Help that was asked for goes to standard output, while the usage shown after a mistake goes to
  // the error stream. "make -h" must be answered although make's -o and its images are absent.
  for (const QStringList& args : {QStringList{"--help"}, QStringList{"make", "-h"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const ToolRun run = RunDeck(args, Folder.path());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Out.find("pairs-deck make -o FILE [--size N] [--] IMAGE..."), std::string::npos);
    EXPECT_NE(run.Out.find("pairs-deck check [FILE]"), std::string::npos);
    EXPECT_EQ(run.Err, "");
  }
}

// An image whose name starts with a dash still counts as an image after "--".
TEST_F(DeckTest, DoubleDashEndsTheOptions) {
  const QString picture = WriteSource(SourcePictures[0]);
  ASSERT_TRUE(QFile::copy(picture, Path("-dash.png")));
  ASSERT_TRUE(QFile::copy(picture, Path("-dash2.png")));
  // The names must be relative: a full path would begin with a slash, and the dash would not be
  // its first character.
  const ToolRun run =
      RunDeck({"make", "-o", "out.bmp", "--", "-dash.png", "-dash2.png"}, Folder.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_TRUE(QFile::exists(Path("out.bmp")));
}

// Line is the whole standard output expected, line end included, and doubles as the label of a
// failure.
struct CheckCase {
  int Pictures;
  int Size;
  const char* Line;
};

TEST_F(DeckTest, CheckTellsTheBoardEachStripGives) {
  // The rows sit at the edges of the layout rules. 15 pictures are 30 cards on 4 x 8 = 32 places,
  // so 2 cards are black; 16 pictures move to 5 rows, where 5 x 6 = 30 places hold 15 pairs and
  // leave one picture unused. The board is columns times size by rows times size: 6 * 20 = 120 by
  // 5 * 20 = 100.
  const CheckCase cases[] = {
      {2, 8, "strip.bmp: 2 pictures of 8x8 -> 4 rows x 1 columns, 2 pairs, board 8 x 32\n"},
      {8, 100,
       "strip.bmp: 8 pictures of 100x100 -> 4 rows x 4 columns, 8 pairs, board 400 x 400\n"},
      {9, 30,
       "strip.bmp: 9 pictures of 30x30 -> 4 rows x 4 columns, 8 pairs, 1 picture unused, board 120 "
       "x "
       "120\n"},
      {15, 10,
       "strip.bmp: 15 pictures of 10x10 -> 4 rows x 8 columns, 16 pairs, 2 black cards, board 80 x "
       "40\n"},
      {16, 20,
       "strip.bmp: 16 pictures of 20x20 -> 5 rows x 6 columns, 15 pairs, 1 picture unused, board "
       "120 "
       "x 100\n"},
      {21, 50,
       "strip.bmp: 21 pictures of 50x50 -> 5 rows x 8 columns, 20 pairs, 1 picture unused, board "
       "400 "
       "x 250\n"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.Line);
    WriteBlankStrip(Path("strip.bmp"), c.Pictures, c.Size);
    const ToolRun run = RunDeck({"check", "strip.bmp"}, Folder.path());
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, c.Line);
    EXPECT_EQ(run.Err, "");
  }
}

TEST_F(DeckTest, CheckReadsPicturesBmpWhenGivenNoFile) {
  // 12 pictures are 24 cards, 4 rows of 6, so the board is 6 * 40 = 240 by 4 * 40 = 160.
  WriteBlankStrip(Path("pictures.bmp"), 12, 40);
  const ToolRun run = RunDeck({"check"}, Folder.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(
      run.Out,
      "pictures.bmp: 12 pictures of 40x40 -> 4 rows x 6 columns, 12 pairs, board 240 x 160\n");
}

// A line lost on the way out (a full disk, here /dev/full) is a failure, not a success: the
// status says so and the error stream names the stream and the reason.
TEST_F(DeckTest, OutputThatCannotBeWrittenFailsWithTheReason) {
  WriteBlankStrip(Path("pictures.bmp"), 12, 40);
  // Opening /dev/full succeeds and writing to it fails, so the tool finds out only when its text
  // is really sent. The error stream is not redirected and still reaches the test. For make, the
  // strip itself goes to the ordinary folder and just the report line is lost, yet the run must
  // fail.
  const QString script = "exec \"$0\" \"$@\" >/dev/full";
  for (const QStringList& args : {QStringList{"check"}, QStringList{"--help"},
                                  QStringList{"make", "-o", "out.bmp"} + Pictures(2)}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const ToolRun run =
        RunProgram("/bin/sh", QStringList{"-c", script, PAIRS_DECK_PATH} + args, Folder.path());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(EndsWith(run.Err, "Cannot write standard output: No space left on device.\n"))
        << run.Err;
  }
}

// Started with standard streams closed, as some launchers start programs: the files the tool
// opens must not take their numbers, or its lines would go into them, or be lost as errors.
TEST_F(DeckTest, ClosedStandardStreamsTakeNoneOfTheToolsFiles) {
  WriteBlankStrip(Path("pictures.bmp"), 12, 40);
  const QStringList make = QStringList{"make", "-o", "out.bmp"} + Pictures(2);
  // Closing holds shell redirections: "<&-" closes standard input, ">&-" standard output and
  // "2>&-" the error stream. The system gives a newly opened file the lowest free number, so with
  // output closed the tool's next file could become number 1.
  const struct {
    const char* Closing;
    QStringList Args;
  } rows[] = {
      {">&-", {"check"}}, {">&- 2>&-", {"check"}}, {"<&- >&- 2>&-", make},
      {">&-", make},      {"2>&-", make},
  };
  for (const auto& row : rows) {
    // The inner parentheses make a std::string first; without them two character pointers would be
    // added, which does not compile.
    SCOPED_TRACE(row.Closing + (" " + row.Args.join(' ').toStdString()));
    // Otherwise a strip from an earlier row could stand in for one that this row failed to write.
    QFile::remove(Path("out.bmp"));
    // The redirection is part of the script's text, so the shell carries it out; among the
    // arguments it would be handed to the tool as a word.
    const QString script = QString("exec \"$0\" \"$@\" ") + row.Closing;
    const ToolRun run =
        RunProgram("/bin/sh", QStringList{"-c", script, PAIRS_DECK_PATH} + row.Args, Folder.path());
    // A stream closed from the start is no failure, unlike one that is open but refuses the bytes,
    // as /dev/full does.
    EXPECT_EQ(run.ExitCode, 0);
    if (row.Args[0] == "make") {
      EXPECT_NO_THROW(CheckStrip(StdPath("out.bmp")));
    }
  }
  EXPECT_NO_THROW(CheckStrip(StdPath("pictures.bmp")));
}

// When Make is set, it creates what stands at the strip's path and Bytes is not used; otherwise
// Bytes become the file's contents, and an empty array means an empty file.
struct BadStripCase {
  const char* What;
  QByteArray Bytes;
  std::string Error;
  std::function<void(const std::string& Path)> Make = nullptr;  // what stands there instead
};

// Takes the image's size in pixels, not a count of pictures, so that tests can also make heights
// that no proper strip has, such as 1.
QByteArray Bmp24(int Width, int Height) {
  QImage image(Width, Height, QImage::Format_RGB32);
  image.fill(Qt::white);
  return EncodeBmp24(image);
}

// A 24-bit BMP whose header claims Width x Height pixels, followed by only a few pixels.
QByteArray Bmp24Claiming(std::uint32_t Width, std::uint32_t Height) {
  // The base is a valid strip of two 8 x 8 pictures. Just its width, at byte 18, and its height,
  // at byte 22, are overwritten, lowest byte first: 20000 is 4E20 in hexadecimal and is stored as
  // 20 4E 00 00.
  QByteArray bytes = Bmp24(16, 9);
  for (int i = 0; i < 4; ++i) {
    bytes[18 + i] = static_cast<char>(Width >> (8 * i));
    bytes[22 + i] = static_cast<char>(Height >> (8 * i));
  }
  return bytes;
}

QByteArray ByteArray(const std::vector<std::uint8_t>& Bytes) {
  // This constructor copies the bytes, so the result may outlive the vector, which can be a
  // temporary.
  return QByteArray(reinterpret_cast<const char*>(Bytes.data()),
                    static_cast<qsizetype>(Bytes.size()));
}

TEST_F(DeckTest, CheckRefusesWhatTheGameRefusesWithItsTextAndExitOne) {
  // The tool is given the bare name, but the loader's error names the full path.
  const std::string cannotOpen = "Cannot open file \"" + StdPath("strip.bmp") + "\". ";
  // The two headers take 54 bytes, so 30 bytes end inside them, while 100 bytes leave 46 of the
  // 432 bytes of pixels. A strip one pixel high gives pictures of size 0, by which the width is
  // then divided. The RLE8 strip has 20 pictures of 1800 pixels, so its 8 columns and 5 rows make
  // 14400 x 9000.
  const std::vector<BadStripCase> cases = {
      {"no BM signature", QByteArray("XY") + Bmp24(16, 9).mid(2), "Bitmap image is not valid.\n"},
      {"a header cut short", Bmp24(16, 9).left(30), "Stream read error.\n"},
      {"pixels cut short", Bmp24(16, 9).left(100), "Stream read error.\n"},
      {"pixels beyond 256 MiB", Bmp24Claiming(20000, 20000), "Bitmap image is too large.\n"},
      {"one pixel high", Bmp24(800, 1), "Floating point division by zero.\n"},
      {"an empty file", QByteArray(), "Picture strip is empty.\n"},
      {"17 pictures", Bmp24(17 * 8, 9),
       "A strip of 17 pictures gives 5 rows of 7 cards, an odd number.\n"},
      {"22 pictures", Bmp24(22 * 8, 9),
       "A strip of 22 pictures needs 9 columns, but at most 8 fit.\n"},
      {"1 picture", Bmp24(8, 9), "A strip of 1 picture gives no pairs.\n"},
      {"60 bytes of RLE8 declaring 36000 x 1801 pixels",
       ByteArray(WriteBmp(BlankRle8(36000, 1801))),
       "A strip of 20 pictures of 1800 pixels gives a board of 14400 x 9000 pixels, larger than "
       "8192.\n"},
      {"a FIFO without a writer", {}, cannotOpen + "Not a regular file.\n", MakeFifo},
      {"a link to /dev/zero",
       {},
       cannotOpen + "Not a regular file.\n",
       [](const std::string& Path) { MakeSymlink("/dev/zero", Path); }},
  };
  for (const BadStripCase& c : cases) {
    SCOPED_TRACE(c.What);
    QFile file(Path("strip.bmp"));
    // Whatever the case before left has to go first: a FIFO still standing there would block the
    // link that is to take its name. Removing a link leaves the device it points to alone.
    file.remove();
    if (c.Make) {
      c.Make(StdPath("strip.bmp"));
    } else {
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(c.Bytes);
      // Closing flushes the bytes, so the tool sees the whole file.
      file.close();
    }
    // An ordinary opening of the FIFO for reading would wait for a writer that does not come, so
    // the refusal has to be made without such a wait.
    const ToolRun run = RunDeck({"check", "strip.bmp"}, Folder.path());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, c.Error);
    EXPECT_EQ(run.Out, "");
  }
}

TEST_F(DeckTest, CheckOfAMissingStripNamesItsFullPathAndTheReason) {
  const ToolRun run = RunDeck({"check"}, Folder.path());
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err,
            "Cannot open file \"" + StdPath("pictures.bmp") + "\". No such file or directory.\n");
}

// make, then the game's own loader: the strip gives the board that make and check announce, and
// the pictures stand where the game copies them from.
TEST_F(DeckTest, MadeStripLoadsInTheGameAsTheBoardCheckAnnounced) {
  // Pictures saved as JPEG are skipped, because the pixels below are compared exactly. Three of
  // the four sources remain.
  std::vector<SourcePicture> lossless;
  QStringList images;
  for (const SourcePicture& picture : SourcePictures) {
    if (picture.Tolerance > 0) continue;
    lossless.push_back(picture);
    images << WriteSource(picture);
  }
  for (int k = 0; k < 3; ++k) {  // six pictures: a board of 4 rows x 3 columns
    // The copies repeat the three originals in order, which lets the loop below find the expected
    // colours with k % 3. The copy of wide.png holds PNG data under a name ending in .bmp, so make
    // has to go by the contents and not by the name.
    images << Path(QString("again%1.bmp").arg(k));
    ASSERT_TRUE(QFile::copy(images[k], images.back()));
  }
  const ToolRun made =
      RunDeck(QStringList{"make", "-o", "pictures.bmp", "--size", "30"} + images, Folder.path());
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  const ToolRun checked = RunDeck({"check"}, Folder.path());
  EXPECT_EQ(checked.Out, made.Out);

  TBitmap strip;
  strip.LoadFromFile(StdPath("pictures.bmp"));
  // The strip is 180 x 31 pixels: the height gives pictures of 30, and the width then holds six of
  // them.
  const StripLayout layout = LayoutStrip(strip.Width(), strip.Height());
  EXPECT_EQ(DescribeStrip("pictures.bmp", layout) + "\n", checked.Out);
  EXPECT_EQ(checked.Out,
            "pictures.bmp: 6 pictures of 30x30 -> 4 rows x 3 columns, 6 pairs, board 90 x 120\n");

  const QImage& pixels = *strip.Canvas().Surface();
  for (int k = 0; k < images.size(); ++k) {
    const SourcePicture& picture = lossless[k % lossless.size()];
    SCOPED_TRACE(std::to_string(k + 1) + ": " + picture.Name);
    const int left = k * layout.CellSize;
    // Rows 2 and 27 of a 30-pixel picture stay clear of row 15, where the halves meet and scaling
    // may blend their colours.
    EXPECT_EQ(pixels.pixel(left + 15, 2), picture.Top);
    EXPECT_EQ(pixels.pixel(left + 15, 27), picture.Bottom);
  }
}

// The committed deck must be what its pictures make: a picture redrawn without remaking the
// deck shows here.
TEST(DefaultDeckTest, DefaultDeckIsTheDeckPicturesMadeIntoAStrip) {
  // The two strings are joined by the compiler, so PAIRS_SOURCE_DIR must be defined as a string
  // literal.
  const QDir assets(PAIRS_SOURCE_DIR "/assets");
  std::vector<std::string> pictures;
  // The names come sorted, and this order is the order of the pictures in the strip; renaming a
  // picture can therefore move it and make the comparison fail.
  for (const QString& name : QDir(assets.filePath("deck")).entryList({"*.png"}, QDir::Files)) {
    pictures.push_back(assets.filePath("deck/" + name).toStdString());
  }
  ASSERT_EQ(pictures.size(), 20u);
  // The new strip is made in a temporary folder, so the test leaves the committed deck untouched.
  QTemporaryDir folder;
  const std::string made = folder.filePath("pictures.bmp").toStdString();
  MakeStrip(made, pictures, DefaultPictureSize);

  const std::string deck = assets.filePath("pictures.bmp").toStdString();
  EXPECT_EQ(
      DescribeStrip("pictures.bmp", CheckStrip(deck)),
      "pictures.bmp: 20 pictures of 100x100 -> 5 rows x 8 columns, 20 pairs, board 800 x 500");
  // Both strips go through the game's loader, so what counts is the pixels the game would see, not
  // how the two files are encoded.
  TBitmap committed;
  committed.LoadFromFile(deck);
  TBitmap fresh;
  fresh.LoadFromFile(made);
  const QImage& a = *committed.Canvas().Surface();
  const QImage& b = *fresh.Canvas().Surface();
  // The loops take their bounds from a and read b at the same places, so unequal sizes must end
  // the test here.
  ASSERT_EQ(a.size(), b.size());
  // Counting gives one failure for a redrawn picture; a check on each pixel could print thousands.
  int differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      // Smooth scaling may round a shade differently on another processor.
      if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
          std::abs(qBlue(p) - qBlue(q)) > 2) {
        ++differing;
      }
    }
  }
  EXPECT_EQ(differing, 0) << "remake the deck with scripts/make-deck";
}

}  // namespace
