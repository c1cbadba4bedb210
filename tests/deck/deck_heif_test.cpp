// pairs-deck on phone photos, HEIC and AVIF: turned upright as the camera recorded, refused with
// the same texts as every other kind when damaged or cut short, and played from a folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTransform>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "deck/deck.h"
#include "deck/deck_decode.h"
#include "deck/heif_photos.h"
#include "support/deck_runs.h"
#include "support/photos.h"

namespace {

const int Tolerance = 24;

const char* KindName(HeifKind Kind) {
  return Kind == HeifKind::Heic ? "heic" : "avif";
}

class HeifTest : public ::testing::TestWithParam<HeifKind> {
 protected:
  QString Path(const char* Name) const {
    return Folder.filePath(QString(Name) + '.' + KindName(GetParam()));
  }
  QTemporaryDir Folder;
};

// A phone stores a photo taken upright sideways, with a turn a quarter clockwise in its header.
TEST_P(HeifTest, PhotoStoredSidewaysComesOutUprightAndSquare) {
  const QImage upright = Photo(64, 96, Red, Blue);
  WriteBytes(Path("sideways"),
             EncodedHeif(upright.transformed(QTransform().rotate(-90)), GetParam(), 6));
  WriteBytes(Path("upright"), EncodedHeif(upright, GetParam()));
  const QString strip = Folder.filePath("out.bmp");
  MakeStrip(strip.toStdString(), {Path("sideways").toStdString(), Path("upright").toStdString()},
            32);
  const QImage cards(strip, "BMP");
  ASSERT_EQ(cards.size(), QSize(64, 33));
  for (int card : {0, 1}) {
    for (int x : {1, 16, 30}) {
      const std::string where =
          "card " + std::to_string(card) + ", column " + std::to_string(x) + ", ";
      for (int y : {1, 12})
        ExpectColourNear(cards.pixel(32 * card + x, y), Red, Tolerance, where + "upper half");
      for (int y : {20, 30})
        ExpectColourNear(cards.pixel(32 * card + x, y), Blue, Tolerance, where + "lower half");
    }
  }
}

// Damage in the file's description of its picture and a file cut in its pixels are told as for
// every other kind, and nothing is written.
TEST_P(HeifTest, DamagedAndCutShortPhotosAreRefusedAndNothingIsWritten) {
  const QByteArray whole = EncodedHeif(NoisyPhoto(96, 64), GetParam());
  ASSERT_GT(whole.size(), 1000);
  // The box that describes the picture renamed: its length still right, so the file is whole.
  QByteArray damaged = whole;
  const qsizetype meta = damaged.indexOf("meta");
  ASSERT_GT(meta, 0);
  damaged.replace(meta, 4, "mexa");
  WriteBytes(Path("good"), whole);
  WriteBytes(Path("damaged"), damaged);
  WriteBytes(Path("cut"), whole.left(whole.size() * 6 / 10));
  const struct {
    const char* Name;
    std::string Refusal;
  } cases[] = {
      {"damaged", "its size cannot be read: the file is damaged or cut short"},
      {"cut", "the file is cut short"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    const ToolRun run =
        RunDeck({"make", "-o", "out.bmp", Path("good"), Path(row.Name)}, Folder.path());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(StartsWith(
        run.Err, "Cannot read image \"" + Path(row.Name).toStdString() + "\": " + row.Refusal))
        << run.Err;
    EXPECT_FALSE(QFile::exists(Folder.filePath("out.bmp")));
  }
}

// The largest phone photo the memory allowed takes, told by its header, and one row more refused
// before any pixel is decoded: 8 bits a channel take 14 bytes a pixel.
TEST_P(HeifTest, LargestPhotoIsAcceptedAndOneRowMoreRefused) {
  const QByteArray small = EncodedHeif(Photo(64, 48, Red, Blue), GetParam());
  // Every size box (its version and flags, then width and height): a HEIC may hold its picture as
  // a grid of one tile, each with a size of its own.
  const auto claiming = [&](std::uint32_t Width, std::uint32_t Height) {
    QByteArray bytes = small;
    for (qsizetype box = bytes.indexOf("ispe"); box > 0; box = bytes.indexOf("ispe", box + 4)) {
      for (int i = 0; i < 4; ++i) {
        bytes[box + 8 + i] = static_cast<char>(Width >> (24 - 8 * i));
        bytes[box + 12 + i] = static_cast<char>(Height >> (24 - 8 * i));
      }
    }
    return bytes;
  };
  ASSERT_GT(small.indexOf("ispe"), 0);
  const std::string photo = Path("big").toStdString();
  WriteBytes(Path("big"), claiming(8000, 9586));
  EXPECT_LE(ReadPictureHeader(photo, DefaultPictureSize).DecodeBytes, MaxPhotoDecodeBytes);
  WriteBytes(Path("big"), claiming(8000, 9587));
  try {
    ReadPictureHeader(photo, DefaultPictureSize);
    ADD_FAILURE() << "one row more is accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(EndsWith(e.what(), "MiB to decode, more than the 1024 MiB allowed")) << e.what();
  }
}

// A folder of phone photos given to play becomes the user's deck, and the game starts on it.
TEST_P(HeifTest, FolderOfPhonePhotosIsPlayed) {
  for (const char* folder : {"bin", "data", "home", "album"}) {
    ASSERT_TRUE(QDir(Folder.path()).mkpath(folder));
  }
  const QString tool = Folder.filePath("bin/pairs-deck");
  ASSERT_TRUE(QFile::copy(PAIRS_DECK_PATH, tool));
  WriteBytes(Folder.filePath("bin/pairs"), "#!/bin/sh\npwd >\"$PAIRS_PLAY_RECORD\"\n");
  QFile::setPermissions(Folder.filePath("bin/pairs"), QFile::ReadOwner | QFile::ExeOwner);
  const QRgb colours[] = {Red, Blue, qRgb(0, 160, 0), qRgb(200, 200, 0)};
  for (int k = 0; k < 4; ++k) {
    QImage photo(48, 48, QImage::Format_RGB32);
    photo.fill(colours[k]);
    WriteBytes(Folder.filePath(QString("album/photo %1.%2").arg(k).arg(KindName(GetParam()))),
               EncodedHeif(photo, GetParam()));
  }
  const QString record = Folder.filePath("record");
  const ToolRun run =
      RunProgram(tool, {"play", "--size", "8", "album"}, Folder.path(),
                 {"XDG_DATA_HOME=" + Folder.filePath("data"), "HOME=" + Folder.filePath("home"),
                  "PAIRS_PLAY_RECORD=" + record});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const QImage deck(Folder.filePath("data/pairs/pictures.bmp"), "BMP");
  ASSERT_EQ(deck.size(), QSize(32, 9));
  std::vector<bool> found(4, false);
  for (int card = 0; card < 4; ++card) {
    const QRgb seen = deck.pixel(8 * card + 4, 4);
    for (int k = 0; k < 4; ++k) {
      const bool near = std::abs(qRed(seen) - qRed(colours[k])) <= Tolerance &&
                        std::abs(qGreen(seen) - qGreen(colours[k])) <= Tolerance &&
                        std::abs(qBlue(seen) - qBlue(colours[k])) <= Tolerance;
      if (near) found[static_cast<std::size_t>(k)] = true;
    }
  }
  EXPECT_EQ(found, std::vector<bool>(4, true)) << "the deck is not the album's 4 photos";
  QFile started(record);
  ASSERT_TRUE(started.open(QIODevice::ReadOnly)) << "the game was not started";
  EXPECT_EQ(started.readAll().trimmed().toStdString(), Folder.filePath("data/pairs").toStdString());
}

INSTANTIATE_TEST_SUITE_P(PhonePhotos, HeifTest, ::testing::Values(HeifKind::Heic, HeifKind::Avif),
                         [](const ::testing::TestParamInfo<HeifKind>& Info) {
                           return std::string(KindName(Info.param));
                         });

}  // namespace
