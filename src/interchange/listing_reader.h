// Reading back the listings of listing.h: list's and export's TSV and JSON, exactly.
//
// TSV: the header row names the columns (the eight field names and "key", in any order); every
// row has as many columns as the header. The escapes the writer uses ("\\" "\t" "\n" "\r" and
// "\xHH") are undone, so every field comes back byte for byte; a backslash before anything else
// is kept as it is. The "key" column is the contact's key, never a value left out; a column of
// any other name is left out, and named in each row's list.
// JSON: an array of objects, each with the eight field names as members (a missing one is
// empty), "key" (a whole number) and "details" (as listing.h writes them); any other member is
// left out and named. Every text of a detail is made UTF-8 by the exchange rule (Windows-1252
// where it is not), as card details always are. The JSON text is read whole (strings with
// every escape, \u surrogate pairs too); anything that is not JSON is an error at its line.
// A row whose key is not a whole number from 1 to 2147483647 is an error at its line. Each reader
// is linear in its input.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "contact/card.h"
#include "contact/contact.h"
#include "interchange/input_error.h"

namespace nw::interchange {

struct ListingRow {
  contacts::Contact contact;  // UTF-8, as the listing holds it
  std::optional<int64_t> key;
  std::vector<contact::Property> details;  // JSON's "details"; empty for TSV
  std::vector<InputError> left_out;        // the columns or members that have no place
  size_t line = 0;                         // where the row begins
};

struct ListingReadResult {
  std::vector<ListingRow> rows;     // empty when there is an error
  std::optional<InputError> error;  // the first thing that could not be read
};

ListingReadResult read_tsv_listing(std::string_view text);
ListingReadResult read_json_listing(std::string_view text);

}  // namespace nw::interchange
