// pairs-deck's process on Linux: descriptors, and becoming the game.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "loader/standard_streams.h"
#include "pairs-deck/process.h"

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void PrepareStandardStreams() {
  OpenClosedStandardStreams();
}

void PrepareToolkit() {}

bool ErrorStreamIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

int SilenceLibraryMessages() {
  // The copy lands on descriptor 3 or higher, clear of the standard streams, and closes itself on
  // exec so the game does not inherit it.
  const int ours = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // dup2 drops close-on-exec from its target, so until RestoreStandardError runs, a program
  // started by execv would have the null device as its standard error.
  if (ours < 0 || nowhere < 0 || dup2(nowhere, STDERR_FILENO) < 0) {
    if (ours >= 0) close(ours);
    if (nowhere >= 0) close(nowhere);
    return STDERR_FILENO;
  }
  close(nowhere);
  return ours;
}

void RestoreStandardError(int Ours) {
  if (Ours == STDERR_FILENO) return;
  dup2(Ours, STDERR_FILENO);
  close(Ours);
}

long WriteToStream(int Descriptor, const char* Text, std::size_t Count) {
  return static_cast<long>(write(Descriptor, Text, Count));
}

std::string StartGame(const std::string& Program, const std::string& Folder) {
  // This comes before execv, so a relative Program is looked up from Folder, and a failed start
  // leaves the process there.
  if (chdir(Folder.c_str()) != 0) {
    return "Cannot start the game in \"" + Folder + "\": " + std::strerror(errno) + ".";
  }
  char name[] = "pairs";
  char* const arguments[] = {name, nullptr};
  execv(Program.c_str(), arguments);
  return "Cannot start the game \"" + Program + "\": " + std::strerror(errno) + ".";
}
