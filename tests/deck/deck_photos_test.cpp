// pairs-deck on photo collections as players bring them: an output that is also a photo, photos
// stored sideways, damaged and very large photos, a full disk, progress on a terminal, and the
// order and errors of the parallel decoding.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTransform>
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

// A folder "photos" of 20 small JPEG photos, each of its own colours.
class PhotoFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir(Folder.path()).mkdir("photos"));
    WriteTwentyPhotos(Folder);
  }

  QString Path(const QString& Name) const { return Folder.filePath(Name); }

  QTemporaryDir Folder;
};

// "make -o pictures.bmp *" run again in its folder finds its own deck among the photos.
TEST_F(PhotoFolderTest, RunAgainInItsFolderMakeLeavesItsOldDeckOutAndReplacesIt) {
  const QString photos = Path("photos");
  const auto star = [&] { return QDir(photos).entryList(QDir::Files, QDir::Name); };
  const QStringList make{"make", "-o", "pictures.bmp"};
  const std::string line =
      "pictures.bmp: 20 pictures of 100x100 -> 5 rows x 8 columns, 20 pairs, board 800 x 500\n";
  const std::string notice =
      "pairs-deck: leaving out \"pictures.bmp\": it is the deck being replaced.\n";
  const auto inode = [&] {
    struct stat status {};
    EXPECT_EQ(stat(Path("photos/pictures.bmp").toLocal8Bit().constData(), &status), 0);
    return status.st_ino;
  };

  const ToolRun first = RunDeck(make + star(), photos);
  ASSERT_EQ(first.ExitCode, 0) << first.Err;
  EXPECT_EQ(first.Out, line);
  const QByteArray deck = ReadBytes(Path("photos/pictures.bmp"));
  const auto firstInode = inode();

  const ToolRun second = RunDeck(make + star(), photos);
  EXPECT_EQ(second.ExitCode, 0);
  EXPECT_EQ(second.Err, notice);
  EXPECT_EQ(second.Out, line);
  EXPECT_EQ(ReadBytes(Path("photos/pictures.bmp")), deck) << "the same 20 photos, the same deck";
  const auto secondInode = inode();
  EXPECT_NE(secondInode, firstInode) << "the deck was not written anew";

  ASSERT_TRUE(QFile::remove(Path("photos/img20.jpg")));
  const ToolRun third = RunDeck(make + star(), photos);
  EXPECT_EQ(third.ExitCode, 1);
  EXPECT_EQ(third.Err, notice +
                           "19 pictures give 20 pairs, 1 picture short: add 1 picture for 5 rows "
                           "x 8 columns, or remove 5 for 4 rows x 7 columns.\n");
  EXPECT_EQ(ReadBytes(Path("photos/pictures.bmp")), deck);
  EXPECT_EQ(inode(), secondInode);
}

// A photo stored sideways must come out upright, and square rather than stretched.
TEST_F(PhotoFolderTest, PhotoStoredSidewaysComesOutUpright) {
  const QImage upright = Photo(96, 160, Red, Blue);
  const QImage stored = upright.transformed(QTransform().rotate(-90));
  WriteBytes(Path("sideways.jpg"), StoredSideways(Encoded(stored, "JPEG", 95)));
  ASSERT_TRUE(QFile::copy(Path("sideways.jpg"), Path("sideways2.jpg")));
  const std::vector<std::string> images{Path("sideways.jpg").toStdString(),
                                        Path("sideways2.jpg").toStdString()};
  MakeStrip(Path("out.bmp").toStdString(), images, 32);
  const QImage strip(Path("out.bmp"), "BMP");
  for (int x : {0, 16, 31}) {
    SCOPED_TRACE("column " + std::to_string(x));
    for (int y : {0, 12}) ExpectColourNear(strip.pixel(x, y), Red, JpegTolerance, "upper half");
    for (int y : {20, 31}) ExpectColourNear(strip.pixel(x, y), Blue, JpegTolerance, "lower half");
  }
}

