// pairs-deck's own help and its manual page name the same options, so neither falls behind
// when an option is added, renamed or dropped.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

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

}  // namespace
