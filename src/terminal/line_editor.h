// The line editing of the terminal as a state machine fed with key codes (see keys.h).
//
// Guarantees:
// - Characters with codes 26 to 255 except 127 are collected and echoed while the cursor column
//   is at most 78 (columns counted from 1); further characters are ignored. In byte mode every
//   such code is one character of one column. In UTF-8 mode the bytes of a complete, valid
//   sequence are one character of the width display_text.h gives it; the editor holds the first
//   bytes of a sequence, without echo, until it is complete. When a key that cannot continue it
//   arrives (another character, Enter, Backspace, any other key), each held byte becomes a
//   character of its own, in order, and then the key is handled. A byte that is no valid
//   sequence, and a C1 control, is echoed as "?"; the line keeps the byte itself.
// - Backspace (127 or 8) and the Left key erase the last collected character: all its bytes from
//   the line and its columns on the screen, with "\b \b" for each column. Characters of width 0
//   (combining marks) are erased together with the character before them, so that the screen
//   always shows exactly the line. With nothing collected they do nothing.
// - Enter (13 or 10) ends the line and is not echoed. The line is then the collected characters
//   followed by "\n", or end of input when its first character is Ctrl-Z (26).
// - Every other key is ignored.
// It touches no device: the caller writes the echo and reads the keys.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "terminal/text_mode.h"

namespace nw::terminal {

struct CollectedCharacter {
  size_t length;  // bytes in the line
  int width;      // columns on the screen
};

struct LineEditor {
  std::string collected;
  int column = 1;  // the screen column where the next echoed character lands
  bool finished = false;
  TextMode mode = TextMode::bytes;
  std::vector<CollectedCharacter> characters;  // one entry per collected character, in order
  std::string held;  // UTF-8 mode: the first bytes of a sequence not yet complete
};

// An editor for a line whose first character lands in the given column.
LineEditor start_line(int column, TextMode mode = TextMode::bytes);
// Handles one key; returns the bytes to echo (empty when nothing changes on the screen).
std::string edit_line(LineEditor& editor, int key);
// Once finished: true when the line stands for end of input.
bool is_end_of_input(const LineEditor& editor);
// Once finished and not end of input: the line with its line end.
std::string finished_line(const LineEditor& editor);

}  // namespace nw::terminal
