// The Windows command line the game is started with: each word must come back whole and alone as
// the runtime's rules read a command line (CommandLineToArgvW and the C runtime agree on them).
#include "pairs-deck/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Quoting {
  const char* Word;
  const char* Quoted;
};

class QuotedArgumentTest : public ::testing::TestWithParam<Quoting> {};

TEST_P(QuotedArgumentTest, ReadsBackAsTheWordItWas) {
  EXPECT_EQ(QuotedArgument(GetParam().Word), GetParam().Quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Words, QuotedArgumentTest,
    ::testing::Values(Quoting{R"(C:\Games\Pairs\pairs.exe)", R"(C:\Games\Pairs\pairs.exe)"},
                      Quoting{R"(C:\Users\Ann Lee\AppData\Local\Programs\Pairs\pairs.exe)",
                              R"("C:\Users\Ann Lee\AppData\Local\Programs\Pairs\pairs.exe")"},
                      Quoting{"", R"("")"}, Quoting{"tab\there", "\"tab\there\""},
                      // Backslashes stay single but before a quote, inside or closing.
                      Quoting{R"(say "hi")", R"("say \"hi\"")"}, Quoting{R"(a\"b)", R"("a\\\"b")"},
                      Quoting{R"(C:\My Photos\)", R"("C:\My Photos\\")"},
                      Quoting{R"(back\\slashes)", R"(back\\slashes)"}));

TEST(CommandLineTest, SeparatesTheQuotedWordsBySpaces) {
  EXPECT_EQ(CommandLine({R"(C:\Program Files\pairs.exe)", "play", ""}),
            R"("C:\Program Files\pairs.exe" play "")");
}

}  // namespace
