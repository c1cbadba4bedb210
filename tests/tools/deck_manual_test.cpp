// pairs-deck's own help and its manual page name the same options, so neither falls behind
// when an option is added, renamed or dropped.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

using OptionSet = std::set<std::string>;

// The option words of a text: one or two dashes and a letter at the start of a word, up to the
// end of the word or an "=" ("--size=N" counts as "--size"). A dash inside a word, as in
// "24-bit" or "pairs-deck", and a bare "--" are no option names.
OptionSet OptionNames(const std::string& Text) {
  static const std::regex Option(R"((^|[^A-Za-z0-9_-])(--?[A-Za-z][A-Za-z0-9-]*))");
  OptionSet names;
  for (auto match = std::sregex_iterator(Text.begin(), Text.end(), Option);
       match != std::sregex_iterator(); ++match) {
    names.insert((*match)[2]);
  }
  return names;
}

// A manual page's source as its reader sees the words: comment lines dropped, roff's escaped
// dashes made plain, font changes ("\fB", "\fR", "\f[I]") removed.
std::string ManualWords(std::istream& Roff) {
  static const std::regex FontChange(R"(\\f(\[[^\]]*\]|\(..|.))");
  std::string words;
  std::string line;
  while (std::getline(Roff, line)) {
    if (line.rfind(".\\\"", 0) == 0) continue;
    line = std::regex_replace(line, FontChange, "");
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    words += line + '\n';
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
      ".\\\" a comment naming --nothing\n.BI \\-\\-size= n\n\\fB\\-o\\fR file of pairs\\-deck\n");
  EXPECT_EQ(OptionNames(ManualWords(roff)), (OptionSet{"--size", "-o"}));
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
