// The prompt-level input and output of the address book's dialogues, over the terminal.
//
// Guarantees:
// - write_text() and write_text_value() write one byte per character code and add nothing; they
//   keep track of the screen column since the last line end written, which the line editing at
//   a terminal uses (so a label counts).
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
// Writes the bytes of a text Value; anything else writes nothing.
void write_text_value(const Value& text);
int read_key();
std::optional<std::string> read_line();
Value read_field(std::string_view label);

}  // namespace nw::app
