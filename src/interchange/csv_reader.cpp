// Reading CSV (see csv.h): records split by a small scanner, then mapped by the header.
#include "interchange/csv.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "interchange/csv_columns.h"
#include "interchange/vcard_reader.h"

namespace nw::interchange {
namespace {

using contacts::Contact;
using contacts::Field;

struct Scanner {
  std::string_view text;
  char separator = ',';
  size_t pos = 0;
  size_t line = 1;
};

// The separator the header row (the first line that is not blank) uses; nothing when that line
// may go on after the text (more input follows and no line feed ends it).
std::optional<char> separator_of(std::string_view text, bool more_follows) {
  text.remove_prefix(std::min(text.find_first_not_of("\r\n"), text.size()));
  const size_t line_feed = text.find('\n');
  if (more_follows && line_feed == std::string_view::npos) return std::nullopt;
  const std::string_view first_line = text.substr(0, line_feed);
  size_t counts[3] = {0, 0, 0};
  bool quoted = false;
  for (char c : first_line) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == ',') ++counts[0];
    if (c == ';') ++counts[1];
    if (c == '\t') ++counts[2];
  }
  if (counts[0] == 0 && counts[1] > 0) return ';';
  if (counts[0] == 0 && counts[2] > 0) return '\t';
  return ',';
}

// Appends the rest of a quoted field (after its opening quote) to `cell`.
bool scan_quoted(Scanner& s, std::string& cell) {
  while (true) {
    const size_t quote = s.text.find('"', s.pos);
    if (quote == std::string_view::npos) return false;
    const std::string_view part = s.text.substr(s.pos, quote - s.pos);
    s.line += static_cast<size_t>(std::count(part.begin(), part.end(), '\n'));
    cell.append(part);
    s.pos = quote + 1;
    if (s.pos < s.text.size() && s.text[s.pos] == '"') {
      cell += '"';
      ++s.pos;
    } else {
      return true;
    }
  }
}

// How a record's scan ended.
enum class Scanned { record, open_quote };

// Reads one record, giving each cell to `take_cell` in column order as it is read (a record
// holds no more than one cell at a time). `blank` tells a line without any character.
template <typename CellTaker>
Scanned scan_record(Scanner& s, const CellTaker& take_cell, bool& blank) {
  const size_t start = s.pos;
  const char stop_chars[] = {s.separator, '\r', '\n'};
  const std::string_view stops(stop_chars, 3);
  std::string cell;
  for (;;) {
    if (s.pos < s.text.size() && s.text[s.pos] == '"') {
      ++s.pos;
      if (!scan_quoted(s, cell)) return Scanned::open_quote;
    }
    const size_t stop = std::min(s.text.find_first_of(stops, s.pos), s.text.size());
    cell.append(s.text.substr(s.pos, stop - s.pos));
    s.pos = stop;
    take_cell(cell);
    cell.clear();
    if (s.pos < s.text.size() && s.text[s.pos] == s.separator) {
      ++s.pos;
      continue;
    }
    blank = s.pos == start;
    // A line ends at LF, CR LF or a CR alone (CR CR LF then leaves a blank line).
    if (s.pos < s.text.size() && s.text[s.pos] == '\r') ++s.pos;
    if (s.pos < s.text.size() && s.text[s.pos] == '\n') ++s.pos;
    ++s.line;
    return Scanned::record;
  }
}

std::string joined_name(const Contact& c) {
  std::string name = c[Field::first_name];
  if (!name.empty() && !c[Field::last_name].empty()) name += ' ';
  return name + c[Field::last_name];
}

struct RowNames {
  std::string full_name;
  std::string nickname;
  std::string organization;
};

// Takes a filled cell of a column that gives no field; false when it is not a name source or
// its source is already taken.
bool take_name_source(const CsvColumnMeaning& column, const std::string& cell, RowNames& names) {
  std::string* slot = column.kind == CsvColumn::full_name      ? &names.full_name
                      : column.kind == CsvColumn::nickname     ? &names.nickname
                      : column.kind == CsvColumn::organization ? &names.organization
                                                               : nullptr;
  if (slot == nullptr || !slot->empty()) return false;
  *slot = cell;
  return true;
}

