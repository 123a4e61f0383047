/*
 * Applies key codes to a one-line text field: a key is looked up in the table of editing keys
 * first, and only one that no entry lists is tried as a typed byte. In UTF-8 mode the bytes from
 * 128 up wait in `pending` until they form a character, and any other key first puts the waiting
 * bytes into the text. Scrolling is a separate step: edit_field() leaves `scroll` as it is, so
 * scroll_to_cursor() has to follow with the field's width.
 */
#include "terminal/field_editor.h"

#include <array>
#include <string_view>
#include <utility>

#include "terminal/display_text.h"
#include "terminal/keys.h"

namespace nw::terminal {

namespace {

// The offset where the character before `offset` starts.
size_t previous_boundary(std::string_view text, size_t offset, TextMode mode) {
  // Walks from the start of the text, because a character's length is read from its first byte. In
  // UTF-8 mode, "a" and a two-byte character with offset 3 take `at` through 0, 1 and 3, and the
  // result is 1. Offset 0 gives 0, so Left and Backspace do nothing there.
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
  // The gathered bytes go in as they stand and the new byte starts afresh: after C3, a second C3
  // sends the first into the text and waits itself.
  if (!field.pending.empty() && !continues_utf8_sequence(field.pending, byte)) {
    insert_at_cursor(field, std::exchange(field.pending, {}));
  }
  field.pending.push_back(static_cast<char>(byte));
  // Length 0 is a byte that starts no sequence; it goes in at once, as nothing could complete it.
  const int length = utf8_sequence_length(static_cast<uint8_t>(field.pending[0]));
  if (length == 0 || field.pending.size() == static_cast<size_t>(length)) {
    insert_at_cursor(field, std::exchange(field.pending, {}));
  }
}

bool is_space(char c) {
  return c == ' ' || c == '\t';
}

void erase_word_before_cursor(FieldEditor& field) {
  // With the cursor at the end of "ab cd  ", `start` goes from 7 to 5 over the spaces, then to 3
  // over "cd", leaving "ab ".
  size_t start = field.cursor;
  while (start > 0 && is_space(field.text[start - 1])) --start;
  while (start > 0 && !is_space(field.text[start - 1])) --start;
  field.text.erase(start, field.cursor - start);
  field.cursor = start;
}

void move_left(FieldEditor& field, TextMode mode) {
  field.cursor = previous_boundary(field.text, field.cursor, mode);
}
void move_right(FieldEditor& field, TextMode mode) {
  field.cursor = next_boundary(field.text, field.cursor, mode);
}
void move_to_start(FieldEditor& field, TextMode) {
  field.cursor = 0;
}
void move_to_end(FieldEditor& field, TextMode) {
  field.cursor = field.text.size();
}
void delete_at_cursor(FieldEditor& field, TextMode mode) {
  // At the end of the text the count is 0 and nothing is erased.
  field.text.erase(field.cursor, next_boundary(field.text, field.cursor, mode) - field.cursor);
}
void delete_before_cursor(FieldEditor& field, TextMode mode) {
  const size_t start = previous_boundary(field.text, field.cursor, mode);
  field.text.erase(start, field.cursor - start);
  field.cursor = start;
}
void delete_to_start(FieldEditor& field, TextMode) {
  field.text.erase(0, field.cursor);
  field.cursor = 0;
}
void delete_to_end(FieldEditor& field, TextMode) {
  field.text.erase(field.cursor);
}
void delete_word(FieldEditor& field, TextMode) {
  erase_word_before_cursor(field);
}

// The count must match the entries: a larger one would leave an entry with a null action.
constexpr std::array<Binding<FieldEdit>, 9> editing_keys = {{
    {{key_left}, "Left", "move the cursor one character back", move_left},
    {{key_right}, "Right", "move the cursor one character on", move_right},
    {{key_home}, "Home", "move the cursor to the start", move_to_start},
    {{key_end}, "End", "move the cursor to the end", move_to_end},
    {{key_delete}, "Delete", "remove the character under the cursor", delete_at_cursor},
    {{key_backspace, key_ctrl_h},
     "Backspace",
     "remove the character before the cursor",
     delete_before_cursor},
    {{key_ctrl_u}, "Ctrl-U", "remove everything before the cursor", delete_to_start},
    {{key_ctrl_k}, "Ctrl-K", "remove everything from the cursor on", delete_to_end},
    {{key_ctrl_w}, "Ctrl-W", "remove the word before the cursor", delete_word},
}};

bool apply_key(FieldEditor& field, int key, TextMode mode) {
  if (const Binding<FieldEdit>* binding = binding_for<FieldEdit>(editing_keys, key)) {
    binding->action(field, mode);
    return true;
  }
  if (is_typed_byte(key)) {
    type_byte(field, static_cast<uint8_t>(key), mode);
    return true;
  }
  return false;
}

}  // namespace

std::span<const Binding<FieldEdit>> field_editing_keys() {
  return editing_keys;
}

FieldEditor field_with(std::string text) {
  FieldEditor field;
  field.text = std::move(text);
  field.cursor = field.text.size();
  return field;
}

bool edit_field(FieldEditor& field, int key, TextMode mode) {
  // The waiting bytes go in even when the key is not handled here, so a false result can come with
  // changed text: C3 and then Enter inserts C3 and returns false.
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
  // A width of 0 would put the scroll one column past the cursor.
  if (width < 1) width = 1;
  if (column < field.scroll) field.scroll = column;
  // With width 10 and scroll 0, column 10 gives scroll 1, so the cursor takes the last column
  // shown.
  if (column >= field.scroll + width) field.scroll = column - width + 1;
}

}  // namespace nw::terminal
