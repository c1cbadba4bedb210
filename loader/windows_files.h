// What the Windows files of the loader and of pairs-deck share: names in Windows' wide
// characters, and Windows' error codes as the errnos the rest of the code speaks.
#pragma once

#include <string>

// The name as Windows' wide characters: UTF-8 when it is that, else the program's code page,
// which is what the command line and the game's own names come in.
std::wstring WideName(const std::string& Name);

// The errno that tells a player what Windows' error code (a DWORD) means; EIO for the rest.
int ErrnoOf(unsigned long Error);
