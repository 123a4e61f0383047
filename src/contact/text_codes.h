// The small codings of a contact's text that every reader and writer shares: a hex digit's value
// (quoted-printable, a URL's percent-encoding, a mail header's encoded words) and the escaping
// of a vCard text value, which card.h's escaped_text() gives as a string. Header-only: pure
// functions over bytes, for the rooms above contact that link it.
#pragma once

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
