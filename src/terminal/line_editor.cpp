#include "terminal/line_editor.h"

#include <string_view>
#include <utility>

#include "terminal/display_text.h"
#include "terminal/keys.h"

namespace nw::terminal {

namespace {

constexpr int last_usable_column = 78;
constexpr char end_of_input_mark = key_ctrl_z;

bool is_erase(int key) {
  return key == key_backspace || key == key_ctrl_h || key == key_left;
}
// Typed bytes, and the controls from Ctrl-Z (the end-of-input mark) to 31 that the dialogue has
// always collected.
bool is_collectable(int key) {
  return is_typed_byte(key) || (key >= key_ctrl_z && key < key_space);
}

// What the screen shows for a collected character. Control codes typed at the keyboard are
// echoed as they are in byte mode; in UTF-8 mode a byte that is no character and a C1 control
// would be taken by the terminal in ways of its own, so they show as "?".
std::string echo_of(std::string_view character, TextMode mode) {
  if (is_invalid_byte(character, mode)) return "?";
  if (character.size() > 1 && is_control_character(character, mode)) return "?";
  return std::string(character);
}

std::string collect(LineEditor& editor, std::string_view character) {
  if (editor.column > last_usable_column) return {};
  const int width = character_width(character, editor.mode);
  editor.collected.append(character);
  editor.characters.push_back({character.size(), width});
  editor.column += width;
  return echo_of(character, editor.mode);
}

std::string erase_one(LineEditor& editor) {
  const CollectedCharacter last = editor.characters.back();
  editor.characters.pop_back();
  editor.collected.resize(editor.collected.size() - last.length);
  editor.column -= last.width;
  std::string echo;
  for (int k = 0; k < last.width; ++k) echo += "\b \b";
  return echo;
}

std::string erase_last(LineEditor& editor) {
  std::string echo;
  while (!editor.characters.empty() && editor.characters.back().width == 0) {
    echo += erase_one(editor);
  }
  if (!editor.characters.empty()) echo += erase_one(editor);
  return echo;
}

// The held bytes, each a character of its own.
std::string release_held(LineEditor& editor) {
  std::string echo;
  for (char byte : editor.held) echo += collect(editor, std::string_view(&byte, 1));
  editor.held.clear();
  return echo;
}

// UTF-8 mode: a byte that starts or continues a sequence; the echo once a character is whole.
std::string take_sequence_byte(LineEditor& editor, char byte) {
  editor.held.push_back(byte);
  const auto expected = utf8_sequence_length(static_cast<uint8_t>(editor.held[0]));
  if (editor.held.size() < static_cast<size_t>(expected)) return {};
  const std::string character = std::move(editor.held);
  editor.held.clear();
  return collect(editor, character);
}

bool starts_or_continues_sequence(const LineEditor& editor, int key) {
  if (editor.mode != TextMode::utf8 || key < 0x80 || key > 0xFF) return false;
  const auto byte = static_cast<uint8_t>(key);
  if (editor.held.empty()) return utf8_sequence_length(byte) > 1;
  return continues_utf8_sequence(editor.held, byte);
}

std::string handle_key(LineEditor& editor, int key) {
  if (is_enter_key(key)) {
    editor.finished = true;
    return {};
  }
  if (is_erase(key)) return erase_last(editor);
  if (is_collectable(key)) {
    const char byte = static_cast<char>(key);
    return collect(editor, std::string_view(&byte, 1));
  }
  return {};
}

}  // namespace

LineEditor start_line(int column, TextMode mode) {
  LineEditor editor;
  editor.column = column;
  editor.mode = mode;
  return editor;
}

std::string edit_line(LineEditor& editor, int key) {
  if (editor.finished) return {};
  std::string echo;
  if (!editor.held.empty() && !starts_or_continues_sequence(editor, key)) {
    echo = release_held(editor);
  }
  if (starts_or_continues_sequence(editor, key)) {
    return echo + take_sequence_byte(editor, static_cast<char>(key));
  }
  return echo + handle_key(editor, key);
}

bool is_end_of_input(const LineEditor& editor) {
  return !editor.collected.empty() && editor.collected.front() == end_of_input_mark;
}

std::string finished_line(const LineEditor& editor) {
  return editor.collected + "\n";
}

}  // namespace nw::terminal
