// Reading a strip on Windows: only a file on a disk is read, anything else is refused at once
// with the game's texts, and reads at an offset give the file's bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "loader/bmp_file.h"
#include "loader/regular_file.h"
#include "support/bmp_files.h"

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, the current directory while it runs.
class WindowsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = fs::temp_directory_path() /
              ("pairs-loader-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(FFolder);
    FBefore = fs::current_path();
    fs::current_path(FFolder);
  }
  void TearDown() override {
    fs::current_path(FBefore);
    fs::remove_all(FFolder);
  }
  void Write(const std::string& Name, const std::vector<std::uint8_t>& Bytes) {
    std::ofstream(Name, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
  }
  std::string Full(const std::string& Name) const { return (FFolder / Name).string(); }

  // What LoadBmpFile says of Name: its error text, or "W x H" for a picture it read.
  static std::string Loaded(const std::string& Name) {
    try {
      const TDecodedBmp picture = LoadBmpFile(Name);
      return std::to_string(picture.Width) + " x " + std::to_string(picture.Height);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
  }

 private:
  fs::path FFolder;
  fs::path FBefore;
};

TEST_F(WindowsFileTest, StripsAndWhatIsNoFileOfPictures) {
  Write("strip.bmp", WriteBmp(Painted24(5, 6, [](int X, int Y) { return 0x10203u * (X + Y); })));
  Write("empty.bmp", {});
  Write("broken.bmp", {'B', 'M', 1, 2, 3});
  fs::create_directory("folder.bmp");
  struct Case {
    std::string Name;
    std::string Said;
  };
  const std::vector<Case> cases = {
      {"strip.bmp", "5 x 6"},
      {"empty.bmp", "0 x 0"},
      {"broken.bmp", "Stream read error"},
      {"missing.bmp",
       "Cannot open file \"" + Full("missing.bmp") + "\". No such file or directory"},
      {"folder.bmp", "Cannot open file \"" + Full("folder.bmp") + "\". Is a directory"},
      // A device would be read for ever, or never end; Windows names it in full as a device.
      {"NUL", "Cannot open file \"\\\\.\\NUL\". Not a regular file"},
  };
  for (const Case& c : cases) EXPECT_EQ(Loaded(c.Name), c.Said) << c.Name;
}

// A pipe whose writer never writes would hold a read for ever: it is refused before any read.
TEST_F(WindowsFileTest, APipeIsRefusedWithoutWaiting) {
  const std::string name = "\\\\.\\pipe\\pairs-loader-" + std::to_string(GetCurrentProcessId());
  const HANDLE pipe =
      CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const TRegularFile opened = OpenRegularFile(name);
  EXPECT_EQ(opened.Refusal, TOpenRefusal::NotRegular);
  EXPECT_LT(opened.File.Get(), 0);
  CloseHandle(pipe);
}

TEST_F(WindowsFileTest, ReadsAtAnOffsetGiveTheFilesBytes) {
  std::vector<std::uint8_t> bytes(300);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7);
  Write("bytes", bytes);
  const TRegularFile opened = OpenRegularFile("bytes");
  ASSERT_EQ(opened.Refusal, TOpenRefusal::None);
  EXPECT_EQ(opened.Status.st_size, 300);
  std::uint8_t into[50] = {};
  ASSERT_EQ(ReadAt(opened.File.Get(), into, 50, 200), 50u);
  EXPECT_TRUE(std::equal(into, into + 50, bytes.begin() + 200));
  // Reading at an offset moves nothing: the same read again gives the same bytes.
  ASSERT_EQ(ReadAt(opened.File.Get(), into, 50, 200), 50u);
  EXPECT_EQ(into[0], bytes[200]);
  EXPECT_EQ(ReadAt(opened.File.Get(), into, 50, 280), 20u) << "the file ends at 300";
  EXPECT_EQ(ReadAt(opened.File.Get(), into, 50, 300), 0u);
  EXPECT_EQ(ReadAt(opened.File.Get(), into, 50, std::uint64_t{5} << 32), 0u);
}

// The deck stays readable while another program holds it open, and may be replaced meanwhile.
TEST_F(WindowsFileTest, OthersMayWriteAndRenameTheOpenFile) {
  Write("held.bmp", WriteBmp(Painted24(3, 4, [](int, int) { return 0xFFFFFFu; })));
  const TRegularFile opened = OpenRegularFile("held.bmp");
  ASSERT_EQ(opened.Refusal, TOpenRefusal::None);
  EXPECT_TRUE(MoveFileExA("held.bmp", "renamed.bmp", 0)) << GetLastError();
  EXPECT_EQ(Loaded("renamed.bmp"), "3 x 4");
}

}  // namespace
