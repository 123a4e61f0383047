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
// characters but tab and line breaks (counted). A row (the header row too) larger than the
// limit (64 MiB unless told otherwise) refuses the input. Linear in the input; its memory is the
// header's distinct names, at most 8 bytes a column, and about three copies of the largest row.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/contact.h"
#include "interchange/csv_columns.h"
#include "interchange/encoding.h"
#include "interchange/input_error.h"

namespace nw::interchange {

void append_csv_header(std::string& out);
void append_csv_row(std::string& out, const contacts::Contact& contact,
                    Encoding legacy = Encoding::windows_1252);
std::string write_csv(std::span<const contacts::Contact> contacts,
                      Encoding legacy = Encoding::windows_1252);

struct CsvRow {
  contacts::Contact contact;         // UTF-8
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

// The header row as read: each distinct column name once (as UTF-8) with its meaning, and the
// columns as runs of one name, so that a header of millions of columns costs at most 8 bytes a
// column, and one run for a row of commas.
struct CsvHeader {
  struct Run {
    uint32_t name;   // the index of the columns' name
    uint32_t count;  // how many columns in a row have it
  };
  std::vector<std::string> names;
  std::vector<CsvColumnMeaning> meanings;  // one per name
  std::vector<Run> runs;                   // in column order
  size_t width = 0;                        // columns in all
};

// A CSV input read in pieces of any size, cut anywhere: what read_csv_part needs from one piece
// to the next.
struct CsvReading {
  Encoding legacy = Encoding::windows_1252;
  size_t largest = default_largest_record;  // the largest row, the header row included
  CsvReadNotes notes{};
  std::optional<InputError> error{};  // the input is refused (then nothing more is read)
  std::optional<CsvHeader> header{};  // once its row is read
  char separator = ',';
  size_t line = 1;   // the line the next row starts on
  size_t bytes = 0;  // bytes taken in so far
  size_t rows = 0;   // rows given so far
};

// Gives each row to `take` as soon as it is read (and may move from it), so that one row is held
// at a time. With more_follows, `text` is followed by more input: the rows are read but for the
// one that reaches its end, and the bytes taken in are returned; the caller gives the rest again
// in front of the next piece, and the last piece with more_follows false. The rows and notes are
// then those of the whole input read at once. To stay linear, give at least twice the bytes
// left over last time.
using CsvTaker = std::function<void(CsvRow& row)>;
size_t read_csv_part(std::string_view text, bool more_follows, CsvReading& reading,
                     const CsvTaker& take);

// The error of an input read so far: the one that refused it, or when no row could be read and
// one was left out, the first row left out.
std::optional<InputError> csv_error(const CsvReading& reading);

}  // namespace nw::interchange
