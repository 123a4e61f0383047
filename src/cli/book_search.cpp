// The book's search (see book_search.h). Most contacts do not match, and their fields read
// joined in one copy say so without reading them apart: only contacts that match are read, and
// only those whose joined bytes cannot settle it are searched field by field.
#include "cli/book_search.h"

#include <cstdint>
#include <optional>
#include <string>

#include "contacts/book.h"

namespace nw::cli {

namespace {

// Whether record i contains the needle, when its fields read joined settle it; nothing when the
// record is not in the plain form or its bytes are not all ASCII.
std::optional<bool> joined_fields_settle(int64_t record_number,
                                         const interchange::SearchNeedle& needle,
                                         std::string& scratch) {
  scratch.clear();
  if (!contacts::read_joined_fields(record_number, interchange::joined_field_separator, &scratch)) {
    return std::nullopt;
  }
  return interchange::joined_fields_contain(scratch, needle);
}

}  // namespace

std::vector<contacts::Contact> contacts_containing(const interchange::SearchNeedle* needle,
                                                   std::vector<int64_t>* keys) {
  std::vector<contacts::Contact> found;
  std::string scratch;
  contacts::Contact contact;
  const int64_t count = contacts::record_count();
  for (int64_t i = 1; i <= count; ++i) {
    const std::optional<bool> settled =
        needle ? joined_fields_settle(i, *needle, scratch) : std::optional<bool>(true);
    if (settled == false) continue;
    if (!contacts::read_contact(i, &contact)) continue;
    if (settled == true || interchange::contact_contains(contact, *needle, scratch)) {
      found.push_back(contact);
      if (keys != nullptr) keys->push_back(contacts::record_key(i).value_or(0));
    }
  }
  return found;
}

}  // namespace nw::cli
