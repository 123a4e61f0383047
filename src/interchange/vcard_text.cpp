// vCard value escaping, folding and quoted-printable decoding (see vcard_text.h).
#include "interchange/vcard_text.h"

#include <algorithm>

#include "contact/card.h"
#include "contact/text_codes.h"
#include "interchange/encoding.h"

namespace nw::interchange {
namespace {

using contact::hex_value;

// The parts of a still escaped value between the `separator`s that are not escaped.
std::vector<std::string_view> split_unescaped(std::string_view value, char separator) {
  std::vector<std::string_view> parts;
  // The parts are views into `value`, so they last only as long as its bytes do, and their escapes
  // are still in place: "a\;b;c" split at ';' gives "a\;b" and "c".
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\') {
      // Steps over the escaped character, so that neither an escaped separator nor the second half
      // of "\\" is looked at again.
      ++i;
    } else if (value[i] == separator) {
      parts.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  // Added even when empty: n separators give n + 1 parts, and an empty value gives one empty part.
  parts.push_back(value.substr(start));
  return parts;
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  contact::append_escaped_text(out, text);
}

std::string escaped(std::string_view text) {
  return contact::escaped_text(text);
}

std::string unescape(std::string_view value) {
  // Most values hold no escape: they are copied whole.
  if (value.find('\\') == std::string_view::npos) return std::string(value);
  return contact::unescaped_text(value);
}

void append_line_breaks_escaped(std::string& out, std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\r' && value[i] != '\n') {
      out += value[i];
      continue;
    }
    out += "\\n";
    // CR LF counts as one break; without this step it would give two.
    if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
  }
}

std::vector<std::string_view> split_components(std::string_view value) {
  return split_unescaped(value, ';');
}

std::string join_components(std::span<const std::string> components) {
  std::string out;
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) out += ';';
    // Split before unescaping, since afterwards a comma inside a value could not be told from one
    // between values.
    const std::vector<std::string_view> values = split_unescaped(components[i], ',');
    for (size_t v = 0; v < values.size(); ++v) {
      if (v > 0) out += ',';
      append_escaped(out, unescape(values[v]));
    }
  }
  return out;
}

void append_folded(std::string& out, std::string_view line, std::string_view line_end,
                   size_t unbroken) {
  constexpr size_t limit = 75;
  // Only the first line may run to `unbroken` bytes.
  size_t room = std::max(limit, unbroken);
  while (line.size() > room) {
    size_t cut = room;
    while (cut > 0 && is_utf8_continuation(line[cut])) --cut;
    if (cut == 0) cut = room;  // not UTF-8 here: any cut is as good as another
    out.append(line.substr(0, cut));
    out.append(line_end);
    out += ' ';
    line.remove_prefix(cut);
    // The leading blank takes one byte: 160 ASCII bytes with `unbroken` 0 fold into 75, 74 and 11.
    room = limit - 1;
  }
  out.append(line);
  out.append(line_end);
}

bool decode_quoted_printable(std::string_view value, std::string& out) {
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '=') {
      out += value[i];
      continue;
    }
    const int high = i + 1 < value.size() ? hex_value(value[i + 1]) : -1;
    const int low = i + 2 < value.size() ? hex_value(value[i + 2]) : -1;
    // `out` keeps what was decoded before the bad sequence.
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

}  // namespace nw::interchange
