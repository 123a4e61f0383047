// The terminal: standard output, standard input and the keyboard (the operating-system side).
//
// Guarantees:
// - Output is written at once, never buffered, so everything written is on the screen before the
//   program waits for input. Nothing is ever written to standard error.
// - While the program waits for input at a terminal, the terminal is in its input mode: no
//   canonical line editing, no echo, the suspend and quit characters and flow control off (so
//   Ctrl-Z, Ctrl-\, Ctrl-S, Ctrl-Q, Ctrl-V and Ctrl-O arrive as codes), Ctrl-C still interrupts,
//   output processing kept ("\n" starts a new line at column 1).
// - After start_console(), the terminal mode found at start is restored on every way out: the
//   normal end (return from main or exit()), and SIGINT, SIGTERM and SIGHUP, after which the
//   process ends by that signal with its conventional status.
// - Keys are reported as in terminal/keys.h: 1 to 255 for characters, 256 + scan code for keys
//   without a character, 27 for a lone Escape.
// - The text mode is found once, at the first call of text_mode(), which needs no
//   start_console(): UTF-8 where the terminal's character set is UTF-8 (POSIX: the LC_CTYPE
//   locale of the environment; Windows: the console's output code page 65001), byte mode
//   everywhere else, also without a terminal. On a UTF-8 Windows console the line input
//   delivers each typed character as its UTF-8 bytes, one code per byte.
// - The full screen (start_screen() to end_screen()) is the terminal's alternate screen, in the
//   input mode, with line wrapping off; VT sequences are understood (the Windows console's
//   virtual-terminal mode is switched on). Every way out restores what was found: end_screen(),
//   the normal end, the termination requests above, and a crash (a fatal signal, an unhandled
//   exception) before the process ends by it. read_screen_key() gives terminal::key_resized
//   once the window has changed size, and on a UTF-8 terminal each typed character as its UTF-8
//   bytes, one code per byte.
#pragma once

#include <string_view>

#include "terminal/text_mode.h"

namespace nw::platform {

// Call once, before any other console operation.
void start_console();
// How the terminal's bytes make characters; may be called before start_console().
terminal::TextMode text_mode();
// Writes the bytes to standard output.
void write_output(std::string_view bytes);
// One key press at the terminal keyboard itself, also when standard input is redirected; not
// echoed, no Enter needed. -1 when there is no terminal or it can no longer be read.
int read_keyboard_key();
// True when standard input is a terminal.
bool input_is_terminal();
// One key typed at the terminal that is standard input; -1 when it can no longer be read.
int read_input_key();
// The next byte of standard input when it is not a terminal; -1 at its end or on a failure.
int read_input_byte();

struct ScreenSize {
  int columns = 80;
  int rows = 24;
};
// After start_console(): takes the whole terminal; false (nothing changed) when standard output
// or the keyboard is no terminal.
bool start_screen();
// Gives the terminal back as start_screen() found it.
void end_screen();
// The window's size in character cells.
ScreenSize screen_size();
// One key at the keyboard, or terminal::key_resized; -1 when it can no longer be read. With a
// wait of 0 or more milliseconds, terminal::key_idle once that long passed without a key.
int read_screen_key(int wait_milliseconds = -1);

}  // namespace nw::platform
