// The base letters the search compares by (generated into base_letter_table.cpp): for each code
// point it changes, what it becomes after case folding.
#pragma once

#include <array>
#include <span>

namespace nw::contact {

struct BaseLetters {
  char32_t from;
  // What `from` becomes: up to two code points, 0 marking the end ({0, 0}: nothing at all).
  std::array<char32_t, 2> to;
};

// Sorted by `from`; every code point not listed stays itself.
extern const std::span<const BaseLetters> base_letter_table;

}  // namespace nw::contact
