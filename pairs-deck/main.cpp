// pairs-deck: makes and checks the game's picture strips, and plays photos, from the command line
// and from the desktop.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "deck/deck_text.h"
#include "pairs-deck/deck_cli.h"
#include "pairs-deck/deck_windows.h"
#include "pairs-deck/process.h"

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
      const long written =
          WriteToStream(FDescriptor, Text + done, static_cast<std::size_t>(Count - done));
      if (written <= 0) break;
      done += written;
    }
    return done;
  }

 private:
  const int FDescriptor;
};

// Puts out what the standard output still holds; false, with errno, when any of it was lost.
bool StandardOutputWritten() {
  std::cout.flush();
  return std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good();
}

// The game to start once play has its deck ready.
struct GameStart {
  std::string Program;
  std::string Folder;
};

}  // namespace

int main(int argc, char** argv) {
  PrepareStandardStreams();
  PrepareToolkit();
  const bool onTerminal = ErrorStreamIsTerminal();
  const int errors = SilenceLibraryMessages();
  const bool windows = !onTerminal && CanShowWindows();
  const std::vector<std::string> args = ProgramArguments(argc, argv);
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
  const std::string started = StartGame(game->Program, game->Folder);
  if (started.empty()) return DeckDone;
  const std::string failure = SafeLine(started);
  std::cerr << failure << '\n';
  if (windows) ShowFailure(failure);
  return DeckFailed;
}
