// How pairs-deck names files in what it prints: always in double quotes, and with whatever a
// terminal would take for a command (escape sequences, new lines, other control characters)
// spelled out, so that a file's name can never clear the screen or forge a line.
#pragma once

#include <stdexcept>
#include <string>

// Whether Character parts the folders of this system's file names: the slash, and on Windows the
// backslash too.
bool PartsFolders(char Character);

// Name in double quotes. Control characters (C0, DEL and C1), bytes that are no UTF-8, the
// double quote and the backslash are written as C escapes: "\n", "\t", "\r", "\"", "\\", and
// "\xHH" for the others. Printable UTF-8 passes unchanged, and so does a backslash that parts
// folders (on Windows), so that a name reads as its owner spells it.
std::string Quoted(const std::string& Name);

// Name as it is when it has nothing to escape, else Quoted: for the lines whose format shows
// names bare ("FILE: 20 pictures ...", the progress line).
std::string ShownName(const std::string& Name);

// Text with its control characters and bytes that are no UTF-8 escaped as Quoted escapes them,
// quotes and backslashes left as they are: for a line that holds names others wrote unquoted,
// such as the game's loader's texts.
std::string SafeLine(const std::string& Text);

// A refused picture: its text is "Cannot read image "<file>": <reason>", and it names the file and
// the reason apart.
struct PictureRefusal : std::runtime_error {
  PictureRefusal(const std::string& FileName, const std::string& Reason);
  std::string FileName;
  std::string Reason;
};

// Throws the PictureRefusal of FileName for Reason.
[[noreturn]] void RefuseToRead(const std::string& FileName, const std::string& Reason);

// Throws std::runtime_error "Cannot write "<file>": <reason>", the text of a refused or failed
// strip.
[[noreturn]] void RefuseToWrite(const std::string& FileName, const std::string& Reason);
