// A folder of the running test's own, the current directory while it lives: the game reads its
// deck from the current directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class TTestFolder {
 public:
  // Makes pairs-Kind-<process>-<test name> under the system's temporary folder and enters it.
  explicit TTestFolder(const std::string& Kind);
  // Returns to the directory that was current before and removes the folder with all it holds.
  ~TTestFolder();
  TTestFolder(const TTestFolder&) = delete;
  TTestFolder& operator=(const TTestFolder&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  // Writes Bytes as the file Name in the folder, in place of any file of that name, and gives its
  // full path. Throws std::runtime_error when the file cannot be written.
  std::string Write(const std::string& Name, const std::vector<std::uint8_t>& Bytes) const;

 private:
  std::filesystem::path FPath;
  std::filesystem::path FPrevious;
};
