// Reading CSV (see csv.h): records split by a small scanner, then mapped by the header.
#include "interchange/csv.h"

#include <algorithm>
#include <string>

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

// The separator the header row (the first line that is not blank) uses.
char separator_of(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of("\r\n"), text.size()));
  const std::string_view first_line = text.substr(0, text.find('\n'));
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

// Reads one record; false with `error` set when a quote is left open. `blank` tells a line
// without any character.
bool scan_record(Scanner& s, std::vector<std::string>& cells, bool& blank, InputError& error) {
  cells.clear();
  const size_t start = s.pos;
  const char stop_chars[] = {s.separator, '\r', '\n'};
  const std::string_view stops(stop_chars, 3);
  std::string cell;
  while (true) {
    if (s.pos < s.text.size() && s.text[s.pos] == '"') {
      const size_t quote_line = s.line;
      ++s.pos;
      if (!scan_quoted(s, cell)) {
        error = {quote_line, "a quoted field without its closing quote"};
        return false;
      }
    }
    const size_t stop = std::min(s.text.find_first_of(stops, s.pos), s.text.size());
    cell.append(s.text.substr(s.pos, stop - s.pos));
    s.pos = stop;
    cells.push_back(std::move(cell));
    cell.clear();
    if (s.pos < s.text.size() && s.text[s.pos] == s.separator) {
      ++s.pos;
      continue;
    }
    blank = s.pos == start;
    if (s.pos < s.text.size() && s.text[s.pos] == '\r') ++s.pos;
    if (s.pos < s.text.size() && s.text[s.pos] == '\n') ++s.pos;
    ++s.line;
    return true;
  }
}

std::string joined_name(const Contact& c) {
  std::string name = c[Field::first_name];
  if (!name.empty() && !c[Field::last_name].empty()) name += ' ';
  return name + c[Field::last_name];
}

CsvRow map_row(const std::vector<CsvColumnMeaning>& columns, const std::vector<std::string>& cells,
               Encoding legacy) {
  CsvRow row;
  std::string full_name;
  for (size_t i = 0; i < cells.size(); ++i) {
    const CsvColumnMeaning& column = columns[i];
    if (cells[i].empty() || cells[i] == column.placeholder) continue;
    const std::string cell = to_utf8(cells[i], legacy);
    if (column.kind == CsvColumn::field && row.contact[column.field].empty()) {
      row.contact[column.field] = cell;
    } else if (column.kind == CsvColumn::full_name && full_name.empty()) {
      full_name = cell;
    } else {
      ++row.did_not_fit;
    }
  }
  Contact& c = row.contact;
  if (full_name.empty()) return row;
  if (c[Field::first_name].empty() && c[Field::last_name].empty()) {
    split_formatted_name(full_name, c[Field::first_name], c[Field::last_name]);
  } else if (full_name != joined_name(c)) {
    ++row.did_not_fit;
  }
  return row;
}

}  // namespace

CsvReadResult read_csv(std::string_view text, Encoding legacy) {
  CsvReadResult result;
  Scanner s{text};
  if (text.substr(0, 3) == "\xEF\xBB\xBF") s.pos = 3;
  s.separator = separator_of(text.substr(s.pos));
  std::vector<std::string> cells;
  InputError error;
  bool blank = true;
  size_t header_line = s.line;
  while (blank && s.pos < text.size()) {
    header_line = s.line;
    if (!scan_record(s, cells, blank, error)) return {{}, error};
  }
  if (blank) return result;  // nothing but blank lines: no rows
  std::vector<CsvColumnMeaning> columns;
  for (const std::string& name : cells) columns.push_back(csv_column_meaning(name));
  if (std::none_of(columns.begin(), columns.end(),
                   [](const CsvColumnMeaning& c) { return c.kind != CsvColumn::none; })) {
    return {{}, InputError{header_line, "no known column name in the header row"}};
  }
  while (s.pos < text.size()) {
    const size_t line = s.line;
    if (!scan_record(s, cells, blank, error)) return {{}, error};
    if (blank) continue;
    if (cells.size() > columns.size()) {
      return {{},
              InputError{line, "a row of " + std::to_string(cells.size()) +
                                   " fields, the header has " + std::to_string(columns.size())}};
    }
    result.rows.push_back(map_row(columns, cells, legacy));
    result.rows.back().line = line;
  }
  return result;
}

}  // namespace nw::interchange
