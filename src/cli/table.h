// The contact listing as an aligned table for a terminal: a header row and one row per contact,
// columns separated by two blanks and fitted to the terminal's width.
//
// Guarantees:
// - Every cell is shown through safe_for_terminal(): no stored byte reaches the terminal as a
//   control code. Widths are screen columns in the terminal's text mode.
// - When the natural widths do not fit, the widest columns are narrowed first (to no less than
//   their header or 4 columns), and a cut cell ends in "~" (byte mode) or "…" (UTF-8 mode).
// - Linear in the size of the contacts.
// - The same table can be made in two passes over the contacts, never holding them all: the
//   widths from every contact first (table_header_widths, widen_for_row, fitted_widths), then
//   the header and each row at those widths. format_table() is exactly that over a vector.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "contacts/contact.h"
#include "terminal/text_mode.h"

namespace nw::cli {

// The screen columns of each of the table's columns.
using TableWidths = std::array<int, contacts::field_count>;

// The natural widths of the header row alone.
TableWidths table_header_widths(terminal::TextMode mode);
// Widens the natural widths to hold the contact's cells.
void widen_for_row(TableWidths& natural, const contacts::Contact& contact, terminal::TextMode mode);
// The widths the rows are written at: the natural ones fitted to width (0: no limit).
TableWidths fitted_widths(const TableWidths& natural, int width);
void append_header_row(std::string& out, const TableWidths& widths, terminal::TextMode mode);
void append_contact_row(std::string& out, const contacts::Contact& contact,
                        const TableWidths& widths, terminal::TextMode mode);

// width 0: no limit.
std::string format_table(const std::vector<contacts::Contact>& contacts, int width,
                         terminal::TextMode mode);

}  // namespace nw::cli
