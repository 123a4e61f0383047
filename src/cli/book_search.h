// The search of the book behind `namewell list`, `search` and `query` (and the
// benchmark's search row): one pass over the selected book's contacts in key order that hands
// on, or keeps, the ones holding a text.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "contact/contact.h"
#include "interchange/search.h"

namespace nw::cli {

// The contacts of the selected book that match the needle (every contact without one), in
// key order, matched by their fields and their details (every phone and e-mail, organisation,
// title, role, nickname, note, categories, addresses, URLs, messaging handles, related people);
// records that are not contacts or cannot be read are left out, as in every scan
// (contacts::reads_were_sound tells afterwards whether all reads were sound).
std::vector<contacts::Contact> contacts_containing(const interchange::SearchNeedle* needle);
// The same contacts, each with its key (0 for a record whose key is not an integer), handed to
// `visit` one at a time as the scan reads them, so the scan holds one contact whatever the
// book's size. The contact is valid during the call
// only; when visit returns false the scan stops there.
using ContactVisit = std::function<bool(const contacts::Contact& contact, int64_t key)>;
void visit_contacts_containing(const interchange::SearchNeedle* needle, const ContactVisit& visit);

}  // namespace nw::cli
