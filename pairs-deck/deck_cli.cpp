// Reading pairs-deck's command line and running "make", "check" or "play".
#include "pairs-deck/deck_cli.h"

#include <charconv>
#include <cstdlib>
#include <exception>
#include <optional>
#include <random>

#include "deck/deck.h"
#include "deck/deck_files.h"
#include "deck/deck_text.h"
#include "loader/error_text.h"
#include "pairs-deck/display_check.h"
#include "pairs-deck/play.h"
#include "pairs-deck/test_moments.h"

namespace {

// The forms of the command line, as the usage line and the help list them.
const char* const CommandForms[] = {"make -o FILE [--size N] [--] IMAGE...", "check [FILE]",
                                    "play [--size N] [--] [PHOTO|FOLDER]...", "play --bundled",
                                    "--help"};

// The forms, each on a line of its own after Lead, the later lines indented by Indent.
std::string CommandFormLines(const std::string& Lead, const std::string& Indent) {
  std::string lines;
  for (const char* form : CommandForms) {
    // An empty string so far marks the first form, which gets Lead; the later ones get Indent.
    lines += (lines.empty() ? Lead : Indent) + "pairs-deck " + form + "\n";
  }
  return lines;
}

// The indent is as wide as "Usage: ", seven characters, so the forms line up under each other.
std::string UsageText() {
  return CommandFormLines("Usage: ", "       ");
}

// Ends at "Usage:" because RunDeckTool prints the command forms between this text and HelpBody,
// from the same list the usage error shows.
const char HelpIntroduction[] =
    "pairs-deck makes and checks picture strips, the decks of the pairs game.\n"
    "\n"
    "Usage:\n";

// What --help shows after the introduction and the command line's forms.
const char HelpBody[] =
    "\n"
    "Commands:\n"
    "  make   Crops each image (JPEG, PNG, BMP, GIF, HEIF, AVIF, ...) to its\n"
    "         centred square, scales it to N x N pixels and writes the pictures\n"
    "         side by side, in the order given, to FILE as a 24-bit BMP strip N + 1\n"
    "         pixels high. Transparent pixels become white. Every file is checked\n"
    "         before any image is decoded; an image's format is told by its\n"
    "         contents, whatever its name. The images are decoded on all processor\n"
    "         cores, each in at most 1 GiB: a JPEG of any size (decoded at down to\n"
    "         an eighth), a BMP or 8-bit colour PNG up to 268 megapixels, 8-bit grey\n"
    "         or palette up to 179, 8-bit colour with transparency or 16-bit colour\n"
    "         up to 134, 16-bit grey up to 89, 16-bit colour with transparency up\n"
    "         to 67, a HEIF or AVIF photo up to 76 at 8 bits a channel and 48 at\n"
    "         more (HEIF and AVIF where built with libheif). A larger image is\n"
    "         refused before any is decoded. An empty, damaged or cut-short image\n"
    "         is refused, and so is an image named twice (under any name); two\n"
    "         images that give the same card are warned of.\n"
    "  check  Loads FILE (default pictures.bmp) as the game does and tells the board\n"
    "         it gives.\n"
    "  play   Makes the user's deck, pictures.bmp in $XDG_DATA_HOME/pairs\n"
    "         (~/.local/share/pairs when unset), from the photos named, as make does,\n"
    "         and starts the game there. A folder stands for the pictures directly\n"
    "         in it, told by their contents; hidden files, subfolders and decks are\n"
    "         left out (a deck named is left out with a notice). The deck takes the\n"
    "         most photos a board deals every one of, 20 at most (4 of 5, 14 of 15\n"
    "         to 19), chosen at random afresh each time when there are more; on a\n"
    "         terminal, one line names those left out. A photo that cannot be read\n"
    "         is left out with a warning while 2 or more remain. The deck is play's\n"
    "         own: a file in its place that is no deck, or a damaged one, is\n"
    "         replaced when it is a regular file. Plays for one data folder take\n"
    "         turns, and one that waits says so on a terminal. With no photo,\n"
    "         starts the game on the user's deck, or on the bundled deck when there\n"
    "         is none yet, with --bundled, or, with a warning, when the user's deck\n"
    "         is damaged. The game is the pairs program beside pairs-deck, else the\n"
    "         first on PATH. A display named that cannot be reached is refused\n"
    "         before anything is made.\n"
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
    "         (default 100). play takes it only with photos.\n"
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
  // Keeps a reference to Err, so the stream must outlive this object.
  ProgressLine(std::ostream& Err, bool OnTerminal) : FErr(Err), FOnTerminal(OnTerminal) {}
  // Clears the line on every way out of RunDeckTool, also when a command ends without wiping it
  // itself.
  ~ProgressLine() { Wipe(); }
  // A copy would carry its own FShowing and could wipe a line that is already gone, along with
  // whatever was written there since.
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void ShowReading(int Number, int Count, const std::string& FileName) {
    // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // taken.
    Show("reading " + std::to_string(Number) + '/' + std::to_string(Count) + ' ' +
         ShortName(FileName.substr(FileName.find_last_of('/') + 1)));
  }

