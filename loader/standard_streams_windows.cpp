// Missing standard streams opened on NUL, on Windows.
#include "loader/standard_streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// A windowed program started from Explorer or the Start menu has no standard handles at all.
// Each one missing is opened on NUL, as POSIX's closed ones on /dev/null: what the toolkit or
// the runtime writes there goes nowhere, and a file the program opens next never stands in for
// one of them.
void OpenClosedStandardStreams() {
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int stream = 0; stream <= 2; ++stream) {
    const HANDLE held = GetStdHandle(streams[stream]);
    if (held != nullptr && held != INVALID_HANDLE_VALUE && _get_osfhandle(stream) != -1 &&
        _get_osfhandle(stream) != -2) {
      continue;
    }
    const int opened = _open("NUL", stream == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened < 0) continue;
    if (opened != stream) {
      _dup2(opened, stream);
      _close(opened);
    }
    SetStdHandle(streams[stream], reinterpret_cast<HANDLE>(_get_osfhandle(stream)));
  }
}
