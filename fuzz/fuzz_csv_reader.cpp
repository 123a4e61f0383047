// Fuzz target: the CSV reader over arbitrary bytes. Whatever it reads must survive the round
// trip: the contacts written as CSV and read again are the same contacts, and that second
// reading leaves nothing out. Read in pieces (of a size the first byte chooses) it must give the
// same rows, notes and error as read whole.
#include <algorithm>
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

// Everything a reading gives that the pieces must give alike.
struct Account {
  std::vector<nw::contacts::Contact> contacts;
  std::vector<size_t> lines;  // each row's and each note's line, then the error's
  size_t left_out = 0;
  size_t removed_controls = 0;
  bool operator==(const Account&) const = default;
};

Account read_in_pieces(std::string_view input, size_t piece, bool whole) {
  nw::interchange::CsvReading reading;
  Account a;
  const nw::interchange::CsvTaker take = [&a](nw::interchange::CsvRow& row) {
    a.contacts.push_back(row.contact);
    a.lines.push_back(row.line);
    a.left_out += row.left_out.size();
  };
  std::string carried;
  size_t wanted = piece;
  for (size_t at = 0; !whole && at < input.size(); at += piece) {
    carried.append(input.substr(at, piece));
    if (at + piece >= input.size()) break;
    if (carried.size() < wanted) continue;
    carried.erase(0, nw::interchange::read_csv_part(carried, true, reading, take));
    wanted = std::max(piece, 2 * carried.size());
  }
  if (whole) carried = input;
  nw::interchange::read_csv_part(carried, false, reading, take);
  for (const auto& note : reading.notes.skipped_rows) a.lines.push_back(note.line);
  if (const auto error = nw::interchange::csv_error(reading)) a.lines.push_back(error->line);
  a.removed_controls = reading.notes.removed_controls;
  return a;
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
  if (size > 0 &&
      !(read_in_pieces(input, 1 + data[0] % 64, false) == read_in_pieces(input, 1, true))) {
    std::abort();
  }
  return 0;
}
