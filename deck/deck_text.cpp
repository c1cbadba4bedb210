// File names made safe to print, and the texts of refused files.
#include "deck/deck_text.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace {

std::string HexEscape(unsigned char Byte) {
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02X", Byte);
  return text;
}

// Bytes of the UTF-8 sequence that starts with Lead, or 0 when Lead starts none.
int SequenceLength(unsigned char Lead) {
  if (Lead >= 0xC2 && Lead <= 0xDF) return 2;
  if (Lead >= 0xE0 && Lead <= 0xEF) return 3;
  if (Lead >= 0xF0 && Lead <= 0xF4) return 4;
  return 0;
}

// The code point of the well-formed UTF-8 sequence of Length bytes at Name[At], or -1.
long CodePointAt(const std::string& Name, std::size_t At, int Length) {
  if (Length == 0 || At + static_cast<std::size_t>(Length) > Name.size()) return -1;
  long point = static_cast<unsigned char>(Name[At]) & (0x7F >> Length);
  for (int k = 1; k < Length; ++k) {
    const auto next = static_cast<unsigned char>(Name[At + k]);
    if ((next & 0xC0) != 0x80) return -1;
    point = point << 6 | (next & 0x3F);
  }
  const long shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < shortest[Length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    return -1;
  }
  return point;
}

std::string EscapedAscii(unsigned char Byte, bool Quotes) {
  const bool separator = Byte == '\\' && PartsFolders('\\');
  if (separator || (!Quotes && (Byte == '"' || Byte == '\\'))) {
    return std::string(1, static_cast<char>(Byte));
  }
  switch (Byte) {
    case '\n':
      return "\\n";
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    default:
      break;
  }
  if (Byte < 0x20 || Byte == 0x7F) return HexEscape(Byte);
  return std::string(1, static_cast<char>(Byte));
}

// Text with control characters and bytes that are no UTF-8 written as escapes, and with the
// double quote and backslash too when Quotes.
std::string Escaped(const std::string& Text, bool Quotes) {
  std::string escaped;
  for (std::size_t at = 0; at < Text.size();) {
    const auto lead = static_cast<unsigned char>(Text[at]);
    if (lead < 0x80) {
      escaped += EscapedAscii(lead, Quotes);
      ++at;
      continue;
    }
    const int length = SequenceLength(lead);
    const long point = CodePointAt(Text, at, length);
    if (point < 0 || point < 0xA0) {  // no UTF-8, or a C1 control such as the one-byte CSI
      const std::size_t bytes = point < 0 ? 1 : static_cast<std::size_t>(length);
      for (std::size_t k = 0; k < bytes; ++k) {
        escaped += HexEscape(static_cast<unsigned char>(Text[at + k]));
      }
      at += bytes;
      continue;
    }
    escaped.append(Text, at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
  }
  return escaped;
}

}  // namespace

std::string Quoted(const std::string& Name) {
  return "\"" + Escaped(Name, true) + "\"";
}

std::string ShownName(const std::string& Name) {
  return Escaped(Name, false) == Name ? Name : Quoted(Name);
}

std::string SafeLine(const std::string& Text) {
  return Escaped(Text, false);
}

PictureRefusal::PictureRefusal(const std::string& FileName, const std::string& Reason)
    : std::runtime_error("Cannot read image " + Quoted(FileName) + ": " + Reason),
      FileName(FileName),
      Reason(Reason) {}

void RefuseToRead(const std::string& FileName, const std::string& Reason) {
  throw PictureRefusal(FileName, Reason);
}

void RefuseToWrite(const std::string& FileName, const std::string& Reason) {
  throw std::runtime_error("Cannot write " + Quoted(FileName) + ": " + Reason);
}
