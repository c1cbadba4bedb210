// Reading a BMP file whole: the file opened as a regular file, then decoded from it.
#include "loader/bmp_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "loader/regular_file.h"

namespace {

// Uncompressed pixels take at most MaxDecodedBytes in the file, RLE codes for as many pixels
// less; with a generous allowance for the headers and the palette, a bigger file is refused
// before it is read.
constexpr std::uint64_t MaxFileSize = MaxDecodedBytes + (std::uint64_t{1} << 20);

// The name as the user would see it in full: relative names in the current directory, joined
// with the system's own separator.
std::string FullPath(const std::string& FileName) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(FileName, error);
  return error ? FileName : full.string();
}

[[noreturn]] void FailToOpen(const std::string& FileName, const std::string& Reason) {
  throw std::runtime_error("Cannot open file \"" + FullPath(FileName) + "\". " + Reason);
}

[[noreturn]] void FailToOpen(const std::string& FileName, int Error) {
  FailToOpen(FileName, std::strerror(Error));
}

const char* const NotARegularFile = "Not a regular file";

// Opens the file when it is a regular file; anything else is refused with the game's texts.
TRegularFile OpenBmpFile(const std::string& FileName) {
  TRegularFile opened = OpenRegularFile(FileName);
  switch (opened.Refusal) {
    case TOpenRefusal::None:
      return opened;
    case TOpenRefusal::System:
      FailToOpen(FileName, opened.Error);
    case TOpenRefusal::Folder:
      FailToOpen(FileName, EISDIR);
    case TOpenRefusal::NotRegular:
      FailToOpen(FileName, NotARegularFile);
  }
  FailToOpen(FileName, NotARegularFile);
}

// Decodes the open file, telling a failed read as a file that cannot be opened.
TDecodedBmp DecodeOpenFile(const std::string& FileName, const TFileDescriptor& File,
                           const TSizeCheck& CheckSize) {
  TDescriptorSource source(File.Get(), MaxFileSize);
  try {
    return DecodeBmp(source, MaxDecodedBytes, CheckSize);
  } catch (const std::system_error& e) {
    FailToOpen(FileName, e.code().value());
  }
}

// Whether the file holds no byte at all, whatever its size says.
bool IsEmpty(const std::string& FileName, const TFileDescriptor& File) {
  std::uint8_t first;
  try {
    return ReadAt(File.Get(), &first, 1, 0) == 0;
  } catch (const std::system_error& e) {
    FailToOpen(FileName, e.code().value());
  }
}

}  // namespace

TDecodedBmp LoadBmpFile(const std::string& FileName, const TSizeCheck& CheckSize) {
  const TRegularFile opened = OpenBmpFile(FileName);
  if (static_cast<std::uint64_t>(opened.Status.st_size) > MaxFileSize) {
    throw std::runtime_error("Bitmap image is too large");
  }
  if (IsEmpty(FileName, opened.File)) {
    if (CheckSize) CheckSize(0, 0);
    return {};
  }
  return DecodeOpenFile(FileName, opened.File, CheckSize);
}
