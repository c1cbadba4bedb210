// pairs-deck's own help and its manual page name the same options, so neither falls behind
// when an option is added, renamed or dropped; and the help's table of boards says what the
// board planning does with each number of pictures.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "deck/board_plan.h"
#include "game/board.h"

namespace {

using OptionSet = std::set<std::string>;

bool IsWordCharacter(char C) {
  return std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '-';
}

bool IsLetter(char C) {
  return std::isalpha(static_cast<unsigned char>(C));
}

// The option words of a text: one or two dashes and a letter at the start of a word, up to the
// end of the word or an "=" ("--size=N" counts as "--size"). A dash inside a word, as in
// "24-bit" or "pairs-deck", and a bare "--" are no option names.
OptionSet OptionNames(const std::string& Text) {
  OptionSet names;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '-' || (i > 0 && IsWordCharacter(Text[i - 1]))) continue;
    std::size_t end = i + 1;
    if (end < Text.size() && Text[end] == '-') ++end;
    if (end >= Text.size() || !IsLetter(Text[end])) continue;
    while (end < Text.size() && IsWordCharacter(Text[end])) ++end;
    names.insert(Text.substr(i, end - i));
    i = end;
  }
  return names;
}

// One line of roff as its reader sees the words: escaped dashes made plain, font changes ("\fB",
// "\fR", "\f(CW", "\f[I]") removed.
std::string PlainLine(const std::string& Line) {
  std::string plain;
  for (std::size_t i = 0; i < Line.size(); ++i) {
    const bool escape = Line[i] == '\\' && i + 1 < Line.size();
    if (escape && Line[i + 1] == '-') {
      plain += '-';
      ++i;
    } else if (escape && Line[i + 1] == 'f' && i + 2 < Line.size()) {
      const char font = Line[i + 2];
      if (font == '(') {
        i += 4;
      } else if (font == '[') {
        const std::size_t close = Line.find(']', i + 3);
        i = close == std::string::npos ? Line.size() : close;
      } else {
        i += 2;
      }
    } else {
      plain += Line[i];
    }
  }
  return plain;
}

// A manual page's source as its reader sees the words, comment lines dropped.
std::string ManualWords(std::istream& Roff) {
  std::string words;
  std::string line;
  while (std::getline(Roff, line)) {
    if (line.rfind(".\\\"", 0) == 0) continue;
    words += PlainLine(line) + '\n';
  }
  return words;
}

std::string ProgramHelp() {
  QProcess process;
  process.start(PAIRS_DECK_PATH, QStringList{"--help"});
  if (!process.waitForFinished(30000) || process.exitCode() != 0) {
    ADD_FAILURE() << "pairs-deck --help did not finish with status 0";
  }
  return process.readAllStandardOutput().toStdString();
}

std::string Listed(const OptionSet& Names) {
  std::string list;
  for (const std::string& name : Names) list += ' ' + name;
  return list.empty() ? " (none)" : list;
}

TEST(DeckManualTest, ReadingOptionNamesSkipsDashesInsideWords) {
  EXPECT_EQ(OptionNames("pairs-deck make -o FILE [--size N] --size=N -- a 24-bit strip\n--help"),
            (OptionSet{"--help", "--size", "-o"}));
  std::istringstream roff(
      ".\\\" a comment naming --nothing\n.BI \\-\\-size= n\n\\fB\\-o\\fR file of pairs\\-deck\n"
      "\\f[B]\\-\\-help\\f(CW and \\-\\- alone\n");
  EXPECT_EQ(OptionNames(ManualWords(roff)), (OptionSet{"--help", "--size", "-o"}));
}

TEST(DeckManualTest, HelpAndManualPageNameTheSameOptions) {
  std::ifstream manual(PAIRS_SOURCE_DIR "/man/pairs-deck.6");
  ASSERT_TRUE(manual) << "man/pairs-deck.6 cannot be read";
  OptionSet inHelp = OptionNames(ProgramHelp());
  ASSERT_FALSE(inHelp.empty()) << "pairs-deck --help names no option";
  // The help need not name the option that shows it; the manual page must.
  inHelp.insert("--help");
  const OptionSet inManual = OptionNames(ManualWords(manual));
  EXPECT_EQ(inHelp, inManual) << "pairs-deck --help names:" << Listed(inHelp)
                              << "\nman/pairs-deck.6 names:" << Listed(inManual);
}

// What the board planning does with a number of pictures, in the words of the help's table.
std::string PlannedKind(int Pictures) {
  try {
    const StripLayout layout = PlanBoard(Pictures, 10);
    return UnusedPictures(layout) > 0 ? "last picture never dealt" : "one pair per picture";
  } catch (const std::runtime_error& refusal) {
    const std::string why = refusal.what();
    if (why.find("short") != std::string::npos) return "refused, cards left black";
    if (why.find("odd number") != std::string::npos) return "refused, odd number of cards";
    if (why.find("no pairs") != std::string::npos) return "refused, no pair";
    if (why.find("at most 8 fit") != std::string::npos) return "refused, over 8 columns";
    return "refused: " + why;
  }
}

// The help's table of boards: for each number of pictures it lists, the line's label. "N or more"
// stands for every number from N to the most pictures a strip may hold.
std::map<int, std::string> HelpBoardTable(const std::string& Help) {
  std::map<int, std::string> kinds;
  const std::size_t start = Help.find("\nBoards:");
  std::istringstream lines(Help.substr(start + 1));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    const std::size_t colon = line.find(':');
    const std::string kind = line.substr(2, colon - 2);
    std::istringstream numbers(line.substr(colon + 1));
    std::string word;
    int last = 0;
    while (numbers >> word) {
      if (word == "or" && numbers >> word && word.rfind("more", 0) == 0) {
        for (int more = last + 1; more <= MaxPictures; ++more) kinds[more] = kind;
        break;
      }
      if (word.empty() || !std::isdigit(static_cast<unsigned char>(word[0]))) break;
      last = std::stoi(word);
      if (kinds.count(last)) ADD_FAILURE() << last << " is listed twice";
      kinds[last] = kind;
    }
  }
  return kinds;
}

// The table is written by hand for the reader; a change in the game's board rules or in the
// planning would leave it wrong without this test.
TEST(DeckManualTest, HelpsTableOfBoardsTellsWhatThePlanningDoesWithEachNumberOfPictures) {
  const std::map<int, std::string> table = HelpBoardTable(ProgramHelp());
  for (int pictures = 1; pictures <= MaxPictures; ++pictures) {
    SCOPED_TRACE(std::to_string(pictures) + " pictures");
    ASSERT_EQ(table.count(pictures), 1u) << "not in the help's table";
    EXPECT_EQ(table.at(pictures), PlannedKind(pictures));
  }
}

}  // namespace