  void ShowWriting(const std::string& FileName) { Show("writing " + ShortName(FileName)); }

  bool OnTerminal() const { return FOnTerminal; }

  void Wipe() {
    // Does nothing unless a line is up, so callers may wipe before any message. Off a terminal
    // FShowing stays false, and no escape codes reach a log or pipe.
    if (!FShowing) return;
    // Returns to the first column and erases to the end of the line; the flush makes it happen
    // before anything is written through another stream.
    FErr << "\r\033[K" << std::flush;
    FShowing = false;
  }

 private:
  // The name as it can be shown, its end kept when it is long.
  static std::string ShortName(const std::string& Name) {
    std::string shown = ShownName(Name);
    if (shown.size() > ProgressNameLength) {
      // A shown name of 60 characters becomes "..." and its last 50, 53 in all; the end is kept
      // because it holds the extension and often the number that tells photos apart.
      shown = "..." + shown.substr(shown.size() - ProgressNameLength);
    }
    return shown;
  }

  void Show(const std::string& Line) {
    if (!FOnTerminal) return;
    // The erase comes after the new text, so the tail of a longer line before it does not stay on
    // the screen.
    FErr << '\r' << Line << "\033[K" << std::flush;
    FShowing = true;
  }

  std::ostream& FErr;
  const bool FOnTerminal;
  bool FShowing = false;
};

// A command line that makes no sense; its text says what is wrong.
struct UsageError {
  // Holds the reason without the "pairs-deck: " prefix, which RunDeckTool adds. The type is not
  // derived from std::exception, so it reaches its own handler, the one that prints the usage and
  // returns DeckBadUsage.
  std::string Text;
};

struct MakeCommand {
  // Optional, so that SetOutput can tell a name never given from one given empty.
  std::optional<std::string> Output;
  int Size = DefaultPictureSize;
  std::vector<std::string> Images;
};

struct PlayCommand {
  int Size = DefaultPictureSize;
  // Size alone cannot tell whether the option was used, since the user may name the default value.
  bool SizeGiven = false;
  bool Bundled = false;
  std::vector<std::string> Photos;
};

bool IsHelp(const std::string& Arg) {
  return Arg == "--help" || Arg == "-h";
}

bool IsOption(const std::string& Arg) {
  // A lone "-" is no option, so it counts as an ordinary word, such as an image's name.
  return Arg.size() > 1 && Arg[0] == '-';
}

// The value of "--name=value" when Arg is one for Name.
std::optional<std::string> JoinedValue(const std::string& Arg, const std::string& Name) {
  // The "=" is part of the comparison, so "--size" alone and "--sizes=9" do not match "--size".
  // "--size=" does match and gives an empty value, which is left to the caller to refuse.
  if (Arg.compare(0, Name.size() + 1, Name + "=") != 0) return std::nullopt;
  return Arg.substr(Name.size() + 1);
}

