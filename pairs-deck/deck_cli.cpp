// Reading pairs-deck's command line and running "make", "check" or "play".
#include "pairs-deck/deck_cli.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <exception>
#include <optional>
#include <random>

#include "deck/deck.h"
#include "deck/deck_text.h"
#include "loader/error_text.h"
#include "pairs-deck/play.h"

namespace {

const char Usage[] =
    "Usage: pairs-deck make -o FILE [--size N] [--] IMAGE...\n"
    "       pairs-deck check [FILE]\n"
    "       pairs-deck play [--size N] [--] [PHOTO|FOLDER]...\n"
    "       pairs-deck play --bundled\n"
    "       pairs-deck --help\n";

const char Help[] =
    "pairs-deck makes and checks picture strips, the decks of the pairs game.\n"
    "\n"
    "Usage:\n"
    "  pairs-deck make -o FILE [--size N] [--] IMAGE...\n"
    "  pairs-deck check [FILE]\n"
    "  pairs-deck play [--size N] [--] [PHOTO|FOLDER]...\n"
    "  pairs-deck play --bundled\n"
    "  pairs-deck --help\n"
    "\n"
    "Commands:\n"
    "  make   Crops each image (JPEG, PNG, BMP, GIF, ...) to its centred\n"
    "         square, scales it to N x N pixels and writes the pictures side by\n"
    "         side, in the order given, to FILE as a 24-bit BMP strip N + 1 pixels\n"
    "         high. Transparent pixels become white. Every file is checked before\n"
    "         any image is decoded; an image's format is told by its contents,\n"
    "         whatever its name. The images are decoded on all processor cores,\n"
    "         each only as large as its card needs, so photos of any size up to\n"
    "         200 megapixels work. An empty, damaged or cut-short image is refused,\n"
    "         and so is an image named twice (under any name); two images that\n"
    "         give the same card are warned of.\n"
    "  check  Loads FILE (default pictures.bmp) as the game does and tells the board\n"
    "         it gives.\n"
    "  play   Makes the user's deck, pictures.bmp in $XDG_DATA_HOME/pairs\n"
    "         (~/.local/share/pairs when unset), from the photos named, as make does,\n"
    "         and starts the game there. A folder stands for the pictures directly\n"
    "         in it, told by their contents; hidden files and subfolders are left\n"
    "         out. The deck takes the most photos a board holds with no card left\n"
    "         black, 20 at most (16 of 17), chosen at random afresh each time when\n"
    "         there are more; on a terminal, one line names those left out. A photo\n"
    "         that cannot be read is left out with a warning while 2 or more remain.\n"
    "         With no photo, starts the game on the user's deck, or on the bundled\n"
    "         deck when there is none yet or with --bundled. The game is the pairs\n"
    "         program beside pairs-deck, else the first on PATH.\n"
    "\n"
    "Options:\n"
    "  -o FILE, --output FILE, --output=FILE\n"
    "         The strip make writes, once. An existing FILE is replaced only when it\n"
    "         is a deck the game plays and the user may write it; anything else is\n"
    "         refused, so a photo never is. A symbolic link is judged by the file it\n"
    "         names, which is written; a link to nothing is refused. A deck that is\n"
    "         also one of the images (an earlier make's, caught again by a *) is left\n"
    "         out of the images, with a notice, and replaced. The strip is written\n"
    "         whole or not at all: interrupted, make leaves FILE as it was.\n"
    "  --size N, --size=N\n"
    "         The side of each picture in pixels, a whole number from 8 to 1000\n"
    "         (default 100).\n"
    "  --bundled\n"
    "         play: starts the game on the deck installed with it.\n"
    "  --     Ends the options: every word after it is an image.\n"
    "  -h, --help\n"
    "         Shows this text.\n"
    "\n"
    "Output: one line on standard output, for the strip made or checked:\n"
    "  FILE: T pictures of NxN -> R rows x C columns, P pairs, board W x H\n"
    "with \", K black cards\" (pairs without a picture of their own) or \", K pictures\n"
    "unused\" (never dealt) before \", board\"; W x H is the board's size in pixels.\n"
    "\n"
    "Boards: up to 15 pictures give 4 rows, 16 to 21 give 5.\n"
    "  one pair per picture:         2, 4, 6, 8, 10, 12, 14, 20\n"
    "  last picture never dealt:     5, 9, 13, 16, 21 (a warning; the strip is made)\n"
    "  refused, cards left black:    3, 7, 11, 15, 19\n"
    "  refused, odd number of cards: 17, 18\n"
    "  refused, no pair:             1\n"
    "  refused, over 8 columns:      22 or more\n"
    "A refusal says how many pictures to add or remove for the nearest good boards.\n"
    "\n"
    "Standard error: errors, one line each; warnings, \"pairs-deck: warning: ...\",\n"
    "for pictures never dealt, for two pictures that give the same card and for a\n"
    "game window larger than a 1920 x 1080 screen; the notice \"pairs-deck: leaving\n"
    "out ...\" for a deck left out of the images; and, only when it is a terminal,\n"
    "the progress line \"reading K/T NAME\" while the images are decoded, then\n"
    "\"writing FILE\", wiped at the end. Names with control characters are shown\n"
    "quoted, with the characters escaped.\n"
    "\n"
    "The game plays the strip named pictures.bmp in the folder it is started in.\n"
    "\n"
    "Without a terminal on standard error, a refusal or failure also shows in a\n"
    "message box, and a make or play that takes over a second shows a progress\n"
    "window; its Cancel stops the tool with nothing written.\n"
    "\n"
    "Exit status: 0 done (warnings included), 1 refused or failed, 2 bad command\n"
    "line (an unknown command or option, a missing or bad value). play, once its\n"
    "deck is made, becomes the game.\n";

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

