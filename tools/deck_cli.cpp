// Reading pairs-deck's command line and running "make" or "check".
#include "tools/deck_cli.h"

#include <charconv>
#include <exception>
#include <optional>

#include "tools/deck.h"
#include "tools/deck_text.h"

namespace {

// Turns the words of a command line into one call of MakeStrip or CheckStrip, and the outcome into
// text and an exit status. RunDeckTool answers a request for help first, then lets Run pick the
// command, have its words parsed and do the work. Parsing finishes before a strip is touched, and
// a command line it cannot accept leaves it as a UsageError, while failures of the work itself
// arrive as std::exception; the two end in different statuses. Results go to one stream and
// everything else to the other, which the progress line shares with the messages, so the line has
// to be wiped before anything else is printed.
const char Usage[] =
    "Usage: pairs-deck make -o FILE [--size N] [--] IMAGE...\n"
    "       pairs-deck check [FILE]\n"
    "       pairs-deck --help\n";

// The size limits, the default size, the default strip name and the exit statuses are typed out in
// this text, so a change to the constants in deck.h, to ParseCheck or to DeckExitStatus has to be
// repeated here.
const char Help[] =
    "pairs-deck makes and checks picture strips, the decks of the pairs game.\n"
    "\n"
    "Usage:\n"
    "  pairs-deck make -o FILE [--size N] [--] IMAGE...\n"
    "  pairs-deck check [FILE]\n"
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
    "Exit status: 0 done (warnings included), 1 refused or failed, 2 bad command\n"
    "line (an unknown command or option, a missing or bad value).\n";

// The longest file name the progress line shows whole; longer ones keep their end.
constexpr std::size_t ProgressNameLength = 50;

// The line that tells, on a terminal, which picture is being read; rewritten in place, and wiped
// before any other message and at the end.
class ProgressLine {
 public:
  ProgressLine(std::ostream& Err, bool OnTerminal) : FErr(Err), FOnTerminal(OnTerminal) {}
  ~ProgressLine() { Wipe(); }
  // A copy would keep its own FShowing and could wipe again after the first had wiped, erasing a
  // message begun since.
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void ShowReading(int Number, int Count, const std::string& FileName) {
    // Only the part after the last slash is shown: "trip/a.jpg" gives "a.jpg". Without a slash
    // find_last_of returns npos, and npos + 1 wraps to 0, which keeps the whole name.
    Show("reading " + std::to_string(Number) + '/' + std::to_string(Count) + ' ' +
         ShortName(FileName.substr(FileName.find_last_of('/') + 1)));
  }

  void ShowWriting(const std::string& FileName) { Show("writing " + ShortName(FileName)); }

  // Does nothing unless a line is showing, so it may be called before every message, and
  // repeatedly. As Show alone sets FShowing, no control codes are written when the stream is not a
  // terminal.
  void Wipe() {
    if (!FShowing) return;
    // Back to the first column, then erase to the end of the line. The flush is needed because no
    // newline follows.
    FErr << "\r\033[K" << std::flush;
    FShowing = false;
  }

 private:
  // The name as it can be shown, its end kept when it is long.
  static std::string ShortName(const std::string& Name) {
    // The length is taken after ShownName, so what counts is the text as displayed. A shown name
    // of 60 characters loses its first 10 and, with the dots, takes 53.
    std::string shown = ShownName(Name);
    if (shown.size() > ProgressNameLength) {
      shown = "..." + shown.substr(shown.size() - ProgressNameLength);
    }
    return shown;
  }

  void Show(const std::string& Line) {
    if (!FOnTerminal) return;
    // The erase comes after the text, to remove what a longer earlier line left to its right.
    FErr << '\r' << Line << "\033[K" << std::flush;
    FShowing = true;
  }

