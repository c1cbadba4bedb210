// The running test's own folder.
#include "support/test_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

TTestFolder::TTestFolder(const std::string& Kind)
    : FPath(fs::temp_directory_path() /
            ("pairs-" + Kind + "-" + std::to_string(::getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name())),
      FPrevious(fs::current_path()) {
  fs::create_directories(FPath);
  fs::current_path(FPath);
}

TTestFolder::~TTestFolder() {
  std::error_code ignored;
  fs::current_path(FPrevious, ignored);
  fs::remove_all(FPath, ignored);
}

void TTestFolder::Write(const std::string& Name, const std::vector<std::uint8_t>& Bytes) const {
  std::ofstream(FPath / Name, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<long>(Bytes.size()));
}
