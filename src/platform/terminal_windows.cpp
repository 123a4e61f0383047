// The console on Windows: standard output, standard input and the console keyboard.
//
// Keys come from the console's input records, not from bytes: a key press with a character
// gives its code in the console's input code page, any other press 256 + its scan code; key
// releases and Shift, Ctrl or Alt alone give nothing (only the release of Alt that ends an
// Alt + keypad number gives that number's character). A held key gives its code once per repeat.
// While the program waits for a key, the console has no line input and no echo and Ctrl-C
// still interrupts; the mode found at start is restored at the normal end of the process and
// at Ctrl-C, Ctrl-Break and closing the console window. Output bytes go to standard output
// unchanged.
#include <windows.h>

#include <cstdlib>

#include "platform/terminal.h"
#include "platform/termination.h"
#include "terminal/keys.h"

namespace nw::platform {

namespace {

// One WriteFile call takes a 32-bit count; larger writes go in runs of this size.
constexpr size_t largest_write = size_t{1} << 30;

HANDLE keyboard = INVALID_HANDLE_VALUE;
DWORD found_mode = 0;
volatile LONG input_mode_set = 0;

// The rest of a held key's repeat count, handed out one press per call.
struct HeldKey {
  int code = 0;
  int repeats_left = 0;
};
HeldKey held_keyboard_key;
HeldKey held_input_key;

struct InputBuffer {
  char bytes[4096];
  DWORD filled = 0;
  DWORD next = 0;
};
InputBuffer input_buffer;

void restore_found_mode() {
  if (::InterlockedExchange(&input_mode_set, 0) != 0) ::SetConsoleMode(keyboard, found_mode);
}

void enter_input_mode() {
  if (input_mode_set != 0 || keyboard == INVALID_HANDLE_VALUE) return;
  DWORD mode =
      found_mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  mode |= ENABLE_PROCESSED_INPUT;
  if (::SetConsoleMode(keyboard, mode)) input_mode_set = 1;
}

bool is_modifier(WORD virtual_key) {
  return virtual_key == VK_SHIFT || virtual_key == VK_CONTROL || virtual_key == VK_MENU;
}

uint8_t character_of(const KEY_EVENT_RECORD& key) {
  return static_cast<uint8_t>(key.uChar.AsciiChar);
}

// The release of Alt after Alt + keypad digits carries the character they name.
bool is_alt_number_end(const KEY_EVENT_RECORD& key) {
  return !key.bKeyDown && key.wVirtualKeyCode == VK_MENU && character_of(key) != 0;
}

bool gives_a_key(const KEY_EVENT_RECORD& key) {
  return (key.bKeyDown && !is_modifier(key.wVirtualKeyCode)) || is_alt_number_end(key);
}

int scan_code_key(const KEY_EVENT_RECORD& key) {
  return terminal::key_extended + key.wVirtualScanCode;
}

// The command keyboard: a key the console marks as extended (keypad Enter and "/", the cursor
// block) never counts as a character.
int keyboard_code(const KEY_EVENT_RECORD& key) {
  const bool extended = (key.dwControlKeyState & ENHANCED_KEY) != 0;
  if (character_of(key) == 0 || (extended && key.bKeyDown)) return scan_code_key(key);
  return character_of(key);
}

// Line editing: every key with a character gives it, so the keypad Enter ends a line as Enter.
int line_code(const KEY_EVENT_RECORD& key) {
  if (character_of(key) == 0) return scan_code_key(key);
  return character_of(key);
}

int read_console_key(HANDLE input, HeldKey& held, int (*code_of)(const KEY_EVENT_RECORD&)) {
  enter_input_mode();
  if (held.repeats_left > 0) {
    --held.repeats_left;
    return held.code;
  }
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!::ReadConsoleInputA(input, &record, 1, &count) || count != 1) return -1;
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (!gives_a_key(key)) continue;
    held.code = code_of(key);
    held.repeats_left = key.wRepeatCount > 1 ? key.wRepeatCount - 1 : 0;
    return held.code;
  }
}

HANDLE standard_input() {
  return ::GetStdHandle(STD_INPUT_HANDLE);
}

}  // namespace

void start_console() {
  keyboard = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (keyboard != INVALID_HANDLE_VALUE && !::GetConsoleMode(keyboard, &found_mode)) {
    ::CloseHandle(keyboard);
    keyboard = INVALID_HANDLE_VALUE;
  }
  // Ctrl-C, Ctrl-Break and closing the console restore the mode too; they share the one handler
  // that also keeps them from cutting a database change short.
  handle_termination(restore_found_mode);
  if (keyboard != INVALID_HANDLE_VALUE) std::atexit(restore_found_mode);
}

void write_output(std::string_view bytes) {
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD done = 0;
    const DWORD run =
        static_cast<DWORD>(bytes.size() < largest_write ? bytes.size() : largest_write);
    if (!::WriteFile(output, bytes.data(), run, &done, nullptr) || done == 0) {
      return;
    }
    bytes.remove_prefix(done);
  }
}

int read_keyboard_key() {
  if (keyboard == INVALID_HANDLE_VALUE) return -1;
  return read_console_key(keyboard, held_keyboard_key, keyboard_code);
}

bool input_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(standard_input(), &mode) != 0;
}

int read_input_key() {
  return read_console_key(standard_input(), held_input_key, line_code);
}

int read_input_byte() {
  InputBuffer& buffer = input_buffer;
  if (buffer.next == buffer.filled) {
    DWORD n = 0;
    if (!::ReadFile(standard_input(), buffer.bytes, sizeof buffer.bytes, &n, nullptr) || n == 0) {
      return -1;
    }
    buffer.filled = n;
    buffer.next = 0;
  }
  return static_cast<uint8_t>(buffer.bytes[buffer.next++]);
}

}  // namespace nw::platform
