// The book's search (see book_search.h). Most contacts do not match, and their fields read
// joined in one copy say so without reading them apart: only contacts that match, or whose
// joined bytes cannot settle it, are read field by field.
#include "cli/book_search.h"

#include <cstdint>
#include <optional>
#include <string>

#include "contacts/book.h"

namespace nw::cli {

namespace {

// False when the fields of record i, read joined, show that it does not contain the needle.
bool may_contain(int64_t record_number, const interchange::SearchNeedle& needle,
                 std::string& scratch) {
  scratch.clear();
  if (!contacts::read_joined_fields(record_number, interchange::joined_field_separator, &scratch)) {
    return true;
  }
  return interchange::joined_fields_contain(scratch, needle).value_or(true);
}

}  // namespace

std::vector<contacts::Contact> contacts_containing(const interchange::SearchNeedle* needle) {
  std::vector<contacts::Contact> found;
  std::string scratch;
  contacts::Contact contact;
  const int64_t count = contacts::record_count();
  for (int64_t i = 1; i <= count; ++i) {
    if (needle && !may_contain(i, *needle, scratch)) continue;
    if (!contacts::read_contact(i, &contact)) continue;
    if (!needle || interchange::contact_contains(contact, *needle, scratch)) {
      found.push_back(contact);
    }
  }
  return found;
}

}  // namespace nw::cli
