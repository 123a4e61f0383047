// CSV (RFC 4180) of contacts: writing with a header row of the eight field names, and reading
// files that spreadsheets and mail clients export.
//
// Writing: CRLF line ends; a field holding ',', '"', CR or LF is quoted with '"' doubled; fields
// are written as file text (file_text.h), so the file is UTF-8 and holds no control character
// but tab and the line breaks inside quotes.
// Reading: a header row names the columns (see csv_columns.h; no known column is an error);
// fields may be quoted, span lines and hold doubled quotes; CRLF, LF or CR alone; a UTF-8 byte
// order mark is skipped; the separator is ',' unless the header row has none and has ';' or a
// tab. A row with fewer fields than the header has empty ones; one with more is read when the
// extra ones are empty (Thunderbird ends rows with one), else left out and noted; a quote left
// open leaves out the rest of the input (noted at the line where the field began). The input is
// refused only when no row could be read and one was left out. Blank lines are skipped. Where
// several columns give one field the filled one of lowest rank wins (csv_columns.h), else the
// first; the others, and every non-empty cell of a column that maps to nothing (but for a
// placeholder, see csv_columns.h), are left out, named by their column. A row without first or
// last name takes them from a full-name column ("Name", "Display Name") or else a nickname
// column, split at the last blank; else whole as the last name from an organization column
// ("Company"), the e-mail address or the phone. A full name that differs from "first last"
// counts as left out. Cells become UTF-8 by the exchange rule, and lose their C0 control
// characters but tab and line breaks (counted). Linear in the input.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contact/card.h"
#include "contact/contact.h"
#include "interchange/encoding.h"
#include "interchange/input_error.h"

namespace nw::interchange {

void append_csv_header(std::string& out);
void append_csv_row(std::string& out, const contacts::Contact& contact,
                    Encoding legacy = Encoding::windows_1252);
std::string write_csv(std::span<const contacts::Contact> contacts,
                      Encoding legacy = Encoding::windows_1252);

struct CsvRow {
  contacts::Contact contact;               // UTF-8
  std::vector<contact::Property> details;  // what its columns hold as a card (csv_details.h)
  std::vector<InputError> left_out;  // each cell the contact has no field for: its column's name
  size_t did_not_fit = 0;            // left_out.size()
  size_t line = 0;                   // where the row begins
};

struct CsvReadNotes {
  std::vector<InputError> skipped_rows;  // rows with filled cells past the header's, and the
                                         // rest of the input after a quote left open
  size_t removed_controls = 0;
};

struct CsvReadResult {
  std::vector<CsvRow> rows;         // empty when there is an error
  std::optional<InputError> error;  // when no column is known, or no row could be read
  CsvReadNotes notes;
};

CsvReadResult read_csv(std::string_view text, Encoding legacy = Encoding::windows_1252);

}  // namespace nw::interchange
