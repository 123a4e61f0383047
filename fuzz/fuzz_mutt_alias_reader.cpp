// Fuzz target: the reader of mutt's alias file over arbitrary bytes; what it reads, written as
// alias lines, must read back to contacts that write the same lines (once a contact without a
// name has been named by its alias key).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "fuzz_migration_readers.h"
#include "interchange/mutt_alias.h"

namespace {

std::string written(const nw::interchange::ReadContacts& read) {
  std::string out;
  std::unordered_set<std::string> keys;
  for (const auto& contact : read.contacts) {
    nw::interchange::append_mutt_alias(out, contact.contact, keys);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  nw::interchange::looks_like_mutt_aliases(input);
  nw::fuzz::check_written_reads_back(input, nw::interchange::read_mutt_aliases, written, true);
  return 0;
}
