// Names and texts between pairs-deck's UTF-8 and Windows' wide characters.
#pragma once

#include <windows.h>

#include <string>

// Text, UTF-8, in wide characters; a byte that is no UTF-8 is read in the program's code page, as
// the names of older programs come.
std::wstring WideText(const std::string& Text);

// Wide in UTF-8.
std::string Utf8Text(const std::wstring& Wide);

// What the system says the error Error is, in its own words, without the final full stop.
std::string SystemReason(DWORD Error);
