// Looking up and writing vCard properties (see vcard_property.h).
#include "interchange/vcard_property.h"

#include <algorithm>

#include "interchange/vcard_text.h"

namespace nw::interchange {
namespace {

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void append_param_value(std::string& line, std::string_view value) {
  if (value.find_first_of(":;,") == std::string_view::npos) {
    line.append(value);
  } else {
    line += '"';
    line.append(value);
    line += '"';
  }
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

const VcardParam* find_param(const VcardProperty& property, std::string_view name) {
  for (const VcardParam& param : property.params) {
    if (param.name == name) return &param;
  }
  return nullptr;
}

bool has_type(const VcardProperty& property, std::string_view type) {
  for (const VcardParam& param : property.params) {
    if (param.name != "TYPE") continue;
    for (const std::string& value : param.values) {
      if (equal_ignoring_case(value, type)) return true;
    }
  }
  return false;
}

void append_property(std::string& out, const VcardProperty& property, std::string_view line_end) {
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
  line += property.value;
  append_folded(out, line, line_end);
}

}  // namespace nw::interchange
