// Reading pairs-deck's command line and running "make" or "check".
#include "tools/deck_cli.h"

#include <charconv>
#include <exception>
#include <optional>

#include "tools/deck.h"

namespace {

const char Usage[] =
    "Usage: pairs-deck make -o FILE [--size N] [--] IMAGE...\n"
    "       pairs-deck check [FILE]\n"
    "       pairs-deck --help\n";

const char Help[] =
    "pairs-deck makes and checks picture strips, the decks of the pairs game.\n"
    "\n"
    "Usage:\n"
    "  pairs-deck make -o FILE [--size N] [--] IMAGE...\n"
    "  pairs-deck check [FILE]\n"
    "  pairs-deck --help\n"
    "\n"
    "Commands:\n"
    "  make   Crops each image (JPEG, PNG, BMP, GIF, ...) to its centred square, scales\n"
    "         it to N x N pixels and writes the pictures side by side, in the order\n"
    "         given, to FILE as a 24-bit BMP strip N + 1 pixels high. Every file is\n"
    "         checked before any image is decoded; the images are decoded on all\n"
    "         processor cores, each only as large as its card needs, so photos of any\n"
    "         size up to 200 megapixels work. A damaged or cut-short image is refused.\n"
    "  check  Loads FILE (default pictures.bmp) as the game does and tells the board\n"
    "         it gives.\n"
    "\n"
    "Options:\n"
    "  -o FILE, --output FILE, --output=FILE\n"
    "         The strip make writes. An existing FILE must be a regular file and not\n"
    "         one of the images, unless it is a deck the game plays (an earlier make's,\n"
    "         caught again by a *): then it is left out of the images, with a notice,\n"
    "         and replaced.\n"
    "  --size N, --size=N\n"
    "         The side of each picture in pixels, from 8 to 1000 (default 100).\n"
    "  --     Ends the options: every word after it is an image.\n"
    "  -h, --help\n"
    "         Shows this text.\n"
    "\n"
    "Output: one line on standard output, for the strip made or checked:\n"
    "  FILE: T pictures of NxN -> R rows x C columns, P pairs, board W x H\n"
    "with \", K black cards\" (pairs without a picture of their own) or \", K pictures\n"
    "unused\" (never dealt) before \", board\"; W x H is the board's size in pixels.\n"
    "\n"
    "Boards: up to 15 pictures give 4 rows, 16 to 21 give 5. Every picture makes\n"
    "exactly one pair with 2, 4, 6, 8, 10, 12, 14 or 20 pictures. make refuses 1\n"
    "picture (no pair), 3, 7, 11, 15 and 19 (black cards), 17 and 18 (an odd number\n"
    "of cards) and 22 or more (over 8 columns), saying how many to add or remove;\n"
    "with 5, 9, 13, 16 and 21 it warns that the last picture is never dealt, and\n"
    "writes the strip.\n"
    "\n"
    "Standard error: errors, one line each; warnings, \"pairs-deck: warning: ...\",\n"
    "for pictures never dealt and for a game window larger than a 1920 x 1080\n"
    "screen; the notice \"pairs-deck: leaving out ...\" for a deck left out of the\n"
    "images; and, only when it is a terminal, the progress line\n"
    "\"reading K/T NAME\" while the images are decoded.\n"
    "\n"
    "The game plays the strip named pictures.bmp in the folder it is started in.\n"
    "\n"
    "Exit status: 0 done (warnings included), 1 refused or failed, 2 bad command\n"
    "line.\n";

// The longest file name the progress line shows whole; longer ones keep their end.
constexpr std::size_t ProgressNameLength = 50;

// The line that tells, on a terminal, which picture is being read; rewritten in place, and wiped
// before any other message and at the end.
class ProgressLine {
 public:
  ProgressLine(std::ostream& Err, bool OnTerminal) : FErr(Err), FOnTerminal(OnTerminal) {}
  ~ProgressLine() { Wipe(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Show(int Number, int Count, const std::string& FileName) {
    if (!FOnTerminal) return;
    std::string name = FileName.substr(FileName.find_last_of('/') + 1);
    if (name.size() > ProgressNameLength)
      name = "..." + name.substr(name.size() - ProgressNameLength);
    FErr << "\rreading " << Number << '/' << Count << ' ' << name << "\033[K" << std::flush;
    FShowing = true;
  }

  void Wipe() {
    if (!FShowing) return;
    FErr << "\r\033[K" << std::flush;
    FShowing = false;
  }

 private:
  std::ostream& FErr;
  const bool FOnTerminal;
  bool FShowing = false;
};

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

// The value of "--name=value" when Arg is one for Name.
std::optional<std::string> JoinedValue(const std::string& Arg, const std::string& Name) {
  if (Arg.compare(0, Name.size() + 1, Name + "=") != 0) return std::nullopt;
  return Arg.substr(Name.size() + 1);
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
    } else if (const auto output = JoinedValue(arg, "--output")) {
      command.Output = *output;
    } else if (arg == "--size") {
      if (!hasValue) throw UsageError{"--size needs a number of pixels"};
      command.Size = ParseSize(Args[++i]);
    } else if (const auto size = JoinedValue(arg, "--size")) {
      command.Size = ParseSize(*size);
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

int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
        ProgressLine& Progress) {
  if (Args.empty()) throw UsageError{"no command given: make or check"};
  const std::string& command = Args[0];
  if (command == "make") {
    const MakeCommand make = ParseMake(Args);
    MakeReport report;
    report.Notice = [&](const std::string& Text) {
      Progress.Wipe();
      Err << "pairs-deck: " << WithFullStop(Text) << '\n';
    };
    report.Progress = [&](int Number, int Count, const std::string& FileName) {
      Progress.Show(Number, Count, FileName);
    };
    const StripLayout layout = MakeStrip(make.Output, make.Images, make.Size, report);
    Progress.Wipe();
    Out << DescribeStrip(make.Output, layout) << '\n';
  } else if (command == "check") {
    const std::string file = ParseCheck(Args);
    Out << DescribeStrip(file, CheckStrip(file)) << '\n';
  } else {
    throw UsageError{"unknown command \"" + command + "\""};
  }
  return DeckDone;
}

}  // namespace

int RunDeckTool(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
                bool ErrIsTerminal) {
  if (AsksForHelp(Args)) {
    Out << Help;
    return DeckDone;
  }
  ProgressLine progress(Err, ErrIsTerminal);
  try {
    return Run(Args, Out, Err, progress);
  } catch (const UsageError& e) {
    Err << "pairs-deck: " << e.Text << '\n' << Usage;
    return DeckBadUsage;
  } catch (const std::exception& e) {
    progress.Wipe();
    Err << WithFullStop(e.what()) << '\n';
    return DeckFailed;
  }
}
