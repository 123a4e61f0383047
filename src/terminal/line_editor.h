// The line editing of the terminal as a state machine fed with key codes (see keys.h).
//
// Guarantees:
// - Codes 26 to 255 except 127 are collected and echoed while the cursor column is at most 78
//   (columns counted from 1); further characters are ignored.
// - Backspace (127 or 8) and the Left key erase the last collected character, on the screen with
//   "\b \b"; with nothing collected they do nothing.
// - Enter (13 or 10) ends the line and is not echoed. The line is then the collected characters
//   followed by "\n", or end of input when its first character is Ctrl-Z (26).
// - Every other key is ignored.
// It touches no device: the caller writes the echo and reads the keys.
#pragma once

#include <string>

namespace nw::terminal {

struct LineEditor {
  std::string collected;
  int column = 1;  // the screen column where the next echoed character lands
  bool finished = false;
};

// An editor for a line whose first character lands in the given column.
LineEditor start_line(int column);
// Handles one key; returns the bytes to echo (empty when nothing changes on the screen).
std::string edit_line(LineEditor& editor, int key);
// Once finished: true when the line stands for end of input.
bool is_end_of_input(const LineEditor& editor);
// Once finished and not end of input: the line with its line end.
std::string finished_line(const LineEditor& editor);

}  // namespace nw::terminal
