// Fuzz target: the CSV reader over arbitrary bytes. Whatever it reads must survive the round
// trip: the contacts written as CSV and read again are the same contacts, and that second
// reading leaves nothing out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/csv.h"

namespace {

using nw::interchange::CsvReadResult;

bool nothing_left_out(const CsvReadResult& result) {
  if (result.error || !result.notes.skipped_rows.empty() || result.notes.removed_controls > 0) {
    return false;
  }
  for (const auto& row : result.rows) {
    if (!row.left_out.empty()) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const CsvReadResult first = nw::interchange::read_csv(input);
  std::vector<nw::contacts::Contact> contacts;
  contacts.reserve(first.rows.size());
  for (const auto& row : first.rows) contacts.push_back(row.contact);
  const CsvReadResult again = nw::interchange::read_csv(nw::interchange::write_csv(contacts));
  if (!nothing_left_out(again) || again.rows.size() != contacts.size()) std::abort();
  for (size_t i = 0; i < contacts.size(); ++i) {
    if (!(again.rows[i].contact == contacts[i])) std::abort();
  }
  return 0;
}
