// The console on Windows: standard output, standard input and the console keyboard.
//
// Keys come from the console's input records, not from bytes: a key press with a character
// gives its code in the console's input code page, any other press 256 + its scan code; key
// releases and Shift, Ctrl or Alt alone give nothing (only the release of Alt that ends an
// Alt + keypad number gives that number's character). A held key gives its code once per repeat.
// On a console whose output code page is UTF-8 (65001), line input is read as Unicode and each
// character is handed out as its UTF-8 bytes.
// While the program waits for a key, the console has no line input and no echo and Ctrl-C
// still interrupts; the mode found at start is restored at the normal end of the process and
// at Ctrl-C, Ctrl-Break and closing the console window. Output bytes go to standard output
// unchanged.
// The full screen switches the console's output to virtual-terminal processing and its input to
// window events (a size change is a record of its own); both modes are put back on leaving.
#include <windows.h>

#include <cstdlib>
#include <deque>
#include <string>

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

// Key codes read from the console and not yet handed out: the repeats of a held key, or the
// further UTF-8 bytes of a character.
struct PendingCodes {
  std::deque<int> codes;
  wchar_t high_surrogate = 0;  // the first half of a character beyond U+FFFF
};
PendingCodes pending_keyboard_codes;
PendingCodes pending_input_codes;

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

// How key events are read: their characters as bytes of the console's input code page, or, on
// a UTF-8 console, as UTF-16 units that become UTF-8 bytes here.
enum class KeyCharacters { code_page, unicode };

uint8_t character_of(const KEY_EVENT_RECORD& key) {
  return static_cast<uint8_t>(key.uChar.AsciiChar);
}

bool has_character(const KEY_EVENT_RECORD& key, KeyCharacters characters) {
  if (characters == KeyCharacters::unicode) return key.uChar.UnicodeChar != 0;
  return character_of(key) != 0;
}

// The release of Alt after Alt + keypad digits carries the character they name.
bool is_alt_number_end(const KEY_EVENT_RECORD& key, KeyCharacters characters) {
  return !key.bKeyDown && key.wVirtualKeyCode == VK_MENU && has_character(key, characters);
}

bool gives_a_key(const KEY_EVENT_RECORD& key, KeyCharacters characters) {
  return (key.bKeyDown && !is_modifier(key.wVirtualKeyCode)) || is_alt_number_end(key, characters);
}

// The codes of one key press, once for each repeat of a held key.
void add_repeated(PendingCodes& pending, const KEY_EVENT_RECORD& key, std::string_view codes) {
  const int repeats = key.wRepeatCount > 1 ? key.wRepeatCount : 1;
  for (int k = 0; k < repeats; ++k) {
    for (char code : codes) pending.codes.push_back(static_cast<uint8_t>(code));
  }
}

void add_repeated(PendingCodes& pending, const KEY_EVENT_RECORD& key, int code) {
  const int repeats = key.wRepeatCount > 1 ? key.wRepeatCount : 1;
  for (int k = 0; k < repeats; ++k) pending.codes.push_back(code);
}

std::string utf8_bytes(char32_t code_point) {
  std::string bytes;
  if (code_point < 0x80) {
    bytes.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    bytes.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    bytes.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    bytes.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    bytes.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    bytes.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    bytes.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
  return bytes;
}

int scan_code_key(const KEY_EVENT_RECORD& key) {
  return terminal::key_extended + key.wVirtualScanCode;
}

// The command keyboard: a key the console marks as extended (keypad Enter and "/", the cursor
// block) never counts as a character.
void add_keyboard_codes(const KEY_EVENT_RECORD& key, PendingCodes& pending) {
  const bool extended = (key.dwControlKeyState & ENHANCED_KEY) != 0;
  if (character_of(key) == 0 || (extended && key.bKeyDown)) {
    return add_repeated(pending, key, scan_code_key(key));
  }
  add_repeated(pending, key, character_of(key));
}

// Line editing: every key with a character gives it, so the keypad Enter ends a line as Enter.
void add_line_codes(const KEY_EVENT_RECORD& key, PendingCodes& pending) {
  if (character_of(key) == 0) return add_repeated(pending, key, scan_code_key(key));
  add_repeated(pending, key, character_of(key));
}

// Line editing on a UTF-8 console: a character's UTF-8 bytes, one code each. A character beyond
// U+FFFF comes as two events, one per half; a half without its partner names no character.
void add_utf8_line_codes(const KEY_EVENT_RECORD& key, PendingCodes& pending) {
  const wchar_t unit = key.uChar.UnicodeChar;
  if (unit == 0) return add_repeated(pending, key, scan_code_key(key));
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    pending.high_surrogate = unit;
    return;
  }
  char32_t code_point = unit;
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (pending.high_surrogate == 0) return;
    code_point = 0x10000 + ((static_cast<char32_t>(pending.high_surrogate) - 0xD800) << 10) +
                 (static_cast<char32_t>(unit) - 0xDC00);
  }
  pending.high_surrogate = 0;
  add_repeated(pending, key, utf8_bytes(code_point));
}

