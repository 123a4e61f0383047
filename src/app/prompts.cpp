/*
 * Writes the dialogues' text and reads keys and lines for them. Output goes through write_text,
 * which moves a file-wide cursor column along; the line editor starts from that column, so text
 * written by another route would leave it wrong. read_line chooses between editing at a terminal
 * and reading a redirected stream byte by byte, and read_field wraps it with a label and strips
 * the line end.
 */
#include "app/prompts.h"

#include "platform/terminal.h"
#include "terminal/display_text.h"
#include "terminal/line_editor.h"

namespace nw::app {

namespace {

constexpr int ctrl_z = 26;

// The screen column (from 1) where the next written character lands.
int cursor_column = 1;
// Set once a Ctrl-Z byte has ended a redirected input stream.
bool input_stream_ended = false;

// Steps by whole characters, so a wide one can count as more than one column. From column 5,
// "ab\n" gives 6, 7, then 1.
void follow_cursor(std::string_view bytes) {
  const terminal::TextMode mode = platform::text_mode();
  while (!bytes.empty()) {
    const size_t length = terminal::character_length(bytes, mode);
    const char c = bytes[0];
    if (c == '\n' || c == '\r') {
      cursor_column = 1;
    } else if (c == '\b') {
      if (cursor_column > 1) --cursor_column;
    } else {
      cursor_column += terminal::character_width(bytes.substr(0, length), mode);
    }
    bytes.remove_prefix(length);
  }
}

std::optional<std::string> edit_line_at_terminal() {
  terminal::LineEditor editor = terminal::start_line(cursor_column, platform::text_mode());
  while (!editor.finished) {
    const int key = platform::read_input_key();
    if (key < 0) return std::nullopt;
    write_text(terminal::edit_line(editor, key));
  }
  if (terminal::is_end_of_input(editor)) return std::nullopt;
  return terminal::finished_line(editor);
}

std::optional<std::string> read_redirected_line() {
  std::string line;
  while (!input_stream_ended) {
    const int byte = platform::read_input_byte();
    if (byte < 0 || byte == ctrl_z) {
      input_stream_ended = true;
      break;
    }
    if (byte == '\r') continue;
    line.push_back(static_cast<char>(byte));
    if (byte == '\n') return line;
  }
  // A last line without "\n" is still given; the next call finds the stream ended and returns
  // nothing.
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace

void write_text(std::string_view bytes) {
  follow_cursor(bytes);
  platform::write_output(bytes);
}

void write_stored_text(const Value& text) {
  std::string bytes;
  if (text_to_bytes(text, &bytes))
    write_text(terminal::safe_for_terminal(bytes, platform::text_mode()));
}

int read_key() {
  return platform::read_keyboard_key();
}

std::optional<std::string> read_line() {
  if (platform::input_is_terminal()) return edit_line_at_terminal();
  return read_redirected_line();
}

Value read_field(std::string_view label) {
  write_text(label);
  std::optional<std::string> line = read_line();
  write_text("\n");
  if (!line) return Value::empty_sequence();
  if (!line->empty() && line->back() == '\n') line->pop_back();
  return Value(*line);
}

}  // namespace nw::app
