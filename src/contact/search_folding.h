// The folding by which the search compares text, shared by every search of contacts (the command
// line's search and query, the browser's find, sort keys and duplicates): Unicode simple case
// folding ("MÜLLER" is "müller", "Σ", "σ" and "ς" alike), then every accent mark dropped
// ("Müller" is "muller", a decomposed "u" + U+0308 is "u"), and a few letters that do not
// decompose written as their base letters (ß ss, æ ae, œ oe, ø o, ł l, đ d, ð d, þ th, ħ h, ı i,
// ŧ t); no spelling out ("Müller" is not "mueller"). Text that is not valid UTF-8 is read as
// Windows-1252 first, as every export reads it. The tables are generated (case_fold_table.h,
// base_letter_table.h, each by the script beside it).
//
// Guarantees: folded text holds no ASCII capital, and folding it again changes nothing; ASCII
// text is folded by lowering A-Z alone, without a branch for each byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nw::contact {

// Appends `text` folded.
void append_search_folded(std::string& out, std::string_view text);

// The folding of ASCII: lowers A-Z of the bytes in place and gives the bitwise or of them (below
// 0x80 when all are ASCII).
unsigned char lower_ascii(char* bytes, size_t n);
// Appends the text with A-Z lowered.
void append_ascii_lowered(std::string& out, std::string_view text);
bool is_ascii(std::string_view text);

}  // namespace nw::contact