int read_console_key(HANDLE input, PendingCodes& pending, KeyCharacters characters,
                     void (*add_codes)(const KEY_EVENT_RECORD&, PendingCodes&)) {
  enter_input_mode();
  while (pending.codes.empty()) {
    INPUT_RECORD record;
    DWORD count = 0;
    const BOOL read = characters == KeyCharacters::unicode
                          ? ::ReadConsoleInputW(input, &record, 1, &count)
                          : ::ReadConsoleInputA(input, &record, 1, &count);
    if (!read || count != 1) return -1;
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (gives_a_key(key, characters)) add_codes(key, pending);
  }
  const int code = pending.codes.front();
  pending.codes.pop_front();
  return code;
}

HANDLE standard_input() {
  return ::GetStdHandle(STD_INPUT_HANDLE);
}

constexpr char enter_screen_bytes[] = "\x1b[?1049h\x1b[?7l\x1b[2J";
constexpr char leave_screen_bytes[] = "\x1b[0m\x1b[2J\x1b[?7h\x1b[?25h\x1b[?1049l";
volatile LONG screen_taken = 0;
DWORD found_output_mode = 0;
DWORD found_screen_input_mode = 0;
PendingCodes pending_screen_codes;

void leave_screen() {
  if (::InterlockedExchange(&screen_taken, 0) == 0) return;
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD done = 0;
  ::WriteFile(output, leave_screen_bytes, sizeof leave_screen_bytes - 1, &done, nullptr);
  ::SetConsoleMode(output, found_output_mode);
  ::SetConsoleMode(keyboard, found_screen_input_mode);
}

LONG WINAPI on_crash(EXCEPTION_POINTERS*) {
  leave_screen();
  restore_found_mode();
  return EXCEPTION_CONTINUE_SEARCH;
}

// The full screen's keys: characters as in line input, Shift-Tab as a key of its own.
void add_screen_codes(const KEY_EVENT_RECORD& key, PendingCodes& pending) {
  if (key.wVirtualKeyCode == VK_TAB && (key.dwControlKeyState & SHIFT_PRESSED) != 0) {
    return add_repeated(pending, key, terminal::key_shift_tab);
  }
  if (text_mode() == terminal::TextMode::utf8) return add_utf8_line_codes(key, pending);
  add_line_codes(key, pending);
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

terminal::TextMode text_mode() {
  // The output code page decides how the console shows the bytes written, which is what the
  // column counts and the safe display depend on. Line input on a UTF-8 console is read as
  // UTF-16 and turned into UTF-8 here, so it needs no input code page of its own.
  static const terminal::TextMode found =
      ::GetConsoleOutputCP() == CP_UTF8 ? terminal::TextMode::utf8 : terminal::TextMode::bytes;
  return found;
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
  return read_console_key(keyboard, pending_keyboard_codes, KeyCharacters::code_page,
                          add_keyboard_codes);
}

bool input_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(standard_input(), &mode) != 0;
}

int read_input_key() {
  if (text_mode() == terminal::TextMode::utf8) {
    return read_console_key(standard_input(), pending_input_codes, KeyCharacters::unicode,
                            add_utf8_line_codes);
  }
  return read_console_key(standard_input(), pending_input_codes, KeyCharacters::code_page,
                          add_line_codes);
}

bool start_screen() {
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (keyboard == INVALID_HANDLE_VALUE || !::GetConsoleMode(output, &found_output_mode)) {
    return false;
  }
  enter_input_mode();
  if (!::GetConsoleMode(keyboard, &found_screen_input_mode) ||
      !::SetConsoleMode(output, found_output_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                    DISABLE_NEWLINE_AUTO_RETURN)) {
    return false;
  }
  ::SetConsoleMode(keyboard, found_screen_input_mode | ENABLE_WINDOW_INPUT);
  static bool cleanups_added = false;
  if (!cleanups_added) {
    also_at_termination(leave_screen);
    std::atexit(leave_screen);
    ::SetUnhandledExceptionFilter(on_crash);
    cleanups_added = true;
  }
  screen_taken = 1;
  write_output(enter_screen_bytes);
  return true;
}

void end_screen() {
  leave_screen();
  restore_found_mode();
}

ScreenSize screen_size() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return ScreenSize{};
  return ScreenSize{info.srWindow.Right - info.srWindow.Left + 1,
                    info.srWindow.Bottom - info.srWindow.Top + 1};
}

int read_screen_key(int wait_milliseconds) {
  const bool unicode = text_mode() == terminal::TextMode::utf8;
  PendingCodes& pending = pending_screen_codes;
  while (pending.codes.empty()) {
    if (wait_milliseconds >= 0 &&
        ::WaitForSingleObject(keyboard, static_cast<DWORD>(wait_milliseconds)) == WAIT_TIMEOUT) {
      return terminal::key_idle;
    }
    INPUT_RECORD record;
    DWORD count = 0;
    const BOOL read = unicode ? ::ReadConsoleInputW(keyboard, &record, 1, &count)
                              : ::ReadConsoleInputA(keyboard, &record, 1, &count);
    if (!read || count != 1) return -1;
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) return terminal::key_resized;
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    const KeyCharacters characters = unicode ? KeyCharacters::unicode : KeyCharacters::code_page;
    if (gives_a_key(key, characters)) add_screen_codes(key, pending);
  }
  const int code = pending.codes.front();
  pending.codes.pop_front();
  return code;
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
