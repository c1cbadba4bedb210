// Converting between UTF-8 and wide characters, and the system's words for its errors.
#include "pairs-deck/windows_text.h"

#include <climits>

namespace {

std::wstring WideIn(UINT CodePage, DWORD Flags, const std::string& Text, bool& Ok) {
  Ok = true;
  if (Text.empty()) return {};
  if (Text.size() > INT_MAX) {
    Ok = false;
    return {};
  }
  const int size = static_cast<int>(Text.size());
  const int length = MultiByteToWideChar(CodePage, Flags, Text.data(), size, nullptr, 0);
  if (length <= 0) {
    Ok = false;
    return {};
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CodePage, Flags, Text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

std::wstring WideText(const std::string& Text) {
  bool ok = false;
  std::wstring wide = WideIn(CP_UTF8, MB_ERR_INVALID_CHARS, Text, ok);
  if (ok) return wide;
  return WideIn(CP_ACP, 0, Text, ok);
}

std::string Utf8Text(const std::wstring& Wide) {
  if (Wide.empty() || Wide.size() > INT_MAX) return {};
  const int size = static_cast<int>(Wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, Wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

std::string SystemReason(DWORD Error) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, Error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring reason = length > 0 && message ? std::wstring(message, length) : std::wstring();
  if (message) LocalFree(message);
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                             reason.back() == L' ' || reason.back() == L'.')) {
    reason.pop_back();
  }
  if (reason.empty()) return "system error " + std::to_string(Error);
  return Utf8Text(reason);
}