// The picture size Text gives; anything but a whole number in range is a bad command line.
int ParseSize(const std::string& Text) {
  int size = 0;
  const char* end = Text.data() + Text.size();
  // from_chars skips no blanks and takes no plus sign, so " 100" and "+100" fail. "100px" parses
  // as 100 but stops before the end, and a number too big for int sets error; both are refused
  // below.
  const auto [stop, error] = std::from_chars(Text.data(), end, size);
  if (Text.empty() || error != std::errc() || stop != end || size < MinPictureSize ||
      size > MaxPictureSize) {
    throw UsageError{"--size takes a whole number of pixels from " +
                     std::to_string(MinPictureSize) + " to " + std::to_string(MaxPictureSize) +
                     ", not " + Quoted(Text)};
  }
  return size;
}

// Reads "--size N" or "--size=N" at Args[I] into Size, moving I past a separate N; false for any
// other argument.
bool TakeSize(const std::vector<std::string>& Args, std::size_t& I, int& Size) {
  if (Args[I] == "--size") {
    // Checked before the step to the next word, which would otherwise read past the end of Args.
    if (I + 1 == Args.size()) throw UsageError{"--size needs a number of pixels"};
    // The next word is taken as the value whatever it looks like: "--size --" is refused by
    // ParseSize rather than ending the options.
    Size = ParseSize(Args[++I]);
    return true;
  }
  const std::optional<std::string> joined = JoinedValue(Args[I], "--size");
  if (joined) Size = ParseSize(*joined);
  return joined.has_value();
}

// The strip's name: given once, since a second one would silently win.
void SetOutput(MakeCommand& Command, const std::string& Output) {
  // Both spellings end up here, so "-o a.bmp --output=b.bmp" is refused too. An empty name counts
  // as given.
  if (Command.Output) throw UsageError{"-o is given twice: make writes one strip"};
  Command.Output = Output;
}

MakeCommand ParseMake(const std::vector<std::string>& Args) {
  MakeCommand command;
  bool options = true;
  // Args[0] is the command itself, so the words start at 1.
  for (std::size_t i = 1; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    const bool hasValue = i + 1 < Args.size();
    // Tested first, so that after "--" words such as "-o" or a second "--" are taken as images.
    if (!options || !IsOption(arg)) {
      command.Images.push_back(arg);
    } else if (arg == "--") {
      options = false;
    } else if (arg == "-o" || arg == "--output") {
      if (!hasValue) throw UsageError{arg + " needs the name of the strip to write"};
      // Steps i past the name, so the loop does not take it for an image; a name that begins with
      // a dash is accepted here.
      SetOutput(command, Args[++i]);
    } else if (const auto output = JoinedValue(arg, "--output")) {
      SetOutput(command, *output);
    } else if (TakeSize(Args, i, command.Size)) {
    } else {
      // Reached only when TakeSize has returned false. When it returns true, its empty branch
      // above is right as it is, since TakeSize has already set the size and moved i.
      throw UsageError{"unknown option " + Quoted(arg)};
    }
  }
  // "--output=" leaves an empty name, which is refused with the same words as no name at all.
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

// Unlike make, play accepts a line without photos; Play then chooses a deck that already exists.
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
    } else if (TakeSize(Args, i, command.Size)) {
      command.SizeGiven = true;
    } else {
      throw UsageError{"unknown option " + Quoted(arg)};
    }
  }
  // These checks wait until all words are read, so the order of options and photos does not
  // matter.
  if (command.Bundled && !command.Photos.empty()) {
    throw UsageError{"--bundled plays the bundled deck: it takes no photo"};
  }
  // A deck already made keeps the size it was made at.
  if (command.SizeGiven && command.Photos.empty()) {
    throw UsageError{"--size is the size of the cards made from photos: name the photos"};
  }
  return command;
}

