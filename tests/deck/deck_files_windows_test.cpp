// The files pairs-deck reads and writes, on Windows: pictures told apart by the file they are,
// whatever their names; a strip written whole or not at all, the old deck kept whole when the
// write fails and a deck changed meanwhile refused, and no temporary file left in the folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "deck/deck.h"
#include "deck/deck_decode.h"
#include "deck/deck_files.h"
#include "deck/deck_text.h"
#include "loader/bmp_file.h"
#include "support/photos.h"

namespace {

// A folder of the test's own; names in it as the tool gets them, in UTF-8.
class WindowsDeckFilesTest : public testing::Test {
 protected:
  std::string Name(const QString& Leaf) const {
    return QDir::toNativeSeparators(Folder.filePath(Leaf)).toStdString();
  }
  std::wstring Wide(const QString& Leaf) const {
    return QDir::toNativeSeparators(Folder.filePath(Leaf)).toStdWString();
  }
  void Write(const QString& Leaf, const QByteArray& Bytes) const {
    WriteBytes(Folder.filePath(Leaf), Bytes);
  }
  // Every file in the folder and its bytes: what a test expects to find there, and nothing else.
  std::map<QString, QByteArray> Contents() const {
    std::map<QString, QByteArray> contents;
    const QDir folder(Folder.path());
    for (const QString& leaf : folder.entryList(QDir::Files | QDir::Dirs | QDir::Hidden |
                                                QDir::System | QDir::NoDotAndDotDot)) {
      contents[leaf] = QFileInfo(folder.filePath(leaf)).isDir() ? QByteArray("(a folder)")
                                                                : ReadBytes(folder.filePath(leaf));
    }
    return contents;
  }
  // Sets the time the file was last written to an hour later than it was, as a program that
  // rewrote it would: the test does not wait for the clock to move on.
  void RewriteLater(const QString& Leaf, const QByteArray& Bytes) const {
    Write(Leaf, Bytes);
    const HANDLE file = CreateFileW(Wide(Leaf).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME written{};
    GetFileTime(file, nullptr, nullptr, &written);
    ULARGE_INTEGER time{};
    time.LowPart = written.dwLowDateTime;
    time.HighPart = written.dwHighDateTime;
    time.QuadPart += 36000000000ull;
    written.dwLowDateTime = time.LowPart;
    written.dwHighDateTime = time.HighPart;
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
  }

  QTemporaryDir Folder;
};

std::string Refusal(const std::function<void()>& Step) {
  try {
    Step();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no refusal)";
}

// Two names of one file share an identity, however the second is spelled; two files with the same
// bytes do not.
TEST_F(WindowsDeckFilesTest, PicturesAreToldApartByTheFileTheyAre) {
  Write("a.png", Encoded(Photo(8, 8, Red, Blue), "PNG"));
  Write("twin.png", Encoded(Photo(8, 8, Red, Blue), "PNG"));
  ASSERT_TRUE(CreateHardLinkW(Wide("hard.png").c_str(), Wide("a.png").c_str(), nullptr));
  const FileIdentity a = OpenPictureFile(Name("a.png")).Identity;
  EXPECT_EQ(OpenPictureFile(Name("hard.png")).Identity, a);
  EXPECT_EQ(OpenPictureFile(Name("sub/../a.png")).Identity, a);
  EXPECT_EQ(OpenPictureFile(Folder.filePath("a.png").toStdString()).Identity, a) << "with '/'";
  EXPECT_EQ(IdentityOfName(Name("a.png")), a);
  EXPECT_FALSE(OpenPictureFile(Name("twin.png")).Identity == a);
  EXPECT_EQ(IdentityOfName(Name("missing.png")), std::nullopt);

  // A strip of a picture named twice would never match its pairs.
  const std::string first = Name("a.png");
  const std::string again = Name("hard.png");
  EXPECT_EQ(Refusal([&] {
              MakeStrip(Name("out.bmp"), {first, again}, 8);
            }),
            "Cannot read image " + Quoted(again) + ": it is " + Quoted(first) +
                " again, by another name; each picture makes one pair, so name it once");
}

// Made again in its folder with "*", the deck is among the pictures, however it is spelled: it is
// left out and replaced, not read as a picture of itself.
TEST_F(WindowsDeckFilesTest, TheDeckAmongItsOwnPicturesIsLeftOutAndReplaced) {
  Write("a.png", Encoded(Photo(16, 16, Red, Blue), "PNG"));
  Write("b.png", Encoded(Photo(16, 16, Blue, Red), "PNG"));
  const std::string deck = Name("deck.bmp");
  MakeStrip(deck, {Name("a.png"), Name("b.png")}, 16);
  const std::string spelled = Folder.filePath("deck.bmp").toStdString();
  std::vector<std::string> notices;
  MakeReport report;
  report.Notice = [&](const std::string& Text) { notices.push_back(Text); };
  const StripLayout layout = MakeStrip(deck, {Name("a.png"), Name("b.png"), spelled}, 16, report);
  EXPECT_EQ(layout.TileCount, 2);
  const std::vector<std::string> expected{"leaving out " + Quoted(spelled) +
                                          ": it is the deck being replaced"};
  EXPECT_EQ(notices, expected);
  EXPECT_EQ(LoadBmpFile(deck).Width, 32);
}

TEST_F(WindowsDeckFilesTest, WhatIsNoPictureFileIsRefusedWithTheReason) {
  ASSERT_TRUE(QDir(Folder.path()).mkdir("folder.png"));
  struct Row {
    std::string Name;
    std::string Reason;
  };
  const std::vector<Row> rows = {
      {Name("missing.png"), "No such file or directory"},
      {Name("no-folder\\a.png"), "No such file or directory"},
      {Name("folder.png"), "is a folder"},
      {"NUL", "is not a regular file"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Refusal([&] { OpenPictureFile(row.Name); }),
              "Cannot read image " + Quoted(row.Name) + ": " + row.Reason);
  }
}

// A refusal names the file as its owner spells it: the backslashes that part its folders are not
// doubled, while a quote, which no Windows name holds, still is.
TEST(WindowsDeckTextTest, ANameKeepsTheBackslashesThatPartItsFolders) {
  EXPECT_EQ(Refusal([] { OpenPictureFile("C:\\no such folder\\photo.png"); }),
            "Cannot read image \"C:\\no such folder\\photo.png\": No such file or directory");
  EXPECT_EQ(Quoted("C:\\say \"cheese\".png"), "\"C:\\say \\\"cheese\\\".png\"");
}

// The pixels are read from the file the header was read from, at an offset of their own; a file
// rewritten since is refused rather than read half old, half new.
TEST_F(WindowsDeckFilesTest, APictureIsReadFromItsOpenFileAndRefusedOnceChanged) {
  const QByteArray png = Encoded(Photo(40, 20, Red, Blue), "PNG");
  Write("photo.png", png);
  const PictureFile picture = OpenPictureFile(Name("photo.png"));
  EXPECT_EQ(picture.Size, png.size());
  const auto device = OpenPictureDevice(picture);
  EXPECT_EQ(device->size(), png.size());
  ASSERT_TRUE(device->seek(8));
  EXPECT_EQ(device->read(8), png.mid(8, 8));
  EXPECT_EQ(OpenPictureDevice(picture)->readAll(), png) << "a second device reads from the start";

  const PictureHeader header = ReadPictureHeader(picture, 20);
  EXPECT_EQ(header.StoredSize, QSize(40, 20));
  const QImage card = DecodeCard(header, 20);
  EXPECT_EQ(card.size(), QSize(20, 20));
  EXPECT_EQ(card.pixel(10, 2), Red);
  EXPECT_EQ(card.pixel(10, 17), Blue);

  RewriteLater("photo.png", png);
  EXPECT_EQ(Refusal([&] { CheckUnchanged(picture); }),
            "Cannot read image " + Quoted(Name("photo.png")) + ": it changed while it was read");
}

// Photos and decks whose names hold letters outside the code page: names come in UTF-8.
TEST_F(WindowsDeckFilesTest, NamesOutsideTheCodePageAreReadAndWritten) {
  const QString photo = QString::fromUtf8("f\xc3\xb6to-\xe6\x97\xa5.png");
  const QString deck = QString::fromUtf8(
      "d\xc3\xa9"
      "ck.bmp");
  Write(photo, Encoded(Photo(16, 16, Red, Blue), "PNG"));
  Write("other.bmp", Encoded(Photo(16, 16, Blue, Red), "BMP"));
  const StripLayout layout = MakeStrip(Name(deck), {Name(photo), Name("other.bmp")}, 16);
  EXPECT_EQ(layout.TileCount, 2);
  EXPECT_TRUE(QFile::exists(Folder.filePath(deck)));
  EXPECT_EQ(LoadBmpFile(Name(deck)).Width, 32);
}

// What cannot be written is refused before any picture is read, with the reasons Linux gives.
TEST_F(WindowsDeckFilesTest, ATargetThatCannotBeWrittenIsRefusedWithTheReason) {
  ASSERT_TRUE(QDir(Folder.path()).mkdir("folder.bmp"));
  Write("photo.png", "not a folder");
  Write("read-only.bmp", "a deck");
  ASSERT_TRUE(SetFileAttributesW(Wide("read-only.bmp").c_str(), FILE_ATTRIBUTE_READONLY));
  struct Row {
    std::string Output;
    std::string Reason;
  };
  const std::vector<Row> rows = {
      {Name("folder.bmp"), "is a folder"},
      {Name("missing\\out.bmp"), "No such file or directory"},
      {Name("photo.png\\out.bmp"), "No such file or directory"},
      {Name("read-only.bmp"), "Permission denied"},
      {"NUL", "is not a regular file"},
  };
  const std::map<QString, QByteArray> before = Contents();
  for (const Row& row : rows) {
    EXPECT_EQ(Refusal([&] { CheckStripTarget(row.Output); }),
              "Cannot write " + Quoted(row.Output) + ": " + row.Reason);
  }
  EXPECT_EQ(Contents(), before);
  SetFileAttributesW(Wide("read-only.bmp").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A new strip and a strip in place of the old: the whole bytes under the name, nothing else left.
TEST_F(WindowsDeckFilesTest, AStripIsWrittenWholeAsANewFileOrInPlaceOfTheOld) {
  for (const QByteArray& old : {QByteArray(), QByteArray("the old strip, longer than the new")}) {
    SCOPED_TRACE(old.isEmpty() ? "new file" : "replaced file");
    QFile::remove(Folder.filePath("deck.bmp"));
    if (!old.isEmpty()) Write("deck.bmp", old);
    const std::string output = Name("deck.bmp");
    const StripTarget target = CheckStripTarget(output);
    EXPECT_EQ(target.Exists, !old.isEmpty());
    WriteWholeFile(output, target, "the new strip");
    const std::map<QString, QByteArray> expected{{"deck.bmp", "the new strip"}};
    EXPECT_EQ(Contents(), expected);
  }
}

// A strip replaced keeps what the old file had besides its bytes: here, being hidden.
TEST_F(WindowsDeckFilesTest, AReplacedStripKeepsTheOldFilesAttributes) {
  Write("deck.bmp", "the old strip");
  ASSERT_TRUE(SetFileAttributesW(Wide("deck.bmp").c_str(), FILE_ATTRIBUTE_HIDDEN));
  const std::string output = Name("deck.bmp");
  WriteWholeFile(output, CheckStripTarget(output), "the new strip");
  EXPECT_EQ(ReadBytes(Folder.filePath("deck.bmp")), "the new strip");
  const DWORD attributes = GetFileAttributesW(Wide("deck.bmp").c_str());
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << attributes;
}

// Another program holds the old deck open after the check and will not let it be removed (a
// viewer, a sync tool): the write fails with the system's reason, the old deck stays as it was,
// and no temporary file is left.
TEST_F(WindowsDeckFilesTest, AFailedReplaceKeepsTheOldStripWholeAndLeavesNothing) {
  Write("deck.bmp", "the old strip");
  const std::map<QString, QByteArray> before = Contents();
  const std::string output = Name("deck.bmp");
  const StripTarget target = CheckStripTarget(output);
  const HANDLE held =
      CreateFileW(Wide("deck.bmp").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string refusal = Refusal([&] { WriteWholeFile(output, target, "the new strip"); });
  CloseHandle(held);
  EXPECT_EQ(refusal.rfind("Cannot write " + Quoted(output) + ": ", 0), 0u) << refusal;
  EXPECT_EQ(Contents(), before);
}

// The target is not what was checked by the time the strip is whole: a file made where there was
// none, the old deck rewritten, removed, or another file renamed onto its name. Each is refused,
// whatever is there now is kept as it is, and nothing else is left.
TEST_F(WindowsDeckFilesTest, ATargetChangedSinceItWasCheckedIsRefusedAndKept) {
  struct Row {
    const char* What;
    bool Exists;  // a deck is there when the target is checked
    std::function<void()> Change;
    std::map<QString, QByteArray> After;
  };
  const std::vector<Row> rows = {
      {"made meanwhile",
       false,
       [&] { Write("deck.bmp", "a sync tool's download"); },
       {{"deck.bmp", "a sync tool's download"}}},
      {"rewritten meanwhile",
       true,
       [&] { RewriteLater("deck.bmp", "a deck made meanwhile"); },
       {{"deck.bmp", "a deck made meanwhile"}}},
      {"removed meanwhile", true, [&] { QFile::remove(Folder.filePath("deck.bmp")); }, {}},
      {"a photo renamed onto it",
       true,
       [&] {
         Write("photo.jpg", "a photo");
         ASSERT_TRUE(MoveFileExW(Wide("photo.jpg").c_str(), Wide("deck.bmp").c_str(),
                                 MOVEFILE_REPLACE_EXISTING));
       },
       {{"deck.bmp", "a photo"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    QFile::remove(Folder.filePath("deck.bmp"));
    if (row.Exists) Write("deck.bmp", "the old strip");
    const std::string output = Name("deck.bmp");
    const StripTarget target = CheckStripTarget(output);
    row.Change();
    EXPECT_EQ(Refusal([&] { WriteWholeFile(output, target, "the new strip"); }),
              "Cannot write " + Quoted(output) +
                  ": it changed while the pictures were read; nothing was written");
    EXPECT_EQ(Contents(), row.After);
  }
}

// A symbolic link is written through: the file it names takes the strip and the link stays. A
// link to nothing is refused, since writing through it would make a file the user never named.
TEST_F(WindowsDeckFilesTest, ASymbolicLinkIsWrittenThroughAndALinkToNothingRefused) {
  Write("real.bmp", "the old strip");
  // Wine 8 says it made the link and makes none.
  if (!CreateSymbolicLinkW(Wide("link.bmp").c_str(), Wide("real.bmp").c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      GetFileAttributesW(Wide("link.bmp").c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "this system makes no symbolic links here";
  }
  const std::string link = Name("link.bmp");
  const StripTarget target = CheckStripTarget(link);
  EXPECT_EQ(target.Written, Name("real.bmp"));
  WriteWholeFile(link, target, "the new strip");
  EXPECT_EQ(ReadBytes(Folder.filePath("real.bmp")), "the new strip");
  EXPECT_TRUE(QFileInfo(Folder.filePath("link.bmp")).isSymLink());
  EXPECT_EQ(Contents().size(), 2u);

  ASSERT_TRUE(CreateSymbolicLinkW(Wide("dangling.bmp").c_str(), Wide("nothing.bmp").c_str(),
                                  SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
  EXPECT_EQ(Refusal([&] { CheckStripTarget(Name("dangling.bmp")); }),
            "Cannot write " + Quoted(Name("dangling.bmp")) +
                ": it is a symbolic link to a file that does not exist; name a new file, or "
                "remove it first");
}

TEST(WindowsFolderOfTest, TheFolderOfEachKindOfName) {
  const std::map<std::string, std::string> folders = {
      {"deck.bmp", "."},
      {"decks\\deck.bmp", "decks"},
      {"decks/deck.bmp", "decks"},
      {"C:deck.bmp", "C:"},
      {"C:\\deck.bmp", "C:\\"},
      {"C:\\decks\\deck.bmp", "C:\\decks"},
      {"\\deck.bmp", "\\"},
      {"\\\\server\\share\\deck.bmp", "\\\\server\\share\\"},
      {"\\\\server\\share\\decks\\deck.bmp", "\\\\server\\share\\decks"},
  };
  for (const auto& [name, folder] : folders) EXPECT_EQ(FolderOf(name), folder) << name;
}

}  // namespace
