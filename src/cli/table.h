// The contact listing as an aligned table for a terminal: a header row and one row per contact,
// columns separated by two blanks and fitted to the terminal's width.
//
// Guarantees:
// - Every cell is shown through safe_for_terminal(): no stored byte reaches the terminal as a
//   control code. Widths are screen columns in the terminal's text mode.
// - Each column is as wide as its widest cell or its header. When that does not fit, columns give
//   way by rank, the lowest first: the droppable ones are cut (none below its header or 8
//   columns), then left out one by one until the rest fits; only then are the others cut, rank by
//   rank, to 4 columns and at last to 1. Inside a rank the widest is cut first, and the room a
//   header takes beyond its cells goes before any cell is cut. So of the contact columns street,
//   state, zip code and city go first, then the names are cut, and the phone and the e-mail only
//   when nothing else can give way.
// - With the contact columns no line is wider than a width from 10 up, so the header never wraps.
//   A cut cell (or header) ends in "~" (byte mode) or "…" (UTF-8 mode).
// - Linear in the size of the cells.
// - The table can be made in two passes over the rows, never holding them all: a TableMeasure
//   takes every row first (measure_row), fitted_widths() then gives the widths, and the header
//   and each row are written at them. format_table() is exactly that over columns in memory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "contact/contact.h"
#include "terminal/text_mode.h"

namespace nw::cli {

// A column's header and its place in the fitting.
struct ColumnRule {
  std::string_view header;
  int give_way = 0;        // lower ranks give way first
  bool droppable = false;  // may be left out when the width is too small for it
};

// The listing's columns of contacts, in record order (first name to e-mail); more columns may be
// added behind them.
std::vector<ColumnRule> contact_column_rules();
// Sets row to the contact's cells in the order of contact_column_rules() (the contact must
// outlive the row's use).
void set_contact_row(std::vector<std::string_view>& row, const contacts::Contact& contact);

// The natural widths of the table's columns, measured row by row.
struct TableMeasure {
  std::vector<ColumnRule> rules;
  std::vector<int> header_widths;
  std::vector<int> cell_widths;  // the widest cell of each column so far, the header left aside
};
TableMeasure start_measure(std::vector<ColumnRule> rules, terminal::TextMode mode);
// Widens the measure to hold the row's cells (one per rule).
void measure_row(TableMeasure& measure, const std::vector<std::string_view>& row,
                 terminal::TextMode mode);
// The widths the rows are written at, fitted to width (0: no limit); a negative width leaves
// the column out.
std::vector<int> fitted_widths(const TableMeasure& measure, int width);
void append_header_row(std::string& out, const TableMeasure& measure,
                       const std::vector<int>& widths, terminal::TextMode mode);
void append_table_row(std::string& out, const std::vector<std::string_view>& row,
                      const std::vector<int>& widths, terminal::TextMode mode);

// Columns held in memory, for format_table.
struct TableColumn {
  ColumnRule rule;
  std::vector<std::string> cells;  // one per row, as stored
};
std::vector<TableColumn> contact_columns(const std::vector<contacts::Contact>& contacts);

// The table of the columns (all with as many cells) in `width` columns; width 0: no limit.
std::string format_table(const std::vector<TableColumn>& columns, int width,
                         terminal::TextMode mode);

}  // namespace nw::cli
