/*
 * Turns a contact's stored details into editable lines of text and builds the stored list again
 * from the edited lines. detail_lines() records in each line made from a detail its index and
 * starting text; lines_changed() compares against that text, and card_details() uses the index to
 * find the detail to change or drop. The details given to card_details() must therefore be in the
 * order detail_lines() saw. Details without a line, and values whose text was not touched, come
 * through as stored.
 */
#include "browse/card_form.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "contact/readable.h"

namespace nw::browse {

namespace {

using contact::Param;
using contact::Property;

// Kinds that may have several lines and whose lines carry types; the order here is their order in
// the form.
constexpr std::array<std::string_view, 3> list_names = {"EMAIL", "TEL", "ADR"};
// Kinds given one line, blank when the contact has no such detail. A second detail of the same
// kind gets no line and is kept as stored.
constexpr std::array<std::string_view, 8> single_names = {
    "ORG", "TITLE", "NICKNAME", "BDAY", "ANNIVERSARY", "NOTE", "URL", "CATEGORIES"};

// The address parts the form shows: street, city, state, zip code, country (the post office
// box and the extended address are kept as they are).
constexpr size_t first_address_part = 2;
constexpr size_t address_parts = 7;

// Returns a view into the argument, so it must not outlive that text; pieces_of() copies it into a
// string.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The text split at each `separator`, each piece trimmed.
std::vector<std::string> pieces_of(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    // At the last piece `end` is npos and the oversized length is cut to what remains. Empty
    // pieces are kept because address parts go by position: "a;;b" gives three pieces, and empty
    // text gives one empty piece.
    pieces.emplace_back(trimmed(text.substr(start, end - start)));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::string joined(const std::vector<std::string>& pieces, std::string_view between) {
  std::string text;
  for (size_t k = 0; k < pieces.size(); ++k)
    text += (k > 0 ? std::string(between) : "") + pieces[k];
  return text;
}

// The value as the form edits it.
std::string text_of(const Property& property) {
  if (property.name == "ADR") {
    std::vector<std::string> parts = contact::components_of(property.value);
    // A value with fewer parts is padded with empty ones, so the iterator below cannot pass the
    // end. Parts "", "", "12 Elm St", "Oslo", "", "0150", "" show as "12 Elm St; Oslo; ; 0150":
    // trailing blanks go, inner ones hold their place.
    parts.resize(address_parts);
    std::vector<std::string> shown(parts.begin() + first_address_part, parts.end());
    while (!shown.empty() && shown.back().empty()) shown.pop_back();
    return joined(shown, "; ");
  }
  if (property.name == "ORG") {
    std::vector<std::string> parts = contact::components_of(property.value);
    while (!parts.empty() && parts.back().empty()) parts.pop_back();
    return joined(parts, "; ");
  }
  if (property.name == "NICKNAME" || property.name == "CATEGORIES") {
    // A list: its values split at each ',' not escaped.
    std::vector<std::string> values;
    std::string value;
    for (size_t i = 0; i < property.value.size(); ++i) {
      const char c = property.value[i];
      if (c == ',') {
        values.push_back(contact::unescaped_text(value));
        value.clear();
      } else {
        value += c;
        // A backslash takes the next character with it, so an escaped comma does not split:
        // `a\,b,c` is the two values `a\,b` and `c`. Unescaping waits until after the split for
        // the same reason.
        if (c == '\\' && i + 1 < property.value.size()) value += property.value[++i];
      }
    }
    values.push_back(contact::unescaped_text(value));
    return joined(values, ", ");
  }
  return contact::unescaped_text(property.value);
}

// The stored value for the form's text; `before` gives the parts the form does not show.
std::string value_of(const std::string& name, const std::string& text, const std::string& before) {
  if (name == "ADR") {
    // Starting from the stored parts carries the first two over unchanged; shown parts the text no
    // longer reaches become empty.
    std::vector<std::string> parts = contact::components_of(before);
    parts.resize(address_parts);
    const std::vector<std::string> given = pieces_of(text, ';');
    for (size_t k = first_address_part; k < address_parts; ++k) {
      const size_t at = k - first_address_part;
      parts[k] = at < given.size() ? given[at] : "";
    }
    return contact::value_of_components(parts);
  }
  if (name == "ORG") return contact::value_of_components(pieces_of(text, ';'));
  if (name == "NICKNAME" || name == "CATEGORIES") {
    std::vector<std::string> values;
    for (const std::string& piece : pieces_of(text, ',')) {
      // Blank pieces are dropped, since position means nothing in these lists: "Al, , Bo" becomes
      // "Al,Bo".
      if (!piece.empty()) values.push_back(contact::escaped_text(piece));
    }
    return joined(values, ",");
  }
  return contact::escaped_text(text);
}

std::string types_text(const Property& property) {
  std::string text = contact::readable_types(property);
  if (text.empty()) return text;
  text = text.substr(1, text.size() - 2);  // without the parentheses
  // The preference is kept apart: it is no type a person types.
  for (std::string_view word : {", preferred", "preferred"}) {
    if (text.ends_with(word)) text.resize(text.size() - word.size());
  }
  return text;
}

// The types the text names, as TYPE takes them; "pref" kept when the detail had it.
void set_types(Property& property, const std::string& text) {
  // Read before the erase below, which removes the TYPE that may hold it. The form hides the
  // preference, so it has to be put back here; a typed "pref" is ignored and cannot set it.
  const bool preferred_type = contact::has_type(property, "pref");
  std::erase_if(property.params, [](const Param& param) { return param.name == "TYPE"; });
  Param types{"TYPE", {}};
  for (const std::string& piece : pieces_of(text, ',')) {
    for (const std::string& word : pieces_of(piece, ' ')) {
      if (!word.empty() && !contact::equal_ignoring_case(word, "pref")) {
        types.values.push_back(word);
      }
    }
  }
  if (preferred_type) types.values.emplace_back("pref");
  if (!types.values.empty()) property.params.insert(property.params.begin(), std::move(types));
}

// A preferred line starts with no value text, so it counts as filled by its flag. Without that,
// card_details() would take it for an emptied line and delete the detail.
bool has_text(const DetailLine& line) {
  return !line.value.text.empty() || line.preferred;
}

bool line_changed(const DetailLine& line) {
  return line.value.text != line.value_before || line.types.text != line.types_before;
}

}  // namespace

bool is_list_detail(const std::string& name) {
  return std::find(list_names.begin(), list_names.end(), name) != list_names.end();
}

std::string line_label(const DetailLine& line) {
  return contact::readable_label(Property{{}, line.name, {}, {}});
}

DetailLine new_line(const std::string& name) {
  DetailLine line;
  line.name = name;
  return line;
}

std::vector<DetailLine> detail_lines(const std::vector<Property>& details) {
  std::vector<DetailLine> lines;
  const auto add = [&lines, &details](size_t at, bool preferred) {
    DetailLine line = new_line(details[at].name);
    line.from = at;
    line.preferred = preferred;
    // The preferred detail's value is left out of its line, which offers its types; card_details()
    // likewise never writes a value from such a line.
    line.value_before = preferred ? "" : text_of(details[at]);
    line.value = terminal::field_with(line.value_before);
    if (is_list_detail(line.name)) {
      line.types_before = types_text(details[at]);
      line.types = terminal::field_with(line.types_before);
    }
    lines.push_back(std::move(line));
  };
  for (std::string_view name : list_names) {
    const std::optional<size_t> first = contact::preferred(details, name);
    if (first) add(*first, true);
    for (size_t k = 0; k < details.size(); ++k) {
      // When there is no preferred detail `first` is empty and compares unequal to any index, so
      // none is skipped.
      if (details[k].name == name && k != first) add(k, false);
    }
  }
  for (std::string_view name : single_names) {
    const auto at = std::find_if(details.begin(), details.end(), [name](const Property& property) {
      return property.name == name;
    });
    if (at != details.end()) {
      add(static_cast<size_t>(at - details.begin()), false);
    } else {
      lines.push_back(new_line(std::string(name)));
    }
  }
  return lines;
}

bool lines_changed(const std::vector<DetailLine>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const DetailLine& line) {
    // A new line counts once it has value text; types alone do not, matching what card_details()
    // adds.
    return line.from ? line.removed || line_changed(line) : !line.removed && has_text(line);
  });
}

