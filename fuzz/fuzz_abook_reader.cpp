// Fuzz target: the reader of abook's address-book file over arbitrary bytes; what it reads,
// written as an abook file, must read back to contacts that write the same file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_migration_readers.h"
#include "interchange/abook.h"

namespace {

std::string written(const nw::interchange::ReadContacts& read) {
  std::string out;
  nw::interchange::append_abook_header(out);
  for (size_t k = 0; k < read.contacts.size(); ++k) {
    nw::interchange::append_abook_entry(out, read.contacts[k].contact, k);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  nw::interchange::looks_like_abook(input);
  nw::fuzz::check_written_reads_back(input, nw::interchange::read_abook, written);
  return 0;
}
