/*
 * Cuts bytes into characters from the front: character_length() delimits one, the control,
 * validity and width tests classify it, and the loops in safe_for_terminal() and display_width()
 * drop it and go on. Those tests rely on the cut: in UTF-8 mode a piece of one byte is ASCII or
 * invalid, and a longer one is a complete sequence, decoded without further checks.
 */
#include "terminal/display_text.h"

#include <algorithm>
#include <iterator>

#include "terminal/width_table.h"

namespace nw::terminal {

namespace {

bool is_continuation(uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

bool in_ranges(const width_table::CodePointRange* first, const width_table::CodePointRange* last,
               char32_t code_point) {
  // The ranges must be sorted and must not overlap: the search finds the first one that starts
  // after the code point, so only the one before it can hold it.
  const auto after = std::upper_bound(
      first, last, code_point,
      [](char32_t value, const width_table::CodePointRange& range) { return value < range.first; });
  return after != first && code_point <= std::prev(after)->last;
}

}  // namespace

int utf8_sequence_length(uint8_t first) {
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

bool continues_utf8_sequence(std::string_view started, uint8_t next) {
  if (!is_continuation(next)) return false;
  // Once two bytes are taken, the second has already passed the checks below, so a later byte need
  // only be a continuation.
  if (started.size() != 1) return true;
  // The second byte is where overlong forms, surrogates and code points past U+10FFFF show.
  switch (static_cast<uint8_t>(started[0])) {
    case 0xE0:
      return next >= 0xA0;
    case 0xED:
      return next <= 0x9F;
    case 0xF0:
      return next >= 0x90;
    case 0xF4:
      return next <= 0x8F;
  }
  return true;
}

char32_t utf8_code_point(std::string_view sequence) {
  const auto first = static_cast<uint8_t>(sequence[0]);
  if (sequence.size() == 1) return first;
  // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2
  // 82 AC gives 2, then 0x82, then 0x20AC.
  char32_t code_point = first & (0x7F >> sequence.size());
  for (size_t k = 1; k < sequence.size(); ++k) {
    code_point = (code_point << 6) | (static_cast<uint8_t>(sequence[k]) & 0x3F);
  }
  return code_point;
}

int code_point_width(char32_t code_point) {
  using namespace width_table;
  if (in_ranges(std::begin(zero_width), std::end(zero_width), code_point)) return 0;
  if (in_ranges(std::begin(double_width), std::end(double_width), code_point)) return 2;
  return 1;
}

size_t character_length(std::string_view bytes, TextMode mode) {
  if (mode == TextMode::bytes) return 1;
  const int length = utf8_sequence_length(static_cast<uint8_t>(bytes[0]));
  if (length <= 1 || static_cast<size_t>(length) > bytes.size()) return 1;
  for (int k = 1; k < length; ++k) {
    // Only the first byte is split off and the rest is looked at afresh, so E2 82 41 makes three
    // characters.
    if (!continues_utf8_sequence(bytes.substr(0, k), static_cast<uint8_t>(bytes[k]))) return 1;
  }
  return static_cast<size_t>(length);
}

bool is_invalid_byte(std::string_view character, TextMode mode) {
  return mode == TextMode::utf8 && character.size() == 1 &&
         static_cast<uint8_t>(character[0]) >= 0x80;
}

bool is_control_character(std::string_view character, TextMode mode) {
  const auto first = static_cast<uint8_t>(character[0]);
  if (character.size() == 1) return first < 0x20 || first == 0x7F;
  return mode == TextMode::utf8 && utf8_code_point(character) <= 0x9F;
}

int character_width(std::string_view character, TextMode mode) {
  if (mode == TextMode::bytes || character.size() == 1) return 1;
  return code_point_width(utf8_code_point(character));
}

std::string safe_for_terminal(std::string_view bytes, TextMode mode) {
  std::string safe;
  safe.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::string_view character = bytes.substr(0, character_length(bytes, mode));
    // A C1 control of two bytes, such as C2 85, becomes a single "?", so the result never outgrows
    // the reserved size.
    if (is_control_character(character, mode) || is_invalid_byte(character, mode)) {
      safe.push_back('?');
    } else {
      safe.append(character);
    }
    bytes.remove_prefix(character.size());
  }
  return safe;
}

int display_width(std::string_view bytes, TextMode mode) {
  int width = 0;
  while (!bytes.empty()) {
    const std::string_view character = bytes.substr(0, character_length(bytes, mode));
    width += character_width(character, mode);
    bytes.remove_prefix(character.size());
  }
  return width;
}

}  // namespace nw::terminal
