// The book's search (see book_search.h). Most contacts do not match, and their fields read
// joined in one copy say so without reading them apart: only contacts that match are read, and
// only those whose joined bytes cannot settle it (a field that holds the separator) are searched
// field by field.
#include "cli/book_search.h"

#include <cstdint>
#include <optional>
#include <string>

#include "contacts/book.h"

namespace nw::cli {

namespace {

// Whether record i matches the needle, when its fields read joined settle it; nothing when the
// record is not in the plain form or a field holds the separator.
std::optional<bool> joined_fields_settle(int64_t record_number,
                                         const interchange::SearchNeedle& needle,
                                         std::string& joined, std::string& scratch) {
  joined.clear();
  if (!contacts::read_joined_fields(record_number, interchange::joined_field_separator, &joined)) {
    return std::nullopt;
  }
  return interchange::joined_fields_contain(joined, needle, scratch);
}

}  // namespace

std::vector<contacts::Contact> contacts_containing(const interchange::SearchNeedle* needle) {
  std::vector<contacts::Contact> found;
  visit_contacts_containing(needle, [&found](const contacts::Contact& contact, int64_t) {
    found.push_back(contact);
    return true;
  });
  return found;
}

void visit_contacts_containing(const interchange::SearchNeedle* needle, const ContactVisit& visit) {
  std::string joined;
  std::string scratch;
  contacts::Contact contact;
  const int64_t count = contacts::record_count();
  for (int64_t i = 1; i <= count; ++i) {
    const std::optional<bool> settled =
        needle ? joined_fields_settle(i, *needle, joined, scratch) : std::optional<bool>(true);
    if (settled == false) continue;
    if (!contacts::read_contact(i, &contact)) continue;
    if (settled == true || interchange::contact_contains(contact, *needle, scratch)) {
      if (!visit(contact, contacts::record_key(i).value_or(0))) return;
    }
  }
}

}  // namespace nw::cli
