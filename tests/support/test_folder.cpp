// The running test's own folder.
#include "support/test_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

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

std::string TTestFolder::Write(const std::string& Name,
                               const std::vector<std::uint8_t>& Bytes) const {
  const fs::path path = FPath / Name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()),
            static_cast<std::streamsize>(Bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  return path.string();
}