// The names of a row without first or last name, by the rule of csv.h; the sources not used
// (and a full name that differs from "first last") are left out.
void map_row_names(CsvRow& row, const RowNames& names, const CsvHeader& header,
                   const std::vector<uint32_t>& source_names) {
  Contact& c = row.contact;
  const auto has_name = [&] {
    return !c[Field::first_name].empty() || !c[Field::last_name].empty();
  };
  std::vector<CsvColumn> used;
  if (!names.full_name.empty()) {
    if (!has_name()) {
      split_formatted_name(names.full_name, c[Field::first_name], c[Field::last_name]);
      used.push_back(CsvColumn::full_name);
    } else if (names.full_name == joined_name(c)) {
      used.push_back(CsvColumn::full_name);
    }
  }
  if (!has_name() && !names.nickname.empty()) {
    split_formatted_name(names.nickname, c[Field::first_name], c[Field::last_name]);
    used.push_back(CsvColumn::nickname);
  }
  if (!has_name() && !names.organization.empty()) {
    c[Field::last_name] = names.organization;
    used.push_back(CsvColumn::organization);
  }
  if (!has_name()) c[Field::last_name] = c[Field::email];
  if (!has_name()) c[Field::last_name] = c[Field::phone];
  for (const uint32_t name : source_names) {
    if (std::find(used.begin(), used.end(), header.meanings[name].kind) == used.end()) {
      row.left_out.push_back({row.line, header.names[name]});
    }
  }
}

// One row being read: its contact is filled cell by cell as the cells are scanned.
class RowMapper {
 public:
  RowMapper(const CsvHeader& header, size_t line, Encoding legacy)
      : header_(header), legacy_(legacy) {
    row_.line = line;
  }

  // Takes the row's cells in column order.
  void take(const std::string& text) {
    ++cells_;
    if (run_ == header_.runs.size()) {
      wider_ = wider_ || !text.empty();
      return;
    }
    const uint32_t name = header_.runs[run_].name;
    if (++in_run_ == header_.runs[run_].count) {
      ++run_;
      in_run_ = 0;
    }
    const CsvColumnMeaning& meaning = header_.meanings[name];
    if (text.empty() || text == meaning.placeholder) return;
    std::string cell = to_utf8(text, legacy_);
    removed_controls_ += remove_controls(cell);
    const std::string& column_name = header_.names[name];
    if (meaning.kind == CsvColumn::field) {
      std::string& field = row_.contact[meaning.field];
      int& rank = rank_of_[static_cast<size_t>(meaning.field)];
      if (field.empty() || meaning.rank < rank) {
        if (!field.empty()) row_.left_out.push_back({row_.line, "another " + column_name});
        field = std::move(cell);
        rank = meaning.rank;
      } else {
        row_.left_out.push_back({row_.line, column_name});
      }
    } else if (take_name_source(meaning, cell, names_)) {
      source_names_.push_back(name);
    } else {
      row_.left_out.push_back({row_.line, column_name});
    }
  }

  // More filled cells than the header has columns: the row is left out.
  bool too_wide() const { return wider_; }
  size_t cells() const { return cells_; }
  size_t removed_controls() const { return removed_controls_; }

  CsvRow& finish() {
    map_row_names(row_, names_, header_, source_names_);
    row_.did_not_fit = row_.left_out.size();
    return row_;
  }

 private:
  const CsvHeader& header_;
  Encoding legacy_;
  CsvRow row_;
  RowNames names_;
  std::vector<uint32_t> source_names_;
  std::array<int, contacts::field_count> rank_of_{};
  size_t run_ = 0;       // the run of header_.runs the next cell is in
  uint32_t in_run_ = 0;  // and its place in that run
  bool wider_ = false;
  size_t cells_ = 0;
  size_t removed_controls_ = 0;
};

// Builds the header from its row's cells, each distinct name kept once.
class HeaderBuilder {
 public:
  explicit HeaderBuilder(Encoding legacy) : legacy_(legacy) {}
  void take(const std::string& text) {
    ++header_.width;
    std::vector<CsvHeader::Run>& runs = header_.runs;
    // A run goes on without a look-up: a header of commas costs a comparison a column.
    if (!runs.empty() && text == last_ && runs.back().count < UINT32_MAX) {
      ++runs.back().count;
      return;
    }
    const auto [at, added] = index_.try_emplace(text, static_cast<uint32_t>(header_.names.size()));
    if (added) {
      header_.names.push_back(to_utf8(text, legacy_));
      header_.meanings.push_back(csv_column_meaning(header_.names.back()));
    }
    runs.push_back({at->second, 1});
    last_ = text;
  }
  CsvHeader& header() { return header_; }

 private:
  Encoding legacy_;
  CsvHeader header_;
  std::unordered_map<std::string, uint32_t> index_;
  std::string last_;  // the name of the last run, as the file has it
};