std::string ParseCheck(const std::vector<std::string>& Args) {
  std::optional<std::string> file;
  bool options = true;
  for (std::size_t i = 1; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    // Only the first "--" ends the options; a second one is taken as the name of the strip.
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

// Runs before any parsing, so "make --help" shows the help although -o is missing. It stops at
// "--", so "make -o x.bmp -- -h" still means an image named -h.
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
  // The callbacks hold references to Err, Progress and Hooks, so the report must not outlive the
  // run that made it.
  MakeReport report;
  report.Notice = [&Err, &Progress](const std::string& Text) {
    // Without this the notice would be written onto the end of the progress line.
    Progress.Wipe();
    Err << "pairs-deck: " << SafeLine(WithFullStop(Text)) << '\n';
  };
  report.Progress = [&Progress, &Hooks](int Number, int Count, const std::string& FileName) {
    Progress.ShowReading(Number, Count, FileName);
    if (Hooks.Reading) Hooks.Reading(Number, Count, FileName);
    ReachMoment("reading " + std::to_string(Number));
  };
  report.HeadersRead = HeadersRead;
  report.Writing = [&Progress, &Hooks](const std::string& Output) {
    ReachMoment("writing");
    // Called before the progress line changes and before the strip is written: the hook may block,
    // as the progress window's does, or throw to stop the tool.
    if (Hooks.Writing) Hooks.Writing();
    ReachMoment("written");
    Progress.ShowWriting(Output);
  };
  return report;
}

// "pairs-deck: left out 5 of 25 photos, chosen at random: "a.jpg", ....", the photos a deck had no
// room for.
std::string LeftOutLine(const PlayedDeck& Played) {
  // The photos named in all are those left out and those in the deck: 5 left out and 20 dealt give
  // "5 of 25".
  const std::size_t all = Played.LeftOut.size() + static_cast<std::size_t>(Played.Layout.TileCount);
  std::string line = "pairs-deck: left out " + std::to_string(Played.LeftOut.size()) + " of " +
                     std::to_string(all) + " photos, chosen at random:";
  for (std::size_t k = 0; k < Played.LeftOut.size(); ++k) {
    line += (k == 0 ? " " : ", ") + Quoted(Played.LeftOut[k]);
  }
  return line + '.';
}

// The user's data folder, made where it is missing and locked for this play: the folders made,
// the innermost first.
std::vector<std::string> MakeLockedFolder(const std::string& Folder, std::ostream& Err,
                                          ProgressLine& Progress) {
  const auto waiting = [&] {
    // The wait is told only on a terminal; elsewhere play waits silently.
    if (!Progress.OnTerminal()) return;
    Progress.Wipe();
    Err << "pairs-deck: waiting for another play to finish making its deck...\n";
  };
  // When LockDeckFolder returns false, the folder is made again before the next try, in case it is
  // no longer there. The list returned is that of the pass that got the lock.
  for (;;) {
    std::vector<std::string> made = MakeFolder(Folder);
    bool locked = false;
    try {
      locked = LockDeckFolder(Folder, waiting);
    } catch (...) {
      // A failure while locking takes back the folders this pass made, then goes on to the caller
      // unchanged.
      RemoveEmptyFolders(made);
      throw;
    }
    if (locked) return made;
  }
}

// The deck of the folder the game plays in with no photo named: the user's while it is one the
// game plays; the bundled one when there is none yet, when asked, or, with a warning, when the
// user's is damaged.
std::string FolderToPlay(const PlayCommand& Command, const std::string& UserFolder,
                         const std::string& Tool, std::ostream& Err) {
  const std::string deck = InFolder(UserFolder, "pictures.bmp");
  // With --bundled the user's deck is not even looked at, so a damaged one gives no warning.
  if (Command.Bundled || !AnythingAt(deck)) return BundledDeckFolder(Tool);
  try {
    // The layout is not needed here: only whether CheckStrip throws decides between the user's
    // deck and the bundled one.
    CheckStrip(deck);
    return UserFolder;
  } catch (const std::runtime_error& refusal) {
    // Looked up before the warning is written, so the warning does not announce a bundled deck
    // when this call throws.
    const std::string bundled = BundledDeckFolder(Tool);
    Err << SafeLine("pairs-deck: warning: " + Quoted(deck) + " is no deck the game plays (" +
                    refusal.what() + "); playing the bundled deck.")
        << '\n';
    return bundled;
  }
}

// play: the deck made from the photos, or the one already there, and the game to start on it.
void Play(const PlayCommand& Command, std::ostream& Out, std::ostream& Err, ProgressLine& Progress,
          const MakeReport& Report, const DeckToolHooks& Hooks) {
  // The display and the game program are both looked up before any folder is made, so a failure
  // there leaves nothing behind.
  const DisplayReach display = ReachDisplay();
  // Only Gone stops play; any other state lets it go on to the deck.
  if (display.State == DisplayState::Gone) {
    throw std::runtime_error("Cannot show the game: " + display.Problem);
  }
  const std::string tool = ToolFolder();
  const std::string game = FindGame(tool, std::getenv("PATH"));
  const std::string userFolder = UserDeckFolder();
  std::string folder;
  if (!Command.Photos.empty()) {
    // Seeded afresh on each run, so the same photos can give another choice when there are more
    // than a deck takes.
    std::mt19937 random{std::random_device{}()};
    const std::vector<std::string> made = MakeLockedFolder(userFolder, Err, Progress);
    // Told before any photo is read, so that a cancel during the reading knows which folders to
    // remove.
    if (Hooks.MadeFolders) Hooks.MadeFolders(made);
    PlayedDeck played;
    try {
      ReachMoment("photos");
      played = MakePlayedDeck(userFolder, Command.Photos, Command.Size, Report, random);
    } catch (...) {
      // A deck that cannot be made leaves no new empty folders; folders that were there before are
      // not in the list.
      RemoveEmptyFolders(made);
      throw;
    }
    // Clears the "writing" line before the left-out line and the result are printed, as both
    // streams may share one terminal.
    Progress.Wipe();
    if (Progress.OnTerminal() && !played.LeftOut.empty()) {
      Err << SafeLine(LeftOutLine(played)) << '\n';
    }
    Out << DescribeStrip(played.File, played.Layout) << '\n';
    folder = userFolder;
  } else {
    folder = FolderToPlay(Command, userFolder, tool, Err);
  }
  // Comes last, after all output, because the hook may replace this process with the game. With no
  // hook set, play ends here with the deck made.
  if (Hooks.StartGame) Hooks.StartGame(game, folder);
}

// Each command parses its whole line before it touches a file, so a bad command line has no effect
// beyond the usage message. A word that is no command is refused the same way.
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
    // CheckStrip throws for a strip the game would refuse, so a line on Out means the strip is
    // playable.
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

// Turns the outcome of Run into an exit status: a UsageError gives DeckBadUsage, any
// std::exception DeckFailed. Other thrown types pass through to the caller.
int RunDeckTool(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
                bool ErrIsTerminal, const std::function<void()>& HeadersRead,
                const DeckToolHooks& Hooks) {
  if (AsksForHelp(Args)) {
    Out << HelpIntroduction << CommandFormLines("  ", "  ") << HelpBody;
    return DeckDone;
  }
  // Declared outside the try, so that the handlers can still wipe it.
  ProgressLine progress(Err, ErrIsTerminal);
  try {
    return Run(Args, Out, Err, progress, HeadersRead, Hooks);
  } catch (const UsageError& e) {
    // No wipe is needed here: UsageError is thrown only while the words are read, before any
    // progress is shown.
    const std::string line = "pairs-deck: " + e.Text;
    Err << line << '\n' << UsageText();
    // The hook gets the reason alone, without the usage lines, since it is meant for a short
    // message such as a box.
    if (Hooks.Failed) Hooks.Failed(line);
    return DeckBadUsage;
  } catch (const std::exception& e) {
    // The failure may come in the middle of reading, with the progress line still up.
    progress.Wipe();
    const std::string line = SafeLine(WithFullStop(e.what()));
    Err << line << '\n';
    if (Hooks.Failed) Hooks.Failed(line);
    return DeckFailed;
  }
}