// A 108-megapixel photo decoded whole would take 432 MB; cut and scaled while decoding it fits in
// an address space of 320 MB, libraries and threads included. Its sides are odd, as a cropped
// photo's may be: the decoder scales a cut-out down only when its corner and sides are multiples
// of the scale.
TEST(BigPhotoTest, PhotoOf108MegapixelsBecomesACardWithinBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit";
#endif
  QTemporaryDir folder;
  WriteBytes(folder.filePath("big.jpg"), Encoded(Photo(12001, 9001, Red, Blue), "JPEG", 80));
  ASSERT_TRUE(QFile::copy(folder.filePath("big.jpg"), folder.filePath("big2.jpg")));
  const QString limited =
      "ulimit -s 1024; ulimit -v 327680; export MALLOC_ARENA_MAX=1; exec \"$0\" \"$@\"";
  const ToolRun run = RunProgram(
      "/bin/sh", {"-c", limited, PAIRS_DECK_PATH, "make", "-o", "out.bmp", "big.jpg", "big2.jpg"},
      folder.path());
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "out.bmp: 2 pictures of 100x100 -> 4 rows x 1 columns, 2 pairs, board 100 x 400\n");
  const QImage strip(folder.filePath("out.bmp"), "BMP");
  for (int x : {0, 50, 99, 150}) {
    SCOPED_TRACE("column " + std::to_string(x));
    ExpectColourNear(strip.pixel(x, 2), Red, JpegTolerance, "upper half");
    ExpectColourNear(strip.pixel(x, 97), Blue, JpegTolerance, "lower half");
  }
}

// The largest PNG photos of each kind whose decoding, as measured, fits the memory allowed:
// 8-bit colour is scaled in its own pixels, grey ones are widened to 32 or 64 bits a pixel
// first. One row more is refused before any pixel is decoded.
TEST(BigPhotoTest, LargestPhotoOfEachKindIsAcceptedAndOneRowMoreRefused) {
  struct Kind {
    const char* Name;
    QImage::Format Format;
    std::uint32_t Width, Height;
  };
  const Kind kinds[] = {
      {"8-bit colour", QImage::Format_RGB32, 16000, 16777},
      {"8-bit grey", QImage::Format_Grayscale8, 13000, 13765},
      {"16-bit colour with transparency", QImage::Format_RGBA64, 8000, 8388},
      {"16-bit grey", QImage::Format_Grayscale16, 9000, 9942},
  };
  QTemporaryDir folder;
  const std::string photo = folder.filePath("big.png").toStdString();
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    WriteBytes(folder.filePath("big.png"), PngClaiming(kind.Width, kind.Height, kind.Format));
    EXPECT_LE(ReadPictureHeader(photo, DefaultPictureSize).DecodeBytes, MaxPhotoDecodeBytes);
    WriteBytes(folder.filePath("big.png"), PngClaiming(kind.Width, kind.Height + 1, kind.Format));
    try {
      ReadPictureHeader(photo, DefaultPictureSize);
      ADD_FAILURE() << "one row more is accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(EndsWith(e.what(), "MiB to decode, more than the 1024 MiB allowed")) << e.what();
    }
  }
}

// Everything the terminal behind Master received, once the program writing to it has ended.
std::string DrainTerminal(int Master) {
  fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
  std::string received;
  char buffer[4096];
  ssize_t count = 0;
  while ((count = read(Master, buffer, sizeof buffer)) > 0) {
    received.append(buffer, static_cast<std::size_t>(count));
  }
  return received;
}

TEST_F(PhotoFolderTest, OnATerminalAProgressLineTellsReadingThenWritingAndIsWipedAtTheEnd) {
  int master = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
  QProcess process;
  process.setWorkingDirectory(Folder.path());
  process.setChildProcessModifier([terminal] { dup2(terminal, STDERR_FILENO); });
  process.start(PAIRS_DECK_PATH, QStringList{"make", "-o", "out.bmp"} + Photos(2));
  ASSERT_TRUE(process.waitForFinished(60000));
  close(terminal);
  const std::string shown = DrainTerminal(master);
  close(master);
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_EQ(shown,
            "\rreading 1/2 img01.jpg\033[K\rreading 2/2 img02.jpg\033[K\rwriting out.bmp\033[K"
            "\r\033[K");
  EXPECT_EQ(process.readAllStandardOutput().toStdString(),
            "out.bmp: 2 pictures of 100x100 -> 4 rows x 1 columns, 2 pairs, board 100 x 400\n");
}

