// The listing table (see table.h): natural widths measured row by row, then the columns give way
// by rank until the table fits, then the rows are written cut and padded to those widths.
#include "cli/table.h"

#include <algorithm>
#include <array>

#include "terminal/display_text.h"

namespace nw::cli {

namespace {

constexpr int separator_width = 2;
constexpr int narrowest_cut = 4;
constexpr int narrowest_droppable = 8;
constexpr int left_out = -1;  // the width of a column that is not shown

// In record order: the address gives way first (street, state, zip code, city), then the names
// together, then the phone and the e-mail together.
constexpr std::array<ColumnRule, contacts::field_count> contact_rules = {{
    {"First name", 4, false},
    {"Last name", 4, false},
    {"Street", 0, true},
    {"City", 3, true},
    {"State", 1, true},
    {"Zip code", 2, true},
    {"Phone", 5, false},
    {"E-mail", 5, false},
}};

struct Cell {
  std::string text;  // safe for the terminal
  int width;
};

Cell make_cell(std::string_view bytes, terminal::TextMode mode) {
  std::string text = terminal::safe_for_terminal(bytes, mode);
  const int width = terminal::display_width(text, mode);
  return Cell{std::move(text), width};
}

int total_width(const std::vector<int>& widths) {
  int total = 0;
  int shown = 0;
  for (const int w : widths) {
    if (w == left_out) continue;
    total += w;
    ++shown;
  }
  return total + separator_width * std::max(shown - 1, 0);
}

// What fitting a table reads: the columns' rules, their natural widths and their give-way ranks.
struct Fitting {
  const std::vector<ColumnRule>& rules;
  std::vector<int> natural;
  std::vector<int> ranks;  // every give-way rank, ascending, once
  // The narrowest each column is cut to before columns are left out: a droppable one no less than
  // its header or narrowest_droppable, a kept one narrowest_cut (and at last one column).
  std::vector<int> floors;
  std::vector<int> cell_widths;  // the widest cell of each column, the header left aside
  int limit;
};

// The widths with the columns of `group` capped at `cap` (none below its floor).
std::vector<int> capped(const std::vector<int>& widths, const std::vector<size_t>& group,
                        const std::vector<int>& floors, int cap) {
  std::vector<int> out = widths;
  for (const size_t k : group)
    out[k] = std::max(std::min(widths[k], floors[k]), std::min(widths[k], cap));
  return out;
}

// The widths with the columns of `group` under the largest cap that fits the limit (the widest
// cut first), or all at their floors when none does.
std::vector<int> capped_to_fit(const std::vector<int>& widths, const std::vector<size_t>& group,
                               const std::vector<int>& floors, int limit) {
  int low = 0;  // the cap 0 leaves every column of the group at its floor
  int high = *std::max_element(widths.begin(), widths.end());
  while (low < high) {
    const int middle = (low + high + 1) / 2;
    if (total_width(capped(widths, group, floors, middle)) <= limit) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return capped(widths, group, floors, low);
}

// Cuts the shown columns that `may_cut` picks, rank by rank from the lowest; inside a rank the
// widest first (the largest cap on their widths that fits), none below its floor. True when the
// table then fits.
template <typename Pick>
bool cut_to_fit(const Fitting& fitting, std::vector<int>& widths, const std::vector<int>& floors,
                Pick may_cut) {
  for (const int rank : fitting.ranks) {
    if (total_width(widths) <= fitting.limit) return true;
    std::vector<size_t> group;
    for (size_t k = 0; k < widths.size(); ++k) {
      if (widths[k] != left_out && fitting.rules[k].give_way == rank && may_cut(k)) {
        group.push_back(k);
      }
    }
    if (group.empty()) continue;
    // The room a header takes beyond its column's cells goes first.
    std::vector<int> cell_floors = floors;
    for (const size_t k : group) cell_floors[k] = std::max(floors[k], fitting.cell_widths[k]);
    widths = capped_to_fit(widths, group, cell_floors, fitting.limit);
    widths = capped_to_fit(widths, group, floors, fitting.limit);
  }
  return total_width(widths) <= fitting.limit;
}

// The widths the columns get in the limit; left_out for a column not shown.
std::vector<int> fit(const Fitting& fitting) {
  if (fitting.limit <= 0 || total_width(fitting.natural) <= fitting.limit) return fitting.natural;
  const auto droppable = [&](size_t k) { return fitting.rules[k].droppable; };
  const auto kept = [&](size_t k) { return !fitting.rules[k].droppable; };
  const std::vector<int>& floors = fitting.floors;
  // Leave out none, then one droppable column after another, lowest rank first, cutting the
  // droppable ones left.
  std::vector<size_t> leave_order;
  for (const int rank : fitting.ranks) {
    for (size_t k = 0; k < floors.size(); ++k) {
      if (fitting.rules[k].give_way == rank && droppable(k)) leave_order.push_back(k);
    }
  }
  std::vector<int> widths;
  for (size_t leave = 0; leave <= leave_order.size(); ++leave) {
    widths = fitting.natural;
    for (size_t i = 0; i < leave; ++i) widths[leave_order[i]] = left_out;
    if (cut_to_fit(fitting, widths, floors, droppable)) return widths;
  }
  if (cut_to_fit(fitting, widths, floors, kept)) return widths;
  cut_to_fit(fitting, widths, std::vector<int>(floors.size(), 1), kept);
  return widths;
}

// The cell cut to width columns, ending in the ellipsis mark when cut, padded with blanks.
void append_cell(std::string& out, const Cell& cell, int width, terminal::TextMode mode) {
  if (cell.width <= width) {
    out += cell.text;
    out.append(static_cast<size_t>(width - cell.width), ' ');
    return;
  }
  const std::string_view mark = mode == terminal::TextMode::utf8 ? "\xE2\x80\xA6" : "~";
  const int room = width - 1;
  int used = 0;
  std::string_view rest = cell.text;
  while (!rest.empty()) {
    const size_t length = terminal::character_length(rest, mode);
    const int w = terminal::character_width(rest.substr(0, length), mode);
    if (used + w > room) break;
    out.append(rest.substr(0, length));
    used += w;
    rest.remove_prefix(length);
  }
  out += mark;
  out.append(static_cast<size_t>(room - used), ' ');
}

// The cells in the widths, without trailing blanks.
template <typename CellAt>
void append_cells(std::string& out, size_t count, CellAt cell_at, const std::vector<int>& widths,
                  terminal::TextMode mode) {
  const size_t row_start = out.size();
  bool first = true;
  for (size_t k = 0; k < count; ++k) {
    if (widths[k] == left_out) continue;
    if (!first) out.append(separator_width, ' ');
    first = false;
    append_cell(out, cell_at(k), widths[k], mode);
  }
  // No trailing blanks: a terminal line ends where its text does.
  const size_t last = out.find_last_not_of(' ');
  out.resize(last == std::string::npos || last < row_start ? row_start : last + 1);
  out += '\n';
}

}  // namespace

std::vector<ColumnRule> contact_column_rules() {
  return {contact_rules.begin(), contact_rules.end()};
}

void set_contact_row(std::vector<std::string_view>& row, const contacts::Contact& contact) {
  row.assign(contact.fields.begin(), contact.fields.end());
}

TableMeasure start_measure(std::vector<ColumnRule> rules, terminal::TextMode mode) {
  TableMeasure measure{std::move(rules), {}, {}};
  for (const ColumnRule& rule : measure.rules) {
    measure.header_widths.push_back(make_cell(rule.header, mode).width);
  }
  measure.cell_widths.assign(measure.rules.size(), 0);
  return measure;
}

void measure_row(TableMeasure& measure, const std::vector<std::string_view>& row,
                 terminal::TextMode mode) {
  for (size_t k = 0; k < measure.cell_widths.size(); ++k) {
    measure.cell_widths[k] = std::max(measure.cell_widths[k], make_cell(row[k], mode).width);
  }
}

std::vector<int> fitted_widths(const TableMeasure& measure, int width) {
  const size_t count = measure.rules.size();
  Fitting fitting{measure.rules, std::vector<int>(count, 0), {}, {}, measure.cell_widths, width};
  for (size_t k = 0; k < count; ++k) {
    fitting.natural[k] = std::max(measure.cell_widths[k], measure.header_widths[k]);
    fitting.floors.push_back(measure.rules[k].droppable
                                 ? std::max(measure.header_widths[k], narrowest_droppable)
                                 : narrowest_cut);
    fitting.ranks.push_back(measure.rules[k].give_way);
  }
  std::sort(fitting.ranks.begin(), fitting.ranks.end());
  fitting.ranks.erase(std::unique(fitting.ranks.begin(), fitting.ranks.end()), fitting.ranks.end());
  return fit(fitting);
}

void append_header_row(std::string& out, const TableMeasure& measure,
                       const std::vector<int>& widths, terminal::TextMode mode) {
  append_cells(
      out, measure.rules.size(), [&](size_t k) { return make_cell(measure.rules[k].header, mode); },
      widths, mode);
}

void append_table_row(std::string& out, const std::vector<std::string_view>& row,
                      const std::vector<int>& widths, terminal::TextMode mode) {
  append_cells(
      out, row.size(), [&](size_t k) { return make_cell(row[k], mode); }, widths, mode);
}

std::vector<TableColumn> contact_columns(const std::vector<contacts::Contact>& contacts) {
  std::vector<TableColumn> columns;
  for (size_t k = 0; k < contacts::field_count; ++k) {
    TableColumn column{contact_rules[k], {}};
    column.cells.reserve(contacts.size());
    for (const contacts::Contact& contact : contacts) column.cells.push_back(contact.fields[k]);
    columns.push_back(std::move(column));
  }
  return columns;
}

std::string format_table(const std::vector<TableColumn>& columns, int width,
                         terminal::TextMode mode) {
  std::vector<ColumnRule> rules;
  size_t rows = 0;
  for (const TableColumn& column : columns) {
    rules.push_back(column.rule);
    rows = std::max(rows, column.cells.size());
  }
  TableMeasure measure = start_measure(std::move(rules), mode);
  std::vector<std::string_view> row(columns.size());
  const auto set_row = [&](size_t r) {
    for (size_t k = 0; k < columns.size(); ++k) row[k] = columns[k].cells[r];
  };
  for (size_t r = 0; r < rows; ++r) {
    set_row(r);
    measure_row(measure, row, mode);
  }
  const std::vector<int> widths = fitted_widths(measure, width);
  std::string out;
  append_header_row(out, measure, widths, mode);
  for (size_t r = 0; r < rows; ++r) {
    set_row(r);
    append_table_row(out, row, widths, mode);
  }
  return out;
}

}  // namespace nw::cli
