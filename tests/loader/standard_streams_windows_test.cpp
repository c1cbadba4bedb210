// The standard streams a windowed program on Windows starts without, opened on NUL.
#include "loader/standard_streams.h"

#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <fcntl.h>

namespace {

const DWORD Streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

// Whether the stream's handle and descriptor are both open on a character device (NUL is one).
bool OnADevice(int Stream) {
  const HANDLE handle = GetStdHandle(Streams[Stream]);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) == FILE_TYPE_CHAR &&
         reinterpret_cast<HANDLE>(_get_osfhandle(Stream)) == handle;
}

// Each stream in turn taken away, as Explorer starts a windowed program: it comes back on NUL,
// and the others stay as they were.
TEST(StandardStreamsWindowsTest, AMissingStreamIsOpenedOnNul) {
  for (int stream = 0; stream <= 2; ++stream) {
    SCOPED_TRACE("stream " + std::to_string(stream));
    const HANDLE others[] = {GetStdHandle(Streams[(stream + 1) % 3]),
                             GetStdHandle(Streams[(stream + 2) % 3])};
    const int kept = _dup(stream);
    _close(stream);
    SetStdHandle(Streams[stream], nullptr);
    OpenClosedStandardStreams();
    EXPECT_TRUE(OnADevice(stream));
    // Writing to it goes nowhere, and does not fail.
    if (stream > 0) {
      EXPECT_EQ(_write(stream, "x", 1), 1);
    }
    EXPECT_EQ(GetStdHandle(Streams[(stream + 1) % 3]), others[0]);
    EXPECT_EQ(GetStdHandle(Streams[(stream + 2) % 3]), others[1]);
    _dup2(kept, stream);
    _close(kept);
    SetStdHandle(Streams[stream], reinterpret_cast<HANDLE>(_get_osfhandle(stream)));
  }
}

// Streams the program was given are left as they are.
TEST(StandardStreamsWindowsTest, GivenStreamsStay) {
  HANDLE before[3];
  for (int stream = 0; stream <= 2; ++stream) before[stream] = GetStdHandle(Streams[stream]);
  OpenClosedStandardStreams();
  for (int stream = 0; stream <= 2; ++stream) {
    EXPECT_EQ(GetStdHandle(Streams[stream]), before[stream]) << stream;
  }
}

}  // namespace
