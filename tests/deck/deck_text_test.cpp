// How pairs-deck prints a file's name: in double quotes, with whatever a terminal would take for
// a command spelled out, and the quote and the backslash escaped, so that no name can end its
// quotes early or pass for an escape: "a\nb" with a backslash in it is not "a", a new line, "b".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck/deck_text.h"

namespace {

struct Spelling {
  std::string Name;
  std::string Quoted;    // in a refusal: "Cannot read image <Quoted>: ..."
  std::string SafeLine;  // in a line that holds names unquoted, such as the game's loader's
};

TEST(DeckTextTest, ANameIsPrintedWithNothingATerminalWouldObey) {
  const std::vector<Spelling> spellings = {
      {"photo.jpg", "\"photo.jpg\"", "photo.jpg"},
      {"caf\xC3\xA9.jpg", "\"caf\xC3\xA9.jpg\"", "caf\xC3\xA9.jpg"},
      {"say \"cheese\".jpg", "\"say \\\"cheese\\\".jpg\"", "say \"cheese\".jpg"},
      {"a\\nb.jpg", "\"a\\\\nb.jpg\"", "a\\nb.jpg"},
      {"a\nb\tc\r.jpg", "\"a\\nb\\tc\\r.jpg\"", "a\\nb\\tc\\r.jpg"},
      {"\x1B[2J\x7F.jpg", "\"\\x1B[2J\\x7F.jpg\"", "\\x1B[2J\\x7F.jpg"},
      // A C1 control (the one-byte CSI), a byte that starts nothing, and an overlong slash.
      {"\xC2\x9B\xFF\xC0\xAF.jpg", "\"\\xC2\\x9B\\xFF\\xC0\\xAF.jpg\"",
       "\\xC2\\x9B\\xFF\\xC0\\xAF.jpg"},
  };
  for (const Spelling& spelling : spellings) {
    EXPECT_EQ(Quoted(spelling.Name), spelling.Quoted);
    EXPECT_EQ(SafeLine(spelling.Name), spelling.SafeLine);
  }
}

}  // namespace
