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

template <typename Read, typename Write>
void check_written_reads_back(std::string_view input, Read read, Write write) {
  const interchange::ReadContacts first = read(input);
  if (first.error && !first.contacts.empty()) std::abort();  // a refusal reads nothing
  const std::string written = write(first);
  const interchange::ReadContacts again = read(written);
  if (!first.contacts.empty() && again.error) std::abort();
  if (again.contacts.size() != first.contacts.size()) std::abort();
  if (write(again) != written) std::abort();
}

}  // namespace nw::fuzz
