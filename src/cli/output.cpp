/*
 * Puts a command's results on standard output and its errors and reports on standard error, and
 * replaces control codes in text before a terminal sees it. Results stay buffered until
 * flush_output or a message on the other stream flushes them.
 */
#include "cli/output.h"

#include <cstdio>
#include <string>

#include "platform/terminal.h"
#include "terminal/display_text.h"

namespace nw::cli {

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

bool flush_output() {
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

void print_error(std::string_view message) {
  // Flushing first keeps earlier results above the error when both streams reach the same
  // terminal.
  std::fflush(stdout);
  const std::string line = "namewell: " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void print_report(std::string_view lines) {
  std::fflush(stdout);
  std::fwrite(lines.data(), 1, lines.size(), stderr);
}

int usage_error(std::string_view message) {
  print_error(std::string(message) + " (see namewell --help)");
  return exit_usage;
}

std::string shown(std::string_view stored) {
  return terminal::safe_for_terminal(stored, platform::text_mode());
}

std::string shown_as_text(std::string_view utf8) {
  std::string safe;
  safe.reserve(utf8.size());
  // Fixed to UTF-8, unlike shown(), which follows the terminal's mode.
  constexpr terminal::TextMode mode = terminal::TextMode::utf8;
  for (size_t at = 0; at < utf8.size();) {
    const std::string_view character =
        utf8.substr(at, terminal::character_length(utf8.substr(at), mode));
    // In "a\r\nb" the CR is kept because LF follows; in "a\rb" it becomes "?".
    const bool line_end = character == "\n" || character == "\t" ||
                          (character == "\r" && utf8.substr(at + 1, 1) == "\n");
    const bool unsafe = terminal::is_control_character(character, mode) ||
                        terminal::is_invalid_byte(character, mode);
    safe.append(unsafe && !line_end ? std::string_view("?") : character);
    at += character.size();
  }
  return safe;
}

}  // namespace nw::cli
