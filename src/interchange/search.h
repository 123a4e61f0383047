// The search over contacts behind `search`, `query` and the browser: a query of words, each found
// in some field, ignoring case and accents.
//
// The rules:
// - The query is split into words at white space (blanks, tabs, line ends and the other space
//   separators such as U+00A0). A contact matches when every word is found in one of its eight
//   fields, in any order and any fields; a word never spans two fields. No word at all matches
//   every contact.
// - Text is compared folded (contact/search_folding.h): case folded, accent marks dropped, a
//   few letters written as their base letters, so "MÜLLER" finds "müller", "jose" finds "José"
//   and "muller" finds "Müller", but "mueller" does not. A field or query that is not valid
//   UTF-8 is read as Windows-1252, as every export reads it, and then folded the same way.
// - A word of digits and "+ - ( ) ." with at least one digit, or several such words in a row
//   ("555 0100"), also matches a contact whose phone number holds those digits in that order,
//   whatever stands between them: "5550100" finds "+1 555-0100".
//
// Guarantees: the query is folded once; a contact is folded into a caller-owned scratch buffer,
// so a scan allocates only while that buffer grows (and for a field that is not UTF-8, decoded
// first); a contact whose fields are all ASCII is lowered in place and searched as it is.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contact/contact.h"

namespace nw::interchange {

// A run of query words that reads as a phone number: words [first_word, end_word) and their
// digits.
struct PhoneRun {
  size_t first_word;
  size_t end_word;
  std::string digits;
};

// The prepared query: its folded words and its phone runs.
struct SearchNeedle {
  std::vector<std::string> words;  // folded, none empty, in the order typed
  std::vector<PhoneRun> phone_runs;
};
SearchNeedle make_search_needle(std::string_view query);

// For a scan: `joined` holds a contact's fields, each followed by joined_field_separator
// (contacts::read_joined_fields). Tells whether the contact matches when that can be settled on
// the joined bytes (every field told apart by the separators, and no query word holding it);
// nothing otherwise, and then contact_contains decides. Lowers A-Z of `joined` in place; folds
// into `scratch` when a field is not ASCII.
inline constexpr char joined_field_separator = '\0';
std::optional<bool> joined_fields_contain(std::string& joined, const SearchNeedle& needle,
                                          std::string& scratch);
// True when `text` holds `word` (not empty), byte for byte: the search's own find of a word.
bool text_holds(std::string_view text, std::string_view word);
// True when the contact matches the query.
bool contact_contains(const contacts::Contact& contact, const SearchNeedle& needle,
                      std::string& scratch);

}  // namespace nw::interchange
