// The pairs-deck command line: "make" and "check", their help and usage, and exit statuses.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

enum DeckExitStatus {
  DeckDone = 0,      // the strip was made, or checked and found playable
  DeckFailed = 1,    // refused or failed: the reason went to the error stream
  DeckBadUsage = 2,  // the command line made no sense: the usage went to the error stream
};

// Runs pairs-deck with Args (the words after the program's name). Results go to Out; errors,
// each one line ending in a full stop, warnings, notices and usage go to Err, and, when
// ErrIsTerminal, the progress line that is rewritten in place and wiped at the end. HeadersRead,
// when given, is called as MakeReport's is: once make has read every picture's header, before
// it decodes any pixel.
int RunDeckTool(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
                bool ErrIsTerminal = false, const std::function<void()>& HeadersRead = {});
