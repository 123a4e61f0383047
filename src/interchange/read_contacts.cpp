/*
 * Cleans text values and splits a whole name into a contact's first and last name. set_split_name
 * passes its input through field_text before it looks for blanks; line_trimmed stands apart and
 * only narrows the caller's view, so its result lives no longer than the caller's bytes.
 */
#include "interchange/read_contacts.h"

#include <algorithm>

#include "interchange/encoding.h"

namespace nw::interchange {

std::string_view line_trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string field_text(std::string_view value) {
  std::string text = to_utf8(value);
  for (char& c : text) {
    // A CR and an LF each become a blank of their own, so CR LF leaves two.
    if (c == '\n' || c == '\r') c = ' ';
  }
  remove_controls(text);
  return text;
}

void set_split_name(contacts::Contact& contact, std::string_view whole) {
  // The controls go first, so that a blank next to one is trimmed like any other; a tab is a
  // blank between words as well.
  std::string text = field_text(whole);
  std::replace(text.begin(), text.end(), '\t', ' ');
  std::string_view name = text;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  const size_t blank = name.rfind(' ');
  if (blank == std::string_view::npos) {
    // Empty input also ends here and sets an empty first name; the last name keeps what it held.
    contact[contacts::Field::first_name] = std::string(name);
    return;
  }
  // Several blanks may stand before the last word: "Ann  Ray" is cut at its second blank, and "Ann
  // " loses the other here.
  std::string_view first = name.substr(0, blank);
  while (!first.empty() && first.back() == ' ') first.remove_suffix(1);
  contact[contacts::Field::first_name] = std::string(first);
  contact[contacts::Field::last_name] = std::string(name.substr(blank + 1));
}

}  // namespace nw::interchange