// The header row after the byte order mark and blank lines: reads it into reading.header and
// returns where the rows start; nothing when it is not whole yet (more input follows), or the
// input is refused.
std::optional<size_t> read_header(std::string_view text, bool more_follows, CsvReading& reading) {
  Scanner s{text};
  if (reading.bytes == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") s.pos = 3;
  const std::optional<char> separator = separator_of(text.substr(s.pos), more_follows);
  if (!separator) return std::nullopt;
  s.separator = *separator;
  const auto blank_cell = [](const std::string&) {};
  bool blank = true;
  while (s.pos < text.size()) {
    const size_t start = s.pos;
    const size_t line = s.line;
    Scanner probe = s;
    if (scan_record(probe, blank_cell, blank) == Scanned::open_quote) {
      if (more_follows && text.size() - start <= reading.largest) return std::nullopt;
      reading.error = text.size() - start > reading.largest
                          ? InputError{line, larger_than("header row", reading.largest)}
                          : InputError{line, "a quoted field without its closing quote"};
      return std::nullopt;
    }
    if (probe.pos - start > reading.largest) {
      reading.error = InputError{line, larger_than("header row", reading.largest)};
      return std::nullopt;
    }
    if (more_follows && text.size() - probe.pos < 1) return std::nullopt;
    if (!blank) {
      HeaderBuilder builder(reading.legacy);
      scan_record(
          s, [&](const std::string& cell) { builder.take(cell); }, blank);
      const CsvHeader& header = builder.header();
      if (std::none_of(header.meanings.begin(), header.meanings.end(),
                       [](const CsvColumnMeaning& c) { return c.kind != CsvColumn::none; })) {
        reading.error = InputError{line, "no known column name in the header row"};
        return std::nullopt;
      }
      reading.header = std::move(builder.header());
      reading.separator = s.separator;
      reading.line = s.line;
      return s.pos;
    }
    s = probe;
  }
  // Nothing but blank lines: no rows.
  return more_follows ? std::nullopt : std::optional<size_t>(text.size());
}

}  // namespace

size_t read_csv_part(std::string_view text, bool more_follows, CsvReading& reading,
                     const CsvTaker& take) {
  if (reading.error) return 0;
  size_t taken = 0;
  if (!reading.header) {
    const std::optional<size_t> rows_start = read_header(text, more_follows, reading);
    if (!rows_start) return 0;
    taken = *rows_start;
    if (!reading.header) {  // blank lines only
      reading.bytes += taken;
      return taken;
    }
  }
  Scanner s{text, reading.separator, taken, reading.line};
  bool blank = true;
  while (s.pos < text.size()) {
    const size_t start = s.pos;
    const size_t line = s.line;
    RowMapper row(*reading.header, line, reading.legacy);
    const Scanned scanned = scan_record(
        s, [&](const std::string& cell) { row.take(cell); }, blank);
    const bool too_large =
        (scanned == Scanned::open_quote ? text.size() : s.pos) - start > reading.largest;
    if (too_large) {
      reading.error = InputError{line, larger_than("row", reading.largest)};
      break;
    }
    // A row that reaches the end of the piece may go on in the next one.
    if (more_follows && (scanned == Scanned::open_quote || text.size() - s.pos < 1)) {
      s.pos = start;
      s.line = line;
      break;
    }
    if (scanned == Scanned::open_quote) {
      // Nothing after an open quote can be delimited.
      reading.notes.skipped_rows.push_back({line, "a quoted field without its closing quote"});
      s.pos = text.size();
      break;
    }
    if (blank) continue;
    if (row.too_wide()) {
      reading.notes.skipped_rows.push_back({line, "a row of " + std::to_string(row.cells()) +
                                                      " fields, the header has " +
                                                      std::to_string(reading.header->width)});
      continue;
    }
    reading.notes.removed_controls += row.removed_controls();
    ++reading.rows;
    take(row.finish());
  }
  reading.line = s.line;
  reading.bytes += s.pos;
  return s.pos;
}

std::optional<InputError> csv_error(const CsvReading& reading) {
  if (reading.error) return reading.error;
  if (reading.rows == 0 && !reading.notes.skipped_rows.empty()) {
    return reading.notes.skipped_rows.front();
  }
  return std::nullopt;
}

CsvReadResult read_csv(std::string_view text, Encoding legacy) {
  CsvReading reading{.legacy = legacy};
  CsvReadResult result;
  read_csv_part(text, false, reading, [&](CsvRow& row) { result.rows.push_back(std::move(row)); });
  result.error = csv_error(reading);
  if (result.error) result.rows.clear();
  result.notes = std::move(reading.notes);
  return result;
}

}  // namespace nw::interchange
