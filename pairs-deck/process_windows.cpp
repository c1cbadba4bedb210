// pairs-deck's process on Windows: its wide command line, the console, and starting the game as
// a process of its own.
#include <windows.h>
// shellapi.h builds on windows.h.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <stdexcept>

#include "loader/standard_streams.h"
#include "loader/windows_files.h"
#include "pairs-deck/command_line.h"
#include "pairs-deck/play.h"
#include "pairs-deck/process.h"

namespace {

// Whether the program is alone on its console: Explorer and the Start menu make a console for a
// console program they start, which no one but the program itself is attached to.
bool AloneOnOwnConsole() {
  DWORD processes[2];
  return GetConsoleWindow() != nullptr && GetConsoleProcessList(processes, 2) == 1;
}

// Puts the standard stream Stream (0, 1 or 2) on the null device.
void OpenOnNul(int Stream, DWORD Handle) {
  const int opened = _open("NUL", Stream == 0 ? _O_RDONLY : _O_WRONLY);
  if (opened < 0) return;
  if (opened != Stream) {
    _dup2(opened, Stream);
    _close(opened);
  }
  SetStdHandle(Handle, reinterpret_cast<HANDLE>(_get_osfhandle(Stream)));
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> arguments;
  for (int k = 1; k < count; ++k) arguments.push_back(Utf8Text(words[k]));
  LocalFree(words);
  return arguments;
}

void PrepareStandardStreams() {
  if (AloneOnOwnConsole()) {
    FreeConsole();
    OpenOnNul(0, STD_INPUT_HANDLE);
    OpenOnNul(1, STD_OUTPUT_HANDLE);
    OpenOnNul(2, STD_ERROR_HANDLE);
  }
  OpenClosedStandardStreams();
}

void PrepareToolkit() {
  // The toolkit matches regular expressions of its own on whatever thread reads pictures, with a
  // just-in-time compiler whose per-thread stack was seen, under wine, to crash the program as
  // the tool's thread ended once a progress window had been shown. Matching without it, as the
  // toolkit's documentation describes, costs nothing worth measuring here.
  qputenv("QT_ENABLE_REGEXP_JIT", "0");
  // Without an application object the toolkit looks for its plugins only where it was built to
  // be installed; the downloads put them beside the programs.
  // A tool whose folder is unknown reads what needs no plugin, and says so of the rest.
  try {
    QCoreApplication::addLibraryPath(QString::fromStdString(ToolFolder()));
  } catch (const std::runtime_error&) {
  }
}

bool ErrorStreamIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int SilenceLibraryMessages() {
  const int ours = _dup(2);
  const int nowhere = _open("NUL", _O_WRONLY);
  if (ours < 0 || nowhere < 0 || _dup2(nowhere, 2) < 0) {
    if (ours >= 0) _close(ours);
    if (nowhere >= 0) _close(nowhere);
    return 2;
  }
  _close(nowhere);
  return ours;
}

void RestoreStandardError(int Ours) {
  if (Ours == 2) return;
  _dup2(Ours, 2);
  _close(Ours);
}

long WriteToStream(int Descriptor, const char* Text, std::size_t Count) {
  const unsigned int most = Count > 1u << 30 ? 1u << 30 : static_cast<unsigned int>(Count);
  return _write(Descriptor, Text, most);
}

std::string StartGame(const std::string& Program, const std::string& Folder) {
  // The game's own name as its first word, quoted by the rules its runtime reads them back by;
  // the program itself is named apart, so nothing is looked for on the search path.
  std::wstring commandLine = WideName(CommandLine({Program}));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(WideName(Program).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, WideName(Folder).c_str(), &startup, &started)) {
    const DWORD error = GetLastError();
    // The folder is where the game is started; a folder gone says so rather than the program.
    if (GetFileAttributesW(WideName(Folder).c_str()) == INVALID_FILE_ATTRIBUTES) {
      return "Cannot start the game in \"" + Folder + "\": " + SystemMessage(error) + ".";
    }
    return "Cannot start the game \"" + Program + "\": " + SystemMessage(error) + ".";
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return {};
}
