// Turns the bytes that a terminal sends into key codes: one code per key press.
//
// A byte that is no part of an escape sequence is its own code (1 to 255). The escape sequences
// of the cursor keys, Home, End, Insert, Delete, Page Up/Down and F1 to F12 (the VT100, xterm,
// rxvt and Linux console forms, with or without modifier parameters) give 256 plus the key's PC
// keyboard scan code, and Shift-Tab ("ESC [ Z") gives 256 + 15, the scan code of Tab; any other
// complete escape sequence gives 256, so a key without a character
// never looks like a character. An Escape that no sequence follows within the caller's short wait
// is the code 27.
//
// The decoder does no input itself: the caller feeds it bytes and tells it when the wait after an
// unfinished sequence has passed. It is the same on every platform that delivers such bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace nw::terminal {

inline constexpr int key_extended = 256;
inline constexpr int key_up = key_extended + 72;
inline constexpr int key_left = key_extended + 75;
inline constexpr int key_right = key_extended + 77;
inline constexpr int key_down = key_extended + 80;
inline constexpr int key_home = key_extended + 71;
inline constexpr int key_end = key_extended + 79;
inline constexpr int key_page_up = key_extended + 73;
inline constexpr int key_page_down = key_extended + 81;
inline constexpr int key_insert = key_extended + 82;
inline constexpr int key_delete = key_extended + 83;
inline constexpr int key_f1 = key_extended + 59;  // F1 to F10 are key_f1 + 0 .. key_f1 + 9
inline constexpr int key_f11 = key_extended + 133;
inline constexpr int key_f12 = key_extended + 134;
inline constexpr int key_shift_tab = key_extended + 15;
// Never made from bytes: the platform reports with it that the terminal window changed size.
inline constexpr int key_resized = 0x10000;
// Never made from bytes: the platform reports with it that no key came within the caller's wait.
inline constexpr int key_idle = 0x10001;

// The control keys by name: the one vocabulary every editor and view of the program uses. Each is
// the byte a terminal sends for it (Ctrl and a letter: the letter's code minus 64).
constexpr int control_key(char letter) {
  return letter & 0x1F;
}
inline constexpr int key_ctrl_d = control_key('D');
inline constexpr int key_ctrl_h = control_key('H');  // also sent by some terminals' Backspace
inline constexpr int key_tab = control_key('I');
inline constexpr int key_line_feed = control_key('J');
inline constexpr int key_ctrl_k = control_key('K');
inline constexpr int key_enter = control_key('M');
inline constexpr int key_ctrl_n = control_key('N');
inline constexpr int key_ctrl_o = control_key('O');
inline constexpr int key_ctrl_p = control_key('P');
inline constexpr int key_ctrl_u = control_key('U');
inline constexpr int key_ctrl_w = control_key('W');
inline constexpr int key_ctrl_z = control_key('Z');
inline constexpr int key_escape = 27;
inline constexpr int key_space = ' ';
inline constexpr int key_backspace = 127;

// Enter as a terminal sends it: carriage return, or line feed in some modes.
constexpr bool is_enter_key(int key) {
  return key == key_enter || key == key_line_feed;
}
// A byte typed as a character or as a part of one: 32 to 255 but 127 (Backspace). The browser's
// fields and every view take text by it; the dialogue's line editor also keeps the controls
// from Ctrl-Z on, as it always has (line_editor.h).
constexpr bool is_typed_byte(int key) {
  return key >= key_space && key <= 255 && key != key_backspace;
}

struct KeyDecoder {
  std::string pending;    // bytes of an unfinished escape sequence, starting with ESC
  std::deque<int> ready;  // decoded key codes not yet taken
};

// Feeds one byte; complete keys are appended to decoder.ready.
void decode_byte(KeyDecoder& decoder, uint8_t byte);
// True while an escape sequence is unfinished; the caller then waits briefly for more bytes.
bool awaits_more_bytes(const KeyDecoder& decoder);
// The wait after an unfinished sequence passed without a byte: the ESC becomes the code 27 and
// the bytes after it count as ordinary keys.
void end_of_pause(KeyDecoder& decoder);
// Takes the next decoded key code, or -1 when none is ready.
int take_key(KeyDecoder& decoder);

}  // namespace nw::terminal
