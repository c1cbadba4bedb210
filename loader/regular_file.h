// Opening a file for reading only when it holds a regular file, without ever blocking on a FIFO
// or a device, and reading an open file's bytes for the BMP decoder: what the game's loader and
// pairs-deck both read files with.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "loader/bmp_decoder.h"

// Closes the descriptor on every way out, without a word on failure: whoever writes through it
// puts the data on the disk (fsync) first, so closing can lose nothing.
class TFileDescriptor {
 public:
  explicit TFileDescriptor(int Descriptor = -1) : FDescriptor(Descriptor) {}
  ~TFileDescriptor();
  TFileDescriptor(TFileDescriptor&& Other) noexcept : FDescriptor(Other.FDescriptor) {
    Other.FDescriptor = -1;
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(TFileDescriptor&&) = delete;
  int Get() const { return FDescriptor; }

 private:
  int FDescriptor;
};

// Why OpenRegularFile opened nothing.
enum class TOpenRefusal {
  None,        // the file is open
  System,      // the system refused; Error holds its errno
  Folder,      // the name is a folder
  NotRegular,  // a FIFO, a socket or a device: its data may never come, or never end
};

struct TRegularFile {
  TFileDescriptor File;
  struct stat Status {};
  TOpenRefusal Refusal = TOpenRefusal::None;
  int Error = 0;
};

// Opens FileName for reading when it holds a regular file, and gives its status. Opening does not
// wait (a FIFO without a writer would hold open() for ever) and never makes a terminal the
// process's own; what was opened is judged, not what the name showed a moment before. The
// descriptor that comes back blocks on reads as a regular file's does.
TRegularFile OpenRegularFile(const std::string& FileName);

// Reads up to Count bytes of the open file at Offset into Into, leaving the descriptor's own
// offset alone, so that several readers may share one descriptor on any threads; fewer bytes come
// only at the file's end. Throws std::system_error with the system's errno when the read fails.
std::size_t ReadAt(int Descriptor, void* Into, std::size_t Count, std::uint64_t Offset);

// The bytes of an open file from its start, front to back, for DecodeBmp. Reads at its own
// offset, so that several sources may read one descriptor, on any threads. Throws
// std::system_error with the system's errno when a read fails, and std::runtime_error
// "Bitmap image is too large" when the file grows past MaxBytes while it is read.
class TDescriptorSource : public TBmpSource {
 public:
  TDescriptorSource(int Descriptor, std::uint64_t MaxBytes)
      : FDescriptor(Descriptor), FMaxBytes(MaxBytes) {}

  std::size_t Read(std::uint8_t* Into, std::size_t Count) override;
  void Skip(std::uint64_t Count) override;
  std::uint64_t Remaining() const override;

 private:
  const int FDescriptor;
  const std::uint64_t FMaxBytes;
  std::uint64_t FOffset = 0;
};