std::vector<Property> card_details(const std::vector<Property>& details,
                                   const std::vector<DetailLine>& lines) {
  // Removed details become empty slots instead of being erased, so the indexes held by later lines
  // stay right.
  std::vector<std::optional<Property>> kept(details.begin(), details.end());
  for (const DetailLine& line : lines) {
    if (!line.from || *line.from >= kept.size() || !kept[*line.from]) continue;
    Property& property = *kept[*line.from];
    if (line.removed || !has_text(line)) {
      kept[*line.from].reset();
      continue;
    }
    // Rewriting just the edited values keeps the stored escaping and spacing of the others.
    if (!line.preferred && line.value.text != line.value_before) {
      property.value = value_of(line.name, line.value.text, property.value);
    }
    if (line.types.text != line.types_before) set_types(property, line.types.text);
  }
  // New lines go after the last detail of their kind (at the end when there is none).
  std::vector<std::vector<Property>> after(details.size() + 1);
  for (const DetailLine& line : lines) {
    if (line.from || line.removed || !has_text(line)) continue;
    Property property{{}, line.name, {}, value_of(line.name, line.value.text, "")};
    if (!line.types.text.empty()) set_types(property, line.types.text);
    size_t place = details.size();
    // Searches the original details, so a removed detail still marks the place for its
    // replacement.
    for (size_t k = details.size(); k-- > 0;) {
      if (details[k].name == line.name) {
        place = k;
        break;
      }
    }
    after[place].push_back(std::move(property));
  }
  std::vector<Property> made;
  // Runs one past the last detail to reach the end slot, where there is no kept detail to read.
  for (size_t k = 0; k <= details.size(); ++k) {
    if (k < details.size() && kept[k]) made.push_back(std::move(*kept[k]));
    for (Property& property : after[k]) made.push_back(std::move(property));
  }
  return made;
}

}  // namespace nw::browse
