// Reading an open file front to back for the BMP decoder, on every system.
#include "loader/regular_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

std::size_t TDescriptorSource::Read(std::uint8_t* Into, std::size_t Count) {
  const std::size_t got = ReadAt(FDescriptor, Into, Count, FOffset);
  FOffset += got;
  // Reaching exactly FMaxBytes still passes; one byte more throws, even at the file's end after a
  // long Skip.
  if (FOffset > FMaxBytes) throw std::runtime_error("Bitmap image is too large");
  return got;
}

void TDescriptorSource::Skip(std::uint64_t Count) {
  // Nothing is read or checked here; the next Read applies the limit.
  FOffset += Count;
}

std::uint64_t TDescriptorSource::Remaining() const {
  struct stat status {};
  if (fstat(FDescriptor, &status) != 0) throw std::system_error(errno, std::generic_category());
  const auto size = static_cast<std::uint64_t>(status.st_size);
  // A file cut to 100 bytes with FOffset at 120 gives 0, where the unsigned subtraction would wrap
  // round.
  return size > FOffset ? size - FOffset : 0;
}
