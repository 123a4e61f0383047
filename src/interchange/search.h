// Case-insensitive substring search over contact fields.
//
// A field that is valid UTF-8 is compared under Unicode simple case folding ("MÜLLER" finds
// "müller", "ǅ" finds "ǆ", "Σ", "σ" and "ς" find each other); a field that is not valid UTF-8 is
// compared byte by byte with only A-Z folded to a-z. The needle is folded once; a search then
// folds each field into a caller-owned scratch buffer, so scanning many fields allocates only
// while the buffer grows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "contacts/contact.h"

namespace nw::interchange {

// Appends `text` under simple case folding; false (with `out` unspecified) when `text` is not
// valid UTF-8.
bool append_case_folded(std::string& out, std::string_view text);
// Appends `text` with A-Z folded to a-z and every other byte unchanged.
void append_ascii_folded(std::string& out, std::string_view text);

// The folded forms of a needle and a prepared search for the first; it refers to its own text,
// so it is made in place (by make_search_needle) and never copied.
struct SearchNeedle {
  SearchNeedle(std::string unicode, std::string ascii);
  SearchNeedle(const SearchNeedle&) = delete;
  SearchNeedle& operator=(const SearchNeedle&) = delete;

  // True when `folded` (text folded as a valid UTF-8 field is) contains unicode_folded.
  bool found_in(std::string_view folded) const;

  const std::string unicode_folded;  // for fields that are valid UTF-8
  const std::string ascii_folded;    // for other fields
  const std::boyer_moore_horspool_searcher<std::string::const_iterator> unicode_searcher;
};
SearchNeedle make_search_needle(std::string_view needle);

bool contains_ignoring_case(std::string_view text, const SearchNeedle& needle,
                            std::string& scratch);
// For a scan: `joined` holds a contact's fields, each followed by joined_field_separator
// (contacts::read_joined_fields). Tells whether the contact contains the needle when that can be
// settled on the joined bytes (all of them ASCII, and the needle without the separator); nothing
// otherwise, and then contact_contains decides. Lowers A-Z of `joined` in place.
inline constexpr char joined_field_separator = '\0';
std::optional<bool> joined_fields_contain(std::string& joined, const SearchNeedle& needle);
// True when any of the contact's eight fields contains the needle (a match never spans two).
bool contact_contains(const contacts::Contact& contact, const SearchNeedle& needle,
                      std::string& scratch);

}  // namespace nw::interchange
