// Fuzz target: the LDIF reader over arbitrary bytes (folded lines, base64 values, comments);
// what it reads, written as LDIF, must read back to contacts that write the same records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_migration_readers.h"
#include "interchange/ldif.h"

namespace {

std::string written(const nw::interchange::ReadContacts& read) {
  std::string out;
  nw::interchange::append_ldif_header(out);
  for (const auto& contact : read.contacts) {
    nw::interchange::append_ldif_record(out, contact.contact);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  nw::interchange::looks_like_ldif(input);
  nw::fuzz::check_written_reads_back(input, nw::interchange::read_ldif, written);
  return 0;
}
