// UTF-8 steps and the Windows-1252 reading of a byte (see utf8.h).
#include "contact/utf8.h"

#include <array>

namespace nw::contact {
namespace {

// Windows-1252 at 0x80 to 0x9F; the five undefined bytes keep their C1 code point.
constexpr std::array<char16_t, 32> windows_1252_high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

Utf8Step next_utf8(std::string_view text, size_t pos) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(pos);
  if (lead < 0x80) return {lead, 1};
  size_t length;
  char32_t code;
  char32_t minimum;
  // 0xC0 and 0xC1 could only begin overlong forms, so they fall through to the refusal with the
  // stray continuation bytes and 0xF5 upward.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return {0, 0};
  }
  // Subtracting from the size cannot wrap, because pos lies inside the text; a sequence cut off by
  // the end is refused before its bytes are read.
  if (text.size() - pos < length) return {0, 0};
  for (size_t i = 1; i < length; ++i) {
    if (!is_utf8_continuation(text[pos + i])) return {0, 0};
    // Each continuation byte adds six low bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code = (code << 6) | (at(pos + i) & 0x3F);
  }
  // The lead byte alone cannot rule these out: E0 80 80 gives 0, ED A0 80 gives 0xD800 and F4 90
  // 80 80 gives 0x110000.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0, 0};
  return {code, length};
}

// Empty text is valid.
bool is_valid_utf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Step step = next_utf8(text, pos);
    if (step.length == 0) return false;
    pos += step.length;
  }
  return true;
}

// The code point is not checked, so a surrogate passed here gives bytes that next_utf8 refuses.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // For example, 0xFC becomes C3 BC.
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

char32_t windows_1252_code(unsigned char byte) {
  // The range test keeps the index within 0 to 31; other bytes are their own code points.
  return byte >= 0x80 && byte < 0xA0 ? windows_1252_high[byte - 0x80] : byte;
}

}  // namespace nw::contact
