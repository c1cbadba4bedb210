// What the Windows files of the loader, the deck library and pairs-deck share: names in Windows'
// wide characters and back, and Windows' error codes as the errnos the rest of the code speaks
// and in the system's own words.
#pragma once

#include <string>

// The name as Windows' wide characters: UTF-8 when it is that, else the program's code page,
// which is what the command line and the game's own names come in.
std::wstring WideName(const std::string& Name);

// The errno that tells a player what Windows' error code (a DWORD) means; EIO for the rest.
int ErrnoOf(unsigned long Error);

// Wide in UTF-8, the names and texts the rest of the code speaks.
std::string Utf8Text(const std::wstring& Wide);

// What the system says Windows' error code Error is, in its own words, without the full stop
// and line end it puts after them.
std::string SystemMessage(unsigned long Error);