// A full disk, made with a tmpfs of 64 KiB mounted in a mount namespace of the run's own: the
// strip of 20 pictures does not fit.
TEST_F(PhotoFolderTest, FullDiskIsToldWithTheSystemsReasonAndLeavesNoFile) {
  ASSERT_TRUE(QDir(Folder.path()).mkdir("full"));
  const QString script =
      "mount -t tmpfs -o size=64k pairs-full \"$0\" && cd \"$0\" || exit 97\n"
      "\"$@\"; status=$?; ls -A; exit $status";
  QStringList photos;
  for (const QString& photo : Photos(20)) photos << "../" + photo;
  QStringList args{"--mount", "--propagation", "private"};
  if (geteuid() != 0) args.prepend("--map-root-user");
  args << "sh"
       << "-c" << script << Path("full") << PAIRS_DECK_PATH << "make"
       << "-o"
       << "out.bmp" << photos;
  const ToolRun run = RunProgram("unshare", args, Folder.path());
  if (run.ExitCode == 97 || StartsWith(run.Err, "unshare:")) {
    GTEST_SKIP() << "no mount namespace here: " << run.Err;
  }
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "Cannot write \"out.bmp\": No space left on device.\n");
  EXPECT_EQ(run.Out, "") << "files left behind";
}

// Workers finish in any order; the cards must still come in the photos' order, and the error
// must be the first failing photo's, however far the others got.
TEST_F(PhotoFolderTest, ParallelDecodingKeepsThePhotosOrderAndTellsTheFirstFailure) {
  const QByteArray noisyJpeg = Encoded(NoisyPhoto(320, 240), "JPEG");
  WriteBytes(Path("cut.jpg"), noisyJpeg.left(noisyJpeg.size() / 2));
  const int size = 16;
  std::vector<PictureHeader> headers;
  for (int k = 1; k <= 8; ++k) {
    headers.push_back(ReadPictureHeader(Path(PhotoName(k)).toStdString(), size));
  }
  std::vector<int> shown;
  const DecodeProgress progress = [&](int Number, int Count, const std::string&) {
    EXPECT_EQ(Count, 8);
    shown.push_back(Number);
  };
  const std::vector<QImage> cards = DecodeCards(headers, size, progress);
  ASSERT_EQ(cards.size(), 8u);
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE("photo " + std::to_string(k));
    ExpectColourNear(cards[k - 1].pixel(8, 2), PhotoColour(k), JpegTolerance, "upper half");
    ExpectColourNear(cards[k - 1].pixel(8, 13), PhotoColour(k + 20), JpegTolerance, "lower half");
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));

  const PictureHeader cut = ReadPictureHeader(Path("cut.jpg").toStdString(), size);
  for (int k : {2, 3, 6}) headers[k] = cut;
  headers[6].Picture.FileName = Path("photos/missing.jpg").toStdString();
  shown.clear();
  try {
    DecodeCards(headers, size, progress);
    ADD_FAILURE() << "damaged photos were accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(StartsWith(e.what(), "Cannot read image \"" + cut.Picture.FileName +
                                         "\": the picture "
                                         "is damaged or cut short"))
        << e.what();
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3}));
}

// A photo rewritten in place between its header and its pixels keeps its open file, but not its
// bytes: decoding it would mix the two pictures, so it is refused.
TEST_F(PhotoFolderTest, PhotoRewrittenInPlaceAfterItsHeaderIsRefused) {
  const PictureHeader header = ReadPictureHeader(Path(PhotoName(1)).toStdString(), 16);
  WriteBytes(Path(PhotoName(1)), Encoded(Photo(64, 96, Blue, Red), "JPEG"));
  try {
    DecodeCard(header, 16);
    ADD_FAILURE() << "the rewritten photo was decoded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read image \"" + header.Picture.FileName +
                                         "\": it changed while it was read");
  }
}

}  // namespace
