// A Windows command line made from words, as the C runtime and CommandLineToArgvW read it back.
#pragma once

#include <string>
#include <vector>

// Word as one argument of a command line: unchanged when it holds no blank and no double quote,
// else in double quotes, with each double quote inside, and the backslashes before it or before
// the closing quote, escaped by a backslash each.
std::string QuotedArgument(const std::string& Word);

// The words, each quoted so, separated by spaces.
std::string CommandLine(const std::vector<std::string>& Words);
