// The Unicode simple case folding table (generated into case_fold_table.cpp).
#pragma once

#include <span>

namespace nw::contact {

struct CaseFoldPair {
  char32_t from;
  char32_t to;
};

// Sorted by `from`; every code point not listed folds to itself.
extern const std::span<const CaseFoldPair> case_fold_pairs;

}  // namespace nw::contact
