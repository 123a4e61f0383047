// The prompt-level input and output of the address book's dialogues, over the terminal.
//
// Guarantees:
// - write_text() writes one byte per character code and adds nothing; it keeps track of the
//   screen column since the last line end written, which the line editing at a terminal uses (so
//   a label counts). The column counts characters by their screen width in the terminal's text
//   mode (terminal/display_text.h): in byte mode one column per byte.
// - write_stored_text() writes a stored text so that it cannot drive the terminal: its control
//   codes show as "?" (terminal::safe_for_terminal); the stored bytes stay as they are.
// - read_key() never echoes and needs no Enter; -1 means the keyboard cannot be read.
// - read_line() gives a line with its line end "\n" (the last line of a redirected stream may
//   lack it), or nothing at end of input. At a terminal the line is edited in place and Enter is
//   not echoed. From a redirected stream carriage returns are dropped and a Ctrl-Z byte ends it.
// - read_field() writes its label, reads a line, writes "\n" and gives the line without its line
//   end: the empty text for Enter alone and at end of input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <namewell/value.h>

namespace nw::app {

void write_text(std::string_view bytes);
// Writes the bytes of a text Value read from the store, each control code as "?"; anything
// other than a text writes nothing.
void write_stored_text(const Value& text);
int read_key();
std::optional<std::string> read_line();
Value read_field(std::string_view label);

}  // namespace nw::app
