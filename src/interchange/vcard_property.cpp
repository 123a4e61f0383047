// Looking up and writing vCard properties (see vcard_property.h).
#include "interchange/vcard_property.h"

#include <algorithm>

#include "interchange/vcard_text.h"

namespace nw::interchange {
namespace {

// Only A-Z change, so the bytes of a multi-byte UTF-8 character pass through untouched: "É" and
// "é" stay different.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void append_param_value(std::string& line, std::string_view value) {
  // These are the characters at which parse_param_values ends an unquoted value; without quotes
  // "a,b" would read back as two values.
  const bool quoted = value.find_first_of(":;,") != std::string_view::npos;
  if (quoted) line += '"';
  for (const char c : value) {
    if (c == '"') {
      line += "^'";
    } else {
      line += c;
    }
  }
  if (quoted) line += '"';
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // The size test has to come first: std::equal takes no end for `b` and would read past a shorter
  // one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

const VcardParam* find_param(const VcardProperty& property, std::string_view name) {
  for (const VcardParam& param : property.params) {
    // The first parameter of that name wins. The pointer goes into property.params and dangles
    // once that vector is changed.
    if (param.name == name) return &param;
  }
  return nullptr;
}

bool has_param_value(const std::vector<VcardParam>& params, std::string_view name,
                     std::string_view value) {
  for (const VcardParam& param : params) {
    // A name may occur more than once: "TEL;HOME;VOICE" is read as two TYPE parameters, and
    // "VOICE" is found only in the second.
    if (param.name != name) continue;
    for (const std::string& v : param.values) {
      if (equal_ignoring_case(v, value)) return true;
    }
  }
  return false;
}

bool has_type(const VcardProperty& property, std::string_view type) {
  return has_param_value(property.params, "TYPE", type);
}

void append_property(std::string& out, const VcardProperty& property, const LineLayout& layout) {
  std::string line;
  if (!property.group.empty()) {
    line += property.group;
    line += '.';
  }
  line += property.name;
  for (const VcardParam& param : property.params) {
    line += ';';
    line += param.name;
    line += '=';
    for (size_t i = 0; i < param.values.size(); ++i) {
      if (i > 0) line += ',';
      append_param_value(line, param.values[i]);
    }
  }
  line += ':';
  // The name, the parameters and the colon stay on the first physical line: a reader of a
  // vCard 2.1 base64 value takes a following line without a colon for more of that value.
  const size_t head = line.size();
  // Must run before the folding, whose own line ends would otherwise be escaped too.
  append_line_breaks_escaped(line, property.value);
  if (layout.fold) {
    append_folded(out, line, layout.line_end, head);
  } else {
    out += line;
    out += layout.line_end;
  }
}

}  // namespace nw::interchange
