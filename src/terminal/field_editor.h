// A one-line text field edited by keys, as the browser's forms and its filter line use it (the
// dialogue keeps its own line editor, line_editor.h).
//
// Guarantees:
// - The cursor always stands at a character boundary of the text (as display_text.h delimits
//   characters in the mode); Left, Right, Home, End, Delete and Backspace move over or remove
//   whole characters, so a UTF-8 character is never split.
// - Typed bytes are gathered into whole characters before they are inserted: in UTF-8 mode the
//   bytes of a sequence arrive one key each and go in together once complete; a byte that cannot
//   continue it ends the broken sequence, which goes in as typed.
// - Ctrl-U removes everything before the cursor, Ctrl-K everything from it, Ctrl-W the word
//   before it (the spaces before the cursor and the non-spaces before them).
// - The field shows `width` columns of the text from its scroll column; after every key the
//   scroll keeps the cursor inside those columns, wide characters counted by their columns.
// Nothing here touches a device.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "terminal/bindings.h"
#include "terminal/text_mode.h"

namespace nw::terminal {

struct FieldEditor {
  std::string text;
  size_t cursor = 0;    // a byte offset into text, at a character boundary
  int scroll = 0;       // the first column of the text that the field shows
  std::string pending;  // the first bytes of a UTF-8 character being typed
};

using FieldEdit = void (*)(FieldEditor& field, TextMode mode);
// The editing keys, one entry each: what edit_field() does with a key that is no typed byte,
// and what the help screens of the forms and the filter line show.
std::span<const Binding<FieldEdit>> field_editing_keys();

// A field holding the text, the cursor at its end.
FieldEditor field_with(std::string text);
// Applies one key; false when the key is none of the editing keys (the caller's to handle).
bool edit_field(FieldEditor& field, int key, TextMode mode);
// Moves the scroll so the cursor's column is one of the `width` shown.
void scroll_to_cursor(FieldEditor& field, int width, TextMode mode);
// The columns of the text before the cursor, as safe_for_terminal shows it.
int cursor_column(const FieldEditor& field, TextMode mode);

}  // namespace nw::terminal
