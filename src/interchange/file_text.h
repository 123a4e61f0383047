// The text of a field as the exchange files (vCard and CSV) carry it: UTF-8 by the exchange rule
// of encoding.h, without the control characters those formats do not allow raw.
//
// Guarantees:
// - Removed: the C0 controls but tab, CR and LF (U+0000 to U+001F), and DEL (U+007F). Neither
//   a vCard text value (RFC 6350: line breaks are written as "\n", tab is white space) nor a CSV
//   field (RFC 4180: line breaks inside quotes) has a way to carry them, and a reader that
//   stops at NUL, or a terminal that obeys ESC, would make them do harm. Tab, CR and LF are kept
//   for the writers to escape or quote.
// - Kept: everything else, also the C1 code points that Windows-1252's undefined bytes become
//   (both formats allow any UTF-8 character), so no letter is lost.
// - A file written from a book that holds them therefore reads back to the contacts it shows,
//   and those write the same file again.
#pragma once

#include <string>
#include <string_view>

#include "interchange/encoding.h"

namespace nw::interchange {

// True for a byte that is one of the removed control characters.
bool is_unwritable_control(char byte);

// Appends the field's text: the exchange rule's UTF-8, without the removed characters.
void append_as_file_text(std::string& out, std::string_view field, Encoding legacy);
std::string to_file_text(std::string_view field, Encoding legacy = Encoding::windows_1252);

}  // namespace nw::interchange
