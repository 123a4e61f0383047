// UTF-8, the encoding of a contact's text as every format writes it: a sequence read and written
// one code point at a time, and the Windows-1252 reading of a byte, which is how text that is
// not UTF-8 is read (a byte of 0x81, 0x8D, 0x8F, 0x90 or 0x9D, undefined there, keeps the C1
// code point of its number, so no byte is lost). Pure functions over bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nw::contact {

// The code point of the UTF-8 sequence starting at `pos` and its length in bytes; length 0 when
// no valid sequence starts there (overlong forms, surrogates and values past U+10FFFF are not
// valid). `pos` must be less than text.size().
struct Utf8Step {
  char32_t code;
  size_t length;
};
Utf8Step next_utf8(std::string_view text, size_t pos);
// True for a byte that can only continue a UTF-8 sequence (10xxxxxx).
inline bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

bool is_valid_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t code);
// The code point of a byte read as Windows-1252.
char32_t windows_1252_code(unsigned char byte);

}  // namespace nw::contact
