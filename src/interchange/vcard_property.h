// A vCard property as read from a content line, and writing one back.
//
// The reader keeps every property of a card so that a later writer can carry the ones the
// address book does not store. A property's value is always UTF-8 and still escaped as in
// vCard 3.0 and 4.0: quoted-printable and CHARSET= of vCard 2.1 are decoded when reading and
// their parameters dropped, so a kept property can be written into a 3.0 or 4.0 card unchanged.
// The one thing such a value may hold that an escaped one cannot is a raw line break that
// quoted-printable decoded; the writer escapes it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nw::interchange {

struct VcardParam {
  std::string name;                 // upper case; a 2.1 parameter without a name is TYPE
  std::vector<std::string> values;  // as written, without quotes, split at ','
};

struct VcardProperty {
  std::string group;  // "item1" of "item1.EMAIL", else empty
  std::string name;   // upper case
  std::vector<VcardParam> params;
  std::string value;  // UTF-8, unfolded, still escaped (see above)
  size_t line = 0;    // physical line where the property starts, 1-based
  size_t begin = 0;   // its bytes in the input: its physical lines with their line ends
  size_t end = 0;
};

// The parameter's values, or null when the property has no parameter of that (upper-case) name.
const VcardParam* find_param(const VcardProperty& property, std::string_view name);
// True when some value of the parameters named `name` equals `value`, ignoring case.
bool has_param_value(const std::vector<VcardParam>& params, std::string_view name,
                     std::string_view value);
// True when some TYPE value equals `type`, ignoring case.
bool has_type(const VcardProperty& property, std::string_view type);

// How content lines are laid out: their line end, and whether a long line is folded (a vCard
// 2.1 reader keeps the blank a fold begins with, so lines written into a 2.1 card are not).
struct LineLayout {
  std::string_view line_end = "\r\n";
  bool fold = true;
};

// Appends the property as one content line that reads back as the same property: group, name,
// parameters, ':' and the value. A parameter value is quoted when it holds ':', ';' or ',', and
// a '"' in it, which no parameter value can hold, is written "^'" (the caret escape of
// RFC 6868). The value is written as it is but for its raw line breaks, written "\n".
void append_property(std::string& out, const VcardProperty& property,
                     const LineLayout& layout = {});

bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace nw::interchange
