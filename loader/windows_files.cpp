// What the Windows files of the loader and of pairs-deck share: names in Windows' wide
// characters and back, and Windows' error codes as errnos and in the system's own words.
#include "loader/windows_files.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cwctype>

// Many codes fold into one errno, so the exact cause is lost here: a file another program holds
// open (ERROR_SHARING_VIOLATION) and one the user may not open both become EACCES.
int ErrnoOf(unsigned long Error) {
  switch (Error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_READY:
    case ERROR_PIPE_BUSY:
      return EBUSY;
    default:
      return EIO;
  }
}

std::wstring WideName(const std::string& Name) {
  for (const UINT codePage : {UINT{CP_UTF8}, UINT{CP_ACP}}) {
    // With this flag, bytes that are not UTF-8 make the call return 0, which sends the loop on to
    // the code page. Without it they would be replaced silently and CP_ACP never tried.
    const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int length =
        MultiByteToWideChar(codePage, flags, Name.data(), int(Name.size()), nullptr, 0);
    // An empty name also gives 0 but is no failure: it falls through and returns an empty string.
    if (length <= 0 && !Name.empty()) continue;
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(codePage, flags, Name.data(), int(Name.size()), wide.data(), length);
    return wide;
  }
  return {};
}

std::string Utf8Text(const std::wstring& Wide) {
  // The system call counts in int, so a longer text gives an empty result rather than a wrapped
  // size.
  if (Wide.empty() || Wide.size() > INT_MAX) return {};
  const int size = static_cast<int>(Wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, Wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

std::string SystemMessage(unsigned long Error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, Error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 && text ? std::wstring(text, length) : std::wstring();
  // FORMAT_MESSAGE_ALLOCATE_BUFFER leaves the buffer to the caller to free, after message has
  // copied it.
  if (text) LocalFree(text);
  // "Denied.\r\n" loses the line feed, the carriage return and then the full stop.
  while (!message.empty() && (message.back() == L'.' || std::iswspace(message.back()))) {
    message.pop_back();
  }
  if (message.empty()) return "system error " + std::to_string(Error);
  return Utf8Text(message);
}
