#include "terminal/line_editor.h"

#include "terminal/keys.h"

namespace nw::terminal {

namespace {

constexpr int last_usable_column = 78;
constexpr char end_of_input_mark = 26;

bool is_enter(int key) {
  return key == 13 || key == 10;
}
bool is_erase(int key) {
  return key == 127 || key == 8 || key == key_left;
}
bool is_collectable(int key) {
  return key >= 26 && key <= 255 && key != 127;
}

}  // namespace

LineEditor start_line(int column) {
  return LineEditor{{}, column, false};
}

std::string edit_line(LineEditor& editor, int key) {
  if (editor.finished) return {};
  if (is_enter(key)) {
    editor.finished = true;
    return {};
  }
  if (is_erase(key)) {
    if (editor.collected.empty()) return {};
    editor.collected.pop_back();
    --editor.column;
    return "\b \b";
  }
  if (is_collectable(key) && editor.column <= last_usable_column) {
    editor.collected.push_back(static_cast<char>(key));
    ++editor.column;
    return std::string(1, static_cast<char>(key));
  }
  return {};
}

bool is_end_of_input(const LineEditor& editor) {
  return !editor.collected.empty() && editor.collected.front() == end_of_input_mark;
}

std::string finished_line(const LineEditor& editor) {
  return editor.collected + "\n";
}

}  // namespace nw::terminal
