// Reading pairs-deck's command line and running "make" or "check".
#include "tools/deck_cli.h"

#include <charconv>
#include <exception>
#include <optional>

#include "tools/deck.h"

namespace {

const char Usage[] =
    "Usage: pairs-deck make -o FILE [--size N] IMAGE...\n"
    "       pairs-deck check [FILE]\n"
    "       pairs-deck --help\n";

const char Help[] =
    "pairs-deck makes and checks picture strips, the decks of the pairs game.\n"
    "\n"
    "  pairs-deck make -o FILE [--size N] IMAGE...\n"
    "      Crops each image (PNG, JPEG, BMP, GIF, ...) to its centred square, scales it to\n"
    "      N x N pixels (default 100, from 8 to 1000) and writes the pictures side by side,\n"
    "      in the order given, as a 24-bit BMP strip N + 1 pixels high.\n"
    "  pairs-deck check [FILE]\n"
    "      Loads FILE (default pictures.bmp) as the game does and tells the board it gives.\n"
    "\n"
    "The game plays the strip named pictures.bmp in the folder it is started in.\n"
    "Strips of 17, 18, or 22 and more pictures give no board and are refused.\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed, 2 bad command line.\n";

// A command line that makes no sense; its text says what is wrong.
struct UsageError {
  std::string Text;
};

struct MakeCommand {
  std::string Output;
  int Size = DefaultPictureSize;
  std::vector<std::string> Images;
};

bool IsHelp(const std::string& Arg) {
  return Arg == "--help" || Arg == "-h";
}

bool IsOption(const std::string& Arg) {
  return Arg.size() > 1 && Arg[0] == '-';
}

int ParseSize(const std::string& Text) {
  int size = 0;
  const char* end = Text.data() + Text.size();
  const auto [stop, error] = std::from_chars(Text.data(), end, size);
  if (Text.empty() || error != std::errc() || stop != end) {
    throw UsageError{"--size needs a whole number of pixels, not \"" + Text + "\""};
  }
  return size;
}

MakeCommand ParseMake(const std::vector<std::string>& Args) {
  MakeCommand command;
  bool options = true;
  for (std::size_t i = 1; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    const bool hasValue = i + 1 < Args.size();
    if (!options || !IsOption(arg)) {
      command.Images.push_back(arg);
    } else if (arg == "--") {
      options = false;
    } else if (arg == "-o" || arg == "--output") {
      if (!hasValue) throw UsageError{arg + " needs the name of the strip to write"};
      command.Output = Args[++i];
    } else if (arg == "--size") {
      if (!hasValue) throw UsageError{"--size needs a number of pixels"};
      command.Size = ParseSize(Args[++i]);
    } else {
      throw UsageError{"unknown option \"" + arg + "\""};
    }
  }
  if (command.Output.empty()) throw UsageError{"make needs -o FILE, the strip to write"};
  if (command.Images.empty()) throw UsageError{"make needs at least one image"};
  return command;
}

std::string ParseCheck(const std::vector<std::string>& Args) {
  std::optional<std::string> file;
  bool options = true;
  for (std::size_t i = 1; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && IsOption(arg)) {
      throw UsageError{"unknown option \"" + arg + "\""};
    } else if (file) {
      throw UsageError{"check takes one strip at a time"};
    } else {
      file = arg;
    }
  }
  return file.value_or("pictures.bmp");
}

// The game's way of ending an error's text: a full stop unless it has one already.
std::string WithFullStop(std::string Text) {
  if (Text.empty() || Text.back() != '.') Text += '.';
  return Text;
}

bool AsksForHelp(const std::vector<std::string>& Args) {
  for (const std::string& arg : Args) {
    if (arg == "--") return false;
    if (IsHelp(arg)) return true;
  }
  return false;
}

int Run(const std::vector<std::string>& Args, std::ostream& Out) {
  if (Args.empty()) throw UsageError{"no command given: make or check"};
  const std::string& command = Args[0];
  if (command == "make") {
    const MakeCommand make = ParseMake(Args);
    Out << DescribeStrip(make.Output, MakeStrip(make.Output, make.Images, make.Size)) << '\n';
  } else if (command == "check") {
    const std::string file = ParseCheck(Args);
    Out << DescribeStrip(file, CheckStrip(file)) << '\n';
  } else {
    throw UsageError{"unknown command \"" + command + "\""};
  }
  return DeckDone;
}

}  // namespace

int RunDeckTool(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  if (AsksForHelp(Args)) {
    Out << Help;
    return DeckDone;
  }
  try {
    return Run(Args, Out);
  } catch (const UsageError& e) {
    Err << "pairs-deck: " << e.Text << '\n' << Usage;
    return DeckBadUsage;
  } catch (const std::exception& e) {
    Err << WithFullStop(e.what()) << '\n';
    return DeckFailed;
  }
}