  void ShowReading(int Number, int Count, const std::string& FileName) {
    Show("reading " + std::to_string(Number) + '/' + std::to_string(Count) + ' ' +
         ShortName(FileName.substr(FileName.find_last_of('/') + 1)));
  }

  void ShowWriting(const std::string& FileName) { Show("writing " + ShortName(FileName)); }

  bool OnTerminal() const { return FOnTerminal; }

  void Wipe() {
    if (!FShowing) return;
    FErr << "\r\033[K" << std::flush;
    FShowing = false;
  }

 private:
  // The name as it can be shown, its end kept when it is long.
  static std::string ShortName(const std::string& Name) {
    std::string shown = ShownName(Name);
    if (shown.size() > ProgressNameLength) {
      shown = "..." + shown.substr(shown.size() - ProgressNameLength);
    }
    return shown;
  }

  void Show(const std::string& Line) {
    if (!FOnTerminal) return;
    FErr << '\r' << Line << "\033[K" << std::flush;
    FShowing = true;
  }

  std::ostream& FErr;
  const bool FOnTerminal;
  bool FShowing = false;
};

// A command line that makes no sense; its text says what is wrong.
struct UsageError {
  std::string Text;
};

struct MakeCommand {
  std::optional<std::string> Output;
  int Size = DefaultPictureSize;
  std::vector<std::string> Images;
};

struct PlayCommand {
  int Size = DefaultPictureSize;
  bool Bundled = false;
  std::vector<std::string> Photos;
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

// The picture size Text gives; anything but a whole number in range is a bad command line.
int ParseSize(const std::string& Text) {
  int size = 0;
  const char* end = Text.data() + Text.size();
  const auto [stop, error] = std::from_chars(Text.data(), end, size);
  if (Text.empty() || error != std::errc() || stop != end || size < MinPictureSize ||
      size > MaxPictureSize) {
    throw UsageError{"--size takes a whole number of pixels from " +
                     std::to_string(MinPictureSize) + " to " + std::to_string(MaxPictureSize) +
                     ", not " + Quoted(Text)};
  }
  return size;
}

// The strip's name: given once, since a second one would silently win.
void SetOutput(MakeCommand& Command, const std::string& Output) {
  if (Command.Output) throw UsageError{"-o is given twice: make writes one strip"};
  Command.Output = Output;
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
      SetOutput(command, Args[++i]);
    } else if (const auto output = JoinedValue(arg, "--output")) {
      SetOutput(command, *output);
    } else if (arg == "--size") {
      if (!hasValue) throw UsageError{"--size needs a number of pixels"};
      command.Size = ParseSize(Args[++i]);
    } else if (const auto size = JoinedValue(arg, "--size")) {
      command.Size = ParseSize(*size);
    } else {
      throw UsageError{"unknown option " + Quoted(arg)};
    }
  }
  if (!command.Output || command.Output->empty()) {
    throw UsageError{"make needs -o FILE, the strip to write"};
  }
  if (*command.Output == "-") {
    throw UsageError{
        "-o - would be standard output, but the strip is a file: name it (./- for a "
        "file named -)"};
  }
  if (command.Images.empty()) throw UsageError{"make needs at least one image"};
  return command;
}

PlayCommand ParsePlay(const std::vector<std::string>& Args) {
  PlayCommand command;
  bool options = true;
  for (std::size_t i = 1; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    if (!options || !IsOption(arg)) {
      command.Photos.push_back(arg);
    } else if (arg == "--") {
      options = false;
    } else if (arg == "--bundled") {
      command.Bundled = true;
    } else if (arg == "--size") {
      if (i + 1 == Args.size()) throw UsageError{"--size needs a number of pixels"};
      command.Size = ParseSize(Args[++i]);
    } else if (const auto size = JoinedValue(arg, "--size")) {
      command.Size = ParseSize(*size);
    } else {
      throw UsageError{"unknown option " + Quoted(arg)};
    }
  }
  if (command.Bundled && !command.Photos.empty()) {
    throw UsageError{"--bundled plays the bundled deck: it takes no photo"};
  }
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
      throw UsageError{"unknown option " + Quoted(arg)};
    } else if (file) {
      throw UsageError{"check takes one strip at a time"};
    } else {
      file = arg;
    }
  }
  return file.value_or("pictures.bmp");
}

bool AsksForHelp(const std::vector<std::string>& Args) {
  for (const std::string& arg : Args) {
    if (arg == "--") return false;
    if (IsHelp(arg)) return true;
  }
  return false;
}