  std::ostream& FErr;
  const bool FOnTerminal;
  // True from a Show until the next Wipe.
  bool FShowing = false;
};

// A command line that makes no sense; its text says what is wrong.
struct UsageError {
  std::string Text;
};

// What ParseMake has gathered so far. Output stays unset until -o is met, which is how a second -o
// is noticed; Size keeps the default unless --size replaces it.
struct MakeCommand {
  std::optional<std::string> Output;
  int Size = DefaultPictureSize;
  std::vector<std::string> Images;
};

bool IsHelp(const std::string& Arg) {
  return Arg == "--help" || Arg == "-h";
}

// A lone "-" is an ordinary word, not an option. "--" does count as one, so callers must test for
// it before they report an unknown option.
bool IsOption(const std::string& Arg) {
  return Arg.size() > 1 && Arg[0] == '-';
}

// The value of "--name=value" when Arg is one for Name.
std::optional<std::string> JoinedValue(const std::string& Arg, const std::string& Name) {
  // The "=" is part of the comparison, so "--size" and "--sizes=9" do not match, while "--size="
  // matches with an empty value that is left for the caller to refuse.
  if (Arg.compare(0, Name.size() + 1, Name + "=") != 0) return std::nullopt;
  return Arg.substr(Name.size() + 1);
}

// The picture size Text gives; anything but a whole number in range is a bad command line.
int ParseSize(const std::string& Text) {
  int size = 0;
  const char* end = Text.data() + Text.size();
  const auto [stop, error] = std::from_chars(Text.data(), end, size);
  // from_chars stops at the first character it cannot use, so "100px" is caught by stop != end. A
  // number too large for int sets error, and "-5" parses but falls below the minimum.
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

// Options and images may come in any order until "--"; after it even "-o" is an image. The word
// after -o or --size is taken as its value whatever it looks like, and the extra ++i keeps it from
// being read again as an argument. When --size is repeated, the last one counts.
MakeCommand ParseMake(const std::vector<std::string>& Args) {
  MakeCommand command;
  bool options = true;
  // Args[0] is the command itself.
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
  // Checked only after the loop, since -o may follow the images. The next test relies on it when
  // it dereferences Output.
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

// Takes at most one file. Once "--" has ended the options, "check -- -x" checks a file named "-x",
// and a further "--" would itself be a file name.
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

// The game's way of ending an error's text: a full stop unless it has one already.
std::string WithFullStop(std::string Text) {
  if (Text.empty() || Text.back() != '.') Text += '.';
  return Text;
}

// Looks at every word up to "--", the command included, and runs before any parsing. So help wins
// over other mistakes on the line, and "make -o -h" shows the help instead of writing to "-h"; a
// file named "-h" can be given as an image after "--".
bool AsksForHelp(const std::vector<std::string>& Args) {
  for (const std::string& arg : Args) {
    if (arg == "--") return false;
    if (IsHelp(arg)) return true;
  }
  return false;
}

// Returns only on success; every refusal or failure leaves as an exception for RunDeckTool to turn
// into a status. The callbacks hold references to Err and Progress, which outlive the MakeStrip
// call that uses them.
int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
        ProgressLine& Progress, const std::function<void()>& HeadersRead) {
  if (Args.empty()) throw UsageError{"no command given: make or check"};
  const std::string& command = Args[0];
  if (command == "make") {
    const MakeCommand make = ParseMake(Args);
    MakeReport report;
    report.Notice = [&](const std::string& Text) {
      // A notice may come while a progress line is showing; the next ShowReading draws the line
      // anew below it.
      Progress.Wipe();
      Err << "pairs-deck: " << SafeLine(WithFullStop(Text)) << '\n';
    };
    // DecodeCards calls its Progress from the loop that waits for the cards, not from its worker
    // threads. ProgressLine has no lock and depends on that.
    report.Progress = [&](int Number, int Count, const std::string& FileName) {
      Progress.ShowReading(Number, Count, FileName);
    };
    report.HeadersRead = HeadersRead;
    report.Writing = [&](const std::string& Output) { Progress.ShowWriting(Output); };
    const StripLayout layout = MakeStrip(*make.Output, make.Images, make.Size, report);
    // Both streams may reach the same screen, so the line goes before the result is printed.
    Progress.Wipe();
    Out << DescribeStrip(*make.Output, layout) << '\n';
  } else if (command == "check") {
    const std::string file = ParseCheck(Args);
    // The strip is loaded and described before anything is inserted, so a strip that fails leaves
    // Out empty.
    Out << DescribeStrip(file, CheckStrip(file)) << '\n';
  } else {
    throw UsageError{"unknown command " + Quoted(command)};
  }
  return DeckDone;
}

}  // namespace

int RunDeckTool(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
                bool ErrIsTerminal, const std::function<void()>& HeadersRead) {
  if (AsksForHelp(Args)) {
    Out << Help;
    return DeckDone;
  }
  // Declared outside the try so that the handlers can still wipe it.
  ProgressLine progress(Err, ErrIsTerminal);
  try {
    return Run(Args, Out, Err, progress, HeadersRead);
  } catch (const UsageError& e) {
    Err << "pairs-deck: " << e.Text << '\n' << Usage;
    return DeckBadUsage;
  } catch (const std::exception& e) {
    progress.Wipe();
    Err << SafeLine(WithFullStop(e.what())) << '\n';
    return DeckFailed;
  }
}
