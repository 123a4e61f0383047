// Shared by the fuzz targets of the migration formats (abook, mutt aliases, LDIF): the check
// that what a reader gives, written in its format, reads back to contacts that write the same
// bytes again. Reading may lose what the format has no place for, but never what the program
// wrote itself.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "interchange/read_contacts.h"

namespace nw::fuzz {

// The contacts that hold some field: a section or record of nothing but values without a field
// reads as an empty contact, which is left out of the comparison.
inline interchange::ReadContacts filled(interchange::ReadContacts read) {
  std::erase_if(read.contacts, [](const interchange::ReadContact& contact) {
    return contact.contact == contacts::Contact{};
  });
  return read;
}

// With `settle`, the first writing may still change once: a format that gives every contact a
// name on reading (mutt's aliases: the key) names a nameless contact only when it is read back.
template <typename Read, typename Write>
void check_written_reads_back(std::string_view input, Read read, Write write, bool settle = false) {
  interchange::ReadContacts first = filled(read(input));
  if (first.error && !first.contacts.empty()) std::abort();  // a refusal reads nothing
  if (settle) first = filled(read(write(first)));
  const std::string written = write(first);
  const interchange::ReadContacts again = filled(read(written));
  if (again.contacts.size() != first.contacts.size()) std::abort();
  if (write(again) != written) std::abort();
}

}  // namespace nw::fuzz