// What make and play tell while they make a strip: notices and warnings one line each, progress
// on a terminal and to the hooks.
MakeReport ReportTo(std::ostream& Err, ProgressLine& Progress,
                    const std::function<void()>& HeadersRead, const DeckToolHooks& Hooks) {
  MakeReport report;
  report.Notice = [&Err, &Progress](const std::string& Text) {
    Progress.Wipe();
    Err << "pairs-deck: " << SafeLine(WithFullStop(Text)) << '\n';
  };
  report.Progress = [&Progress, &Hooks](int Number, int Count, const std::string& FileName) {
    Progress.ShowReading(Number, Count, FileName);
    if (Hooks.Reading) Hooks.Reading(Number, Count, FileName);
  };
  report.HeadersRead = HeadersRead;
  report.Writing = [&Progress, &Hooks](const std::string& Output) {
    if (Hooks.Writing) Hooks.Writing();
    Progress.ShowWriting(Output);
  };
  return report;
}

// "pairs-deck: left out 5 of 25 photos, chosen at random: "a.jpg", ....", the photos a deck had no
// room for.
std::string LeftOutLine(const PlayedDeck& Played) {
  const std::size_t all = Played.LeftOut.size() + static_cast<std::size_t>(Played.Layout.TileCount);
  std::string line = "pairs-deck: left out " + std::to_string(Played.LeftOut.size()) + " of " +
                     std::to_string(all) + " photos, chosen at random:";
  for (std::size_t k = 0; k < Played.LeftOut.size(); ++k) {
    line += (k == 0 ? " " : ", ") + Quoted(Played.LeftOut[k]);
  }
  return line + '.';
}

// play: the deck made from the photos, or the one already there, and the game to start on it.
void Play(const PlayCommand& Command, std::ostream& Out, std::ostream& Err, ProgressLine& Progress,
          const MakeReport& Report, const DeckToolHooks& Hooks) {
  const std::string tool = ToolFolder();
  const std::string game = FindGame(tool, std::getenv("PATH"));
  const std::string userFolder = UserDeckFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  std::string folder;
  if (!Command.Photos.empty()) {
    std::mt19937 random{std::random_device{}()};
    const std::vector<std::string> made = MakeFolder(userFolder);
    if (Hooks.MadeFolders) Hooks.MadeFolders(made);
    PlayedDeck played;
    try {
      played = MakePlayedDeck(userFolder, Command.Photos, Command.Size, Report, random);
    } catch (...) {
      RemoveEmptyFolders(made);
      throw;
    }
    Progress.Wipe();
    if (Progress.OnTerminal() && !played.LeftOut.empty()) {
      Err << SafeLine(LeftOutLine(played)) << '\n';
    }
    Out << DescribeStrip(played.File, played.Layout) << '\n';
    folder = userFolder;
  } else if (!Command.Bundled && access((userFolder + "/pictures.bmp").c_str(), F_OK) == 0) {
    folder = userFolder;
  } else {
    folder = BundledDeckFolder(tool);
  }
  if (Hooks.StartGame) Hooks.StartGame(game, folder);
}

int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
        ProgressLine& Progress, const std::function<void()>& HeadersRead,
        const DeckToolHooks& Hooks) {
  if (Args.empty()) throw UsageError{"no command given: make, check or play"};
  const std::string& command = Args[0];
  if (command == "make") {
    const MakeCommand make = ParseMake(Args);
    const MakeReport report = ReportTo(Err, Progress, HeadersRead, Hooks);
    const StripLayout layout = MakeStrip(*make.Output, make.Images, make.Size, report);
    Progress.Wipe();
    Out << DescribeStrip(*make.Output, layout) << '\n';
  } else if (command == "check") {
    const std::string file = ParseCheck(Args);
    Out << DescribeStrip(file, CheckStrip(file)) << '\n';
  } else if (command == "play") {
    const PlayCommand play = ParsePlay(Args);
    Play(play, Out, Err, Progress, ReportTo(Err, Progress, HeadersRead, Hooks), Hooks);
  } else {
    throw UsageError{"unknown command " + Quoted(command)};
  }
  return DeckDone;
}

}  // namespace

int RunDeckTool(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
                bool ErrIsTerminal, const std::function<void()>& HeadersRead,
                const DeckToolHooks& Hooks) {
  if (AsksForHelp(Args)) {
    Out << Help;
    return DeckDone;
  }
  ProgressLine progress(Err, ErrIsTerminal);
  try {
    return Run(Args, Out, Err, progress, HeadersRead, Hooks);
  } catch (const UsageError& e) {
    const std::string line = "pairs-deck: " + e.Text;
    Err << line << '\n' << Usage;
    if (Hooks.Failed) Hooks.Failed(line);
    return DeckBadUsage;
  } catch (const std::exception& e) {
    progress.Wipe();
    const std::string line = SafeLine(WithFullStop(e.what()));
    Err << line << '\n';
    if (Hooks.Failed) Hooks.Failed(line);
    return DeckFailed;
  }
}
