// Quoting the words of a Windows command line.
#include "pairs-deck/command_line.h"

std::string QuotedArgument(const std::string& Word) {
  if (!Word.empty() && Word.find_first_of(" \t\n\v\"") == std::string::npos) return Word;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char character : Word) {
    if (character == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are plain characters except before a double quote, where each pair stands for
    // one backslash and an odd one for the quote itself.
    quoted.append(character == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    quoted += character;
    backslashes = 0;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + '"';
}

std::string CommandLine(const std::vector<std::string>& Words) {
  std::string line;
  for (const std::string& word : Words) line += (line.empty() ? "" : " ") + QuotedArgument(word);
  return line;
}
