// The small codings of a contact's text that every reader and writer shares: a hex digit's value
// (quoted-printable, a URL's percent-encoding, a mail header's encoded words), the lower-case
// hexadecimal form the sync state keeps its hashes in, and the escaping of a vCard text value,
// which card.h's escaped_text() gives as a string. Header-only: pure functions over bytes, for
// the rooms above contact that link it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nw::contact {

// The value of a hex digit in either case, or -1 for any other byte.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Appends the lowest `digits` hexadecimal digits of `value` (at most 16), lower case, the most
// significant first.
inline void append_lower_hex(std::string& out, uint64_t value, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  for (int k = digits - 1; k >= 0; --k) out += hex[(value >> (4 * k)) & 15];
}

// The value of a text of lower-case hexadecimal digits (at most 16), as append_lower_hex writes
// them; nothing when any byte is another (an upper-case digit among them).
inline std::optional<uint64_t> lower_hex_value(std::string_view text) {
  uint64_t value = 0;
  for (const char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return value;
}

// Appends `text` as a vCard text value: '\' ',' ';' as "\\" "\," "\;", and each line break
// (CR LF, LF or a lone CR) as "\n". The bytes between the ones escaped go in whole pieces.
inline void append_escaped_text(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t special = i;
    while (special < text.size() && text[special] != '\\' && text[special] != ',' &&
           text[special] != ';' && text[special] != '\n' && text[special] != '\r') {
      ++special;
    }
    out.append(text.substr(i, special - i));
    i = special;
    if (i == text.size()) break;
    const char c = text[i++];
    if (c == '\n' || c == '\r') {
      out += "\\n";
      if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
    } else {
      out += '\\';
      out += c;
    }
  }
}

}  // namespace nw::contact
