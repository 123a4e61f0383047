/*
 * Applies one key at a time to a line of text kept as bytes. edit_field() first settles a
 * half-typed character, then apply_key() moves the cursor, erases, or hands a typed byte to
 * type_byte(), which holds it in pending until the character is whole. Editing leaves the scroll
 * alone, so scroll_to_cursor() has to follow it, with the same mode throughout because the mode
 * decides the boundaries.
 */
#include "terminal/field_editor.h"

#include <string_view>
#include <utility>

#include "terminal/display_text.h"
#include "terminal/keys.h"

namespace nw::terminal {

namespace {

constexpr int ctrl_k = 11;
constexpr int ctrl_u = 21;
constexpr int ctrl_w = 23;
constexpr int backspace = 127;
constexpr int ctrl_h = 8;

// The offset where the character before `offset` starts.
size_t previous_boundary(std::string_view text, size_t offset, TextMode mode) {
  // Walks from the start because a continuation byte may belong to a sequence or stand alone as an
  // invalid character, which only the bytes before it tell. An offset of 0 gives 0.
  size_t at = 0;
  size_t before = 0;
  while (at < offset) {
    before = at;
    at += character_length(text.substr(at), mode);
  }
  return before;
}

size_t next_boundary(std::string_view text, size_t offset, TextMode mode) {
  if (offset >= text.size()) return text.size();
  return offset + character_length(text.substr(offset), mode);
}

void insert_at_cursor(FieldEditor& field, std::string_view bytes) {
  field.text.insert(field.cursor, bytes);
  field.cursor += bytes.size();
}

// Adds a typed byte to the character being gathered; inserts it once whole.
void type_byte(FieldEditor& field, uint8_t byte, TextMode mode) {
  if (mode == TextMode::bytes) return insert_at_cursor(field, std::string(1, char(byte)));
  if (!field.pending.empty() && !continues_utf8_sequence(field.pending, byte)) {
    insert_at_cursor(field, std::exchange(field.pending, {}));
  }
  field.pending.push_back(static_cast<char>(byte));
  const int length = utf8_sequence_length(static_cast<uint8_t>(field.pending[0]));
  // A byte that starts no sequence has length 0 and goes in at once, since no later byte could
  // complete it.
  if (length == 0 || field.pending.size() == static_cast<size_t>(length)) {
    insert_at_cursor(field, std::exchange(field.pending, {}));
  }
}

bool is_space(char c) {
  return c == ' ' || c == '\t';
}

// Comparing single bytes cannot split a character: every byte of a longer UTF-8 sequence is 0x80
// or more. In "ab cd  " with the cursor at 7, start goes to 5, then 3, leaving "ab ".
void erase_word_before_cursor(FieldEditor& field) {
  size_t start = field.cursor;
  while (start > 0 && is_space(field.text[start - 1])) --start;
  while (start > 0 && !is_space(field.text[start - 1])) --start;
  field.text.erase(start, field.cursor - start);
  field.cursor = start;
}

bool apply_key(FieldEditor& field, int key, TextMode mode) {
  std::string& text = field.text;
  switch (key) {
    case key_left:
      field.cursor = previous_boundary(text, field.cursor, mode);
      return true;
    case key_right:
      field.cursor = next_boundary(text, field.cursor, mode);
      return true;
    case key_home:
      field.cursor = 0;
      return true;
    case key_end:
      field.cursor = text.size();
      return true;
    case key_delete:
      text.erase(field.cursor, next_boundary(text, field.cursor, mode) - field.cursor);
      return true;
    case backspace:
    case ctrl_h: {
      const size_t start = previous_boundary(text, field.cursor, mode);
      text.erase(start, field.cursor - start);
      field.cursor = start;
      return true;
    }
    case ctrl_u:
      text.erase(0, field.cursor);
      field.cursor = 0;
      return true;
    case ctrl_k:
      text.erase(field.cursor);
      return true;
    case ctrl_w:
      erase_word_before_cursor(field);
      return true;
  }
  if (key >= 32 && key <= 255 && key != backspace) {
    type_byte(field, static_cast<uint8_t>(key), mode);
    return true;
  }
  return false;
}

}  // namespace

FieldEditor field_with(std::string text) {
  FieldEditor field;
  field.text = std::move(text);
  field.cursor = field.text.size();
  return field;
}

bool edit_field(FieldEditor& field, int key, TextMode mode) {
  const bool typed = key >= 128 && key <= 255 && mode == TextMode::utf8;
  // Any key but a further byte of a character ends the character being gathered as it stands.
  if (!typed && !field.pending.empty()) insert_at_cursor(field, std::exchange(field.pending, {}));
  return apply_key(field, key, mode);
}

int cursor_column(const FieldEditor& field, TextMode mode) {
  return display_width(std::string_view(field.text).substr(0, field.cursor), mode);
}

void scroll_to_cursor(FieldEditor& field, int width, TextMode mode) {
  const int column = cursor_column(field, mode);
  // With a width of 0 the last line would scroll one column past the cursor. At width 10 and
  // scroll 0, column 25 gives scroll 16, showing columns 16 to 25.
  if (width < 1) width = 1;
  if (column < field.scroll) field.scroll = column;
  if (column >= field.scroll + width) field.scroll = column - width + 1;
}

}  // namespace nw::terminal
