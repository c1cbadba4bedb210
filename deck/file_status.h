// What the deck's files are judged by, as each system tells it: the one part of reading pictures
// that differs between systems, for the code that opens and rereads them on both; and the words
// both systems' strip writing shares.
#pragma once

#include <cstdint>
#include <string>

#include "deck/deck_files.h"

struct OpenFileStatus {
  FileIdentity Identity;
  std::int64_t Size = 0;
  FileTime Modified;
};

// The status of the file open as Descriptor. Throws std::system_error with the errno when the
// system cannot tell it.
OpenFileStatus StatusOfOpenFile(int Descriptor);

// What an errno the deck's files fail with means, in the words the tool prints on every system.
std::string SystemReason(int Error);

// What a refusal of the folder a strip lands in says first when the strip is written through a
// symbolic link, since that folder is not the one the user named: "it is a symbolic link to
// "<file>", in the folder "<folder>": "; nothing when Written is Output itself.
std::string LinkedFolderNote(const std::string& Output, const std::string& Written);
