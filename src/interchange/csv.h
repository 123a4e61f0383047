// CSV (RFC 4180) of contacts: writing with a header row of the eight field names, and reading
// files that spreadsheets and mail clients export.
//
// Writing: CRLF line ends; a field holding ',', '"', CR or LF is quoted with '"' doubled; fields
// are written as file text (file_text.h), so the file is UTF-8 and holds no control character
// but tab and the line breaks inside quotes.
// Reading: a header row names the columns (see csv_columns.h; no known column is an error);
// fields may be quoted, span lines and hold doubled quotes; CRLF or LF; a UTF-8 byte order mark
// is skipped; the separator is ',' unless the header row has none and has ';' or a tab. A row
// with fewer fields than the header has empty ones; more is an error, and so is a quote left
// open (at the line where the field began). Blank lines are skipped. Where several columns give
// one field the first non-empty one wins; the others, and every non-empty cell of a column that
// maps to nothing (but for a placeholder, see csv_columns.h), count as "did not fit". A
// full-name column ("Name", "Display Name") gives the names, split at the last blank, when the
// row has no first or last name; otherwise it counts when it differs from "first last". Cells
// become UTF-8 by the exchange rule. Linear in the input.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/contact.h"
#include "interchange/encoding.h"
#include "interchange/input_error.h"

namespace nw::interchange {

void append_csv_header(std::string& out);
void append_csv_row(std::string& out, const contacts::Contact& contact,
                    Encoding legacy = Encoding::windows_1252);
std::string write_csv(std::span<const contacts::Contact> contacts,
                      Encoding legacy = Encoding::windows_1252);

struct CsvRow {
  contacts::Contact contact;  // UTF-8
  size_t did_not_fit = 0;
  size_t line = 0;  // where the row begins
};

struct CsvReadResult {
  std::vector<CsvRow> rows;  // empty when there is an error
  std::optional<InputError> error;
};

CsvReadResult read_csv(std::string_view text, Encoding legacy = Encoding::windows_1252);

}  // namespace nw::interchange
