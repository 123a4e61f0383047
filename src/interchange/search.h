// Case-insensitive substring search over contact fields.
//
// A field that is valid UTF-8 is compared under Unicode simple case folding ("MÜLLER" finds
// "müller", "ǅ" finds "ǆ", "Σ", "σ" and "ς" find each other); a field that is not valid UTF-8 is
// compared byte by byte with only A-Z folded to a-z. The needle is folded once; a search then
// folds each field into a caller-owned scratch buffer, so scanning many fields allocates only
// while the buffer grows.
#pragma once

#include <string>
#include <string_view>

#include "contacts/contact.h"

namespace nw::interchange {

// Appends `text` under simple case folding; false (with `out` unspecified) when `text` is not
// valid UTF-8.
bool append_case_folded(std::string& out, std::string_view text);
// Appends `text` with A-Z folded to a-z and every other byte unchanged.
void append_ascii_folded(std::string& out, std::string_view text);

struct SearchNeedle {
  std::string unicode_folded;  // for fields that are valid UTF-8
  std::string ascii_folded;    // for other fields
};
SearchNeedle make_search_needle(std::string_view needle);

bool contains_ignoring_case(std::string_view text, const SearchNeedle& needle,
                            std::string& scratch);
// True when any of the contact's eight fields contains the needle.
bool contact_contains(const contacts::Contact& contact, const SearchNeedle& needle,
                      std::string& scratch);

}  // namespace nw::interchange
