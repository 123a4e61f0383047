// What bytes look like on the terminal: where their characters begin and end, how many screen
// columns each takes, and a form of stored bytes that cannot drive the terminal.
//
// Guarantees:
// - Byte mode: every byte is one character of one column.
// - UTF-8 mode: a complete, valid sequence is one character (overlong forms, surrogates and code
//   points above U+10FFFF are not valid); any other byte is a character of its own. A character
//   takes the columns a UTF-8 terminal gives its code point: 2 for East Asian Wide and Fullwidth,
//   0 for combining marks and other zero-width characters, 1 otherwise, also for an invalid byte
//   or an unprintable code point.
// - safe_for_terminal() writes every control code as "?": the bytes 0 to 31 and 127 in both
//   modes, and in UTF-8 mode the C1 controls U+0080 to U+009F and every invalid byte too (a
//   terminal shows those in ways of its own). Every other character is kept byte for byte, so
//   in byte mode the bytes 128 to 255 pass unchanged, as letters of the console's code page.
// - display_width(bytes) is the number of columns that safe_for_terminal(bytes) takes.
// Nothing here touches a device or depends on the process's locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/text_mode.h"

namespace nw::terminal {

// The length of the UTF-8 sequence that starts with this byte: 1 for ASCII, 2 to 4 for a lead
// byte, 0 for a byte that starts none (continuation bytes, C0, C1 and F5 to FF).
int utf8_sequence_length(uint8_t first);
// True when `next` may follow `started`, the first 1 to 3 bytes of a sequence that are valid so
// far, without making it overlong, a surrogate or greater than U+10FFFF.
bool continues_utf8_sequence(std::string_view started, uint8_t next);
// The code point of a complete, valid sequence.
char32_t utf8_code_point(std::string_view sequence);
// Screen columns of a code point on a UTF-8 terminal: 0, 1 or 2.
int code_point_width(char32_t code_point);

// The length in bytes of the character that starts non-empty bytes.
size_t character_length(std::string_view bytes, TextMode mode);
// The columns of one character as character_length() delimits it.
int character_width(std::string_view character, TextMode mode);
// True for a character of one byte that is no valid sequence (UTF-8 mode only).
bool is_invalid_byte(std::string_view character, TextMode mode);
// True for a control code: the bytes 0 to 31 and 127, and in UTF-8 mode U+0080 to U+009F.
bool is_control_character(std::string_view character, TextMode mode);

std::string safe_for_terminal(std::string_view bytes, TextMode mode);
int display_width(std::string_view bytes, TextMode mode);

}  // namespace nw::terminal
