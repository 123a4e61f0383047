// Reading CSV (see csv.h): records split by a small scanner, then mapped by the header.
#include "interchange/csv.h"

#include <algorithm>
#include <array>
#include <string>

#include "interchange/csv_columns.h"
#include "interchange/csv_details.h"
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
    // A line ends at LF, CR LF or a CR alone (CR CR LF then leaves a blank line).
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

// The column names as UTF-8, for the notes on what was left out.
struct Header {
  std::vector<CsvColumnMeaning> columns;
  std::vector<std::string> names;
};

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
void map_row_names(CsvRow& row, const RowNames& names, const Header& header,
                   const std::vector<size_t>& source_columns) {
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
  for (const size_t i : source_columns) {
    if (std::find(used.begin(), used.end(), header.columns[i].kind) == used.end()) {
      row.left_out.push_back({row.line, header.names[i]});
    }
  }
}

CsvRow map_row(const Header& header, const std::vector<std::string>& cells, size_t line,
               Encoding legacy, size_t& removed_controls) {
  CsvRow row;
  row.line = line;
  RowNames names;
  std::vector<size_t> source_columns;
  std::array<int, contacts::field_count> rank_of{};
  std::vector<CsvCell> filled;
  for (size_t i = 0; i < cells.size() && i < header.columns.size(); ++i) {
    const CsvColumnMeaning& column = header.columns[i];
    if (cells[i].empty() || cells[i] == column.placeholder) continue;
    std::string cell = to_utf8(cells[i], legacy);
    removed_controls += remove_controls(cell);
    if (!cell.empty()) filled.push_back(CsvCell{i, cell});
    if (column.kind == CsvColumn::field) {
      std::string& field = row.contact[column.field];
      int& rank = rank_of[static_cast<size_t>(column.field)];
      if (field.empty() || column.rank < rank) {
        if (!field.empty()) row.left_out.push_back({line, "another " + header.names[i]});
        field = std::move(cell);
        rank = column.rank;
      } else {
        row.left_out.push_back({line, header.names[i]});
      }
    } else if (take_name_source(column, cell, names)) {
      source_columns.push_back(i);
    } else {
      row.left_out.push_back({line, header.names[i]});
    }
  }
  map_row_names(row, names, header, source_columns);
  // What the details hold is not left out.
  CsvDetails details = csv_details(header.names, filled, row.contact);
  for (const size_t column : details.placed) {
    std::erase_if(row.left_out, [&](const InputError& value) {
      return value.reason == header.names[column] ||
             value.reason == "another " + header.names[column];
    });
  }
  row.details = std::move(details.details);
  row.did_not_fit = row.left_out.size();
  return row;
}

bool all_empty_from(const std::vector<std::string>& cells, size_t from) {
  return std::all_of(cells.begin() + static_cast<std::ptrdiff_t>(from), cells.end(),
                     [](const std::string& cell) { return cell.empty(); });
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
    if (!scan_record(s, cells, blank, error)) return {{}, error, {}};
  }
  if (blank) return result;  // nothing but blank lines: no rows
  Header header;
  for (const std::string& name : cells) {
    header.names.push_back(to_utf8(name, legacy));
    header.columns.push_back(csv_column_meaning(header.names.back()));
  }
  if (std::none_of(header.columns.begin(), header.columns.end(),
                   [](const CsvColumnMeaning& c) { return c.kind != CsvColumn::none; })) {
    return {{}, InputError{header_line, "no known column name in the header row"}, {}};
  }
  const size_t width = header.columns.size();
  while (s.pos < text.size()) {
    const size_t line = s.line;
    if (!scan_record(s, cells, blank, error)) {
      // Nothing after an open quote can be delimited.
      if (result.rows.empty()) return {{}, error, std::move(result.notes)};
      result.notes.skipped_rows.push_back(error);
      break;
    }
    if (blank) continue;
    if (cells.size() > width && !all_empty_from(cells, width)) {
      result.notes.skipped_rows.push_back({line, "a row of " + std::to_string(cells.size()) +
                                                     " fields, the header has " +
                                                     std::to_string(width)});
      continue;
    }
    result.rows.push_back(map_row(header, cells, line, legacy, result.notes.removed_controls));
  }
  if (result.rows.empty() && !result.notes.skipped_rows.empty()) {
    result.error = result.notes.skipped_rows.front();
  }
  return result;
}

}  // namespace nw::interchange
