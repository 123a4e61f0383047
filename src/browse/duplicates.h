// The contacts that may be the same person: those that share a name, an e-mail address or a
// phone number with another. Names and addresses are compared as the search folds them (case
// and accents ignored, "Müller" is "muller"), phone numbers by their digits alone (at least
// min_phone_digits of them), so "+1 555-0100" and "1 (555) 0100" are one number.
//
// duplicate_groups() joins contacts that share any of these into groups (a shares a name with b,
// b an e-mail with c: one group of three) and gives the groups of two or more, each in the order
// of `among`, the groups in the order of their first members. Linear in the contacts' size, apart
// from sorting the shared texts.
#pragma once

#include <cstddef>
#include <vector>

#include "browse/book_seam.h"

namespace nw::browse {

inline constexpr size_t min_phone_digits = 4;

std::vector<std::vector<size_t>> duplicate_groups(const std::vector<Entry>& entries,
                                                  const std::vector<size_t>& among);

}  // namespace nw::browse
