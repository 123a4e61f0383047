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
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "contacts/contact.h"
#include "terminal/text_mode.h"

namespace nw::cli {

struct TableColumn {
  std::string_view header;
  std::vector<std::string> cells;  // one per row, as stored
  int give_way = 0;                // lower ranks give way first
  bool droppable = false;          // may be left out when the width is too small for it
};

// The listing's columns of the contacts, in record order (first name to e-mail); more columns may
// be added behind them.
std::vector<TableColumn> contact_columns(const std::vector<contacts::Contact>& contacts);

// The table of the columns (all with as many cells) in `width` columns; width 0: no limit.
std::string format_table(const std::vector<TableColumn>& columns, int width,
                         terminal::TextMode mode);

}  // namespace nw::cli
