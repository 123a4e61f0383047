// Fuzz target: the readers of list's TSV and JSON over arbitrary bytes (the first byte chooses
// the reader). Whatever is read, written again in the same format with its keys (and for JSON
// its details), must read back to rows that write the same bytes: the listings read back
// exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "interchange/listing.h"
#include "interchange/listing_reader.h"

namespace {

using nw::interchange::ListingReadResult;

std::string written(const ListingReadResult& read, bool json) {
  std::string out;
  if (!json) {
    // A TSV listing has a key in every row or in none.
    nw::interchange::append_tsv_header(out, !read.rows.empty() && read.rows[0].key.has_value());
    for (const auto& row : read.rows) nw::interchange::append_tsv_row(out, row.contact, row.key);
    return out;
  }
  out += "[\n";
  for (size_t k = 0; k < read.rows.size(); ++k) {
    if (k > 0) out += ",\n";
    const auto& row = read.rows[k];
    nw::interchange::append_json_object(out, row.contact, row.details, row.key);
  }
  out += "\n]\n";
  return out;
}

ListingReadResult read(std::string_view text, bool json) {
  return json ? nw::interchange::read_json_listing(text) : nw::interchange::read_tsv_listing(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool json = (data[0] & 1) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const ListingReadResult first = read(input, json);
  if (first.error) {
    if (!first.rows.empty()) std::abort();
    return 0;
  }
  const std::string once = written(first, json);
  const ListingReadResult again = read(once, json);
  if (again.error || again.rows.size() != first.rows.size()) std::abort();
  for (size_t k = 0; k < again.rows.size(); ++k) {
    if (!again.rows[k].left_out.empty() || again.rows[k].key != first.rows[k].key) std::abort();
  }
  if (written(again, json) != once) std::abort();
  return 0;
}
