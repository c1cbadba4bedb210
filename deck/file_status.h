// What the deck's files are judged by, as each system tells it: the one part of reading pictures
// that differs between systems, for the code that opens and rereads them on both.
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
