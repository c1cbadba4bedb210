// Windows' wide characters and words for its errors as pairs-deck's UTF-8 (the loader's
// WideName goes the other way).
#pragma once

#include <windows.h>

#include <string>

// Wide in UTF-8.
std::string Utf8Text(const std::wstring& Wide);

// What the system says the error Error is, in its own words, without the final full stop.
std::string SystemReason(DWORD Error);
