// pairs-deck: makes and checks the game's picture strips, and plays photos, from the command line
// and from the desktop.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "deck/deck_text.h"
#include "loader/standard_streams.h"
#include "pairs-deck/deck_cli.h"
#include "pairs-deck/deck_windows.h"

namespace {

// Writes straight to a file descriptor, unbuffered: each message reaches the terminal as it is
// made, as on the standard error stream.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int Descriptor) : FDescriptor(Descriptor) {}

 protected:
  int_type overflow(int_type Character) override {
    if (traits_type::eq_int_type(Character, traits_type::eof())) return 0;
    const char byte = traits_type::to_char_type(Character);
    return xsputn(&byte, 1) == 1 ? Character : traits_type::eof();
  }

  std::streamsize xsputn(const char* Text, std::streamsize Count) override {
    std::streamsize done = 0;
    while (done < Count) {
      const ssize_t written =
          write(FDescriptor, Text + done, static_cast<std::size_t>(Count - done));
      if (written <= 0) break;
      done += written;
    }
    return done;
  }

 private:
  const int FDescriptor;
};

// The image libraries write some complaints of their own straight to the standard error stream
// (libpng's "libpng error: Read Error" for a file cut short). pairs-deck tells every problem
// itself, one line each, so while it runs the libraries' stream goes nowhere and its own lines go
// to a copy of the standard error stream. Returns that copy, or the stream itself when no copy
// can be made.
int SilenceLibraryMessages() {
  const int ours = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (ours < 0 || nowhere < 0 || dup2(nowhere, STDERR_FILENO) < 0) {
    if (ours >= 0) close(ours);
    if (nowhere >= 0) close(nowhere);
    return STDERR_FILENO;
  }
  close(nowhere);
  return ours;
}

// Puts out what the standard output still holds; false, with errno, when any of it was lost.
bool StandardOutputWritten() {
  std::cout.flush();
  return std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good();
}

// Gives the standard error stream back, for whatever the runtime has to say at exit.
void RestoreStandardError(int Ours) {
  if (Ours == STDERR_FILENO) return;
  dup2(Ours, STDERR_FILENO);
  close(Ours);
}

// The game to become once play has its deck ready.
struct GameStart {
  std::string Program;
  std::string Folder;
};

// Becomes the game, started in its deck's folder; returns only when that fails, with the line
// that says why. The program is run directly, never through a shell, so no name given to the tool
// is ever read as a command.
std::string StartGame(const GameStart& Game) {
  if (chdir(Game.Folder.c_str()) != 0) {
    return "Cannot start the game in \"" + Game.Folder + "\": " + std::strerror(errno) + ".";
  }
  char name[] = "pairs";
  char* const arguments[] = {name, nullptr};
  execv(Game.Program.c_str(), arguments);
  return "Cannot start the game \"" + Game.Program + "\": " + std::strerror(errno) + ".";
}

}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardStreams();
  const bool onTerminal = isatty(STDERR_FILENO) == 1;
  const int errors = SilenceLibraryMessages();
  const bool windows = !onTerminal && CanShowWindows();
  const std::vector<std::string> args(argv + 1, argv + argc);
  int status = DeckFailed;
  std::optional<GameStart> game;
  {
    DescriptorBuffer buffer(errors);
    std::ostream err(&buffer);
    DeckToolHooks hooks;
    hooks.StartGame = [&game](const std::string& Program, const std::string& Folder) {
      game = GameStart{Program, Folder};
    };
    const auto tool = [&](const DeckToolHooks& Hooks) {
      return RunDeckTool(args, std::cout, err, onTerminal, {}, Hooks);
    };
    status = windows ? RunWithWindows(tool, hooks, err) : tool(hooks);
    if (!StandardOutputWritten()) {
      err << "Cannot write standard output: " << std::strerror(errno) << ".\n";
      status = DeckFailed;
      game.reset();
    }
  }
  RestoreStandardError(errors);
  if (status != DeckDone || !game) return status;
  const std::string failure = SafeLine(StartGame(*game));
  std::cerr << failure << '\n';
  if (windows) ShowFailure(failure);
  return DeckFailed;
}
