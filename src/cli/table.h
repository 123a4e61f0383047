// The contact listing as an aligned table for a terminal: a header row and one row per contact,
// columns separated by two blanks and fitted to the terminal's width.
//
// Guarantees:
// - Every cell is shown through safe_for_terminal(): no stored byte reaches the terminal as a
//   control code. Widths are screen columns in the terminal's text mode.
// - When the natural widths do not fit, the widest columns are narrowed first (to no less than
//   their header or 4 columns), and a cut cell ends in "~" (byte mode) or "…" (UTF-8 mode).
// - Linear in the size of the contacts.
#pragma once

#include <string>
#include <vector>

#include "contacts/contact.h"
#include "terminal/text_mode.h"

namespace nw::cli {

// width 0: no limit.
std::string format_table(const std::vector<contacts::Contact>& contacts, int width,
                         terminal::TextMode mode);

}  // namespace nw::cli
