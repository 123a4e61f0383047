// The search of the book behind `namewell list`, `search` and `query` (and the benchmark's
// search row): one pass over the selected book's contacts in key order that keeps the ones
// holding a text.
#pragma once

#include <cstdint>
#include <vector>

#include "contacts/contact.h"
#include "interchange/search.h"

namespace nw::cli {

// The contacts of the selected book that contain the needle (every contact without one), in
// key order; records that are not contacts or cannot be read are left out, as in every scan
// (contacts::reads_were_sound tells afterwards whether all reads were sound). With keys, the key
// of each contact found is appended to *keys (0 for a record whose key is not an integer).
std::vector<contacts::Contact> contacts_containing(const interchange::SearchNeedle* needle,
                                                   std::vector<int64_t>* keys = nullptr);

}  // namespace nw::cli
