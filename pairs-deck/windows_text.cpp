// Wide characters as UTF-8, and the system's words for its errors.
#include "pairs-deck/windows_text.h"

#include <climits>

std::string Utf8Text(const std::wstring& Wide) {
  // The conversion takes an int length and fails on zero, so empty and oversized text both give an
  // empty string.
  if (Wide.empty() || Wide.size() > INT_MAX) return {};
  const int size = static_cast<int>(Wide.size());
  // Measures only; with the size given no terminator is counted, so a lone L'é' gives 2 bytes.
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, Wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

std::string SystemReason(DWORD Error) {
  wchar_t* message = nullptr;
  // The system allocates the buffer and stores its address in message, hence the cast and the
  // LocalFree.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, Error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring reason = length > 0 && message ? std::wstring(message, length) : std::wstring();
  if (message) LocalFree(message);
  // A message ending in a full stop, CR and LF loses all three, from the back.
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                             reason.back() == L' ' || reason.back() == L'.')) {
    reason.pop_back();
  }
  if (reason.empty()) return "system error " + std::to_string(Error);
  return Utf8Text(reason);
}
