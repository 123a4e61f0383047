/*
 * Takes standard output for a terminal exactly when its console screen buffer can be queried,
 * which fails for a file or pipe.
 */
#include <windows.h>

#include "platform/output.h"

namespace nw::platform {

namespace {

bool console_info(CONSOLE_SCREEN_BUFFER_INFO* info) {
  return ::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), info) != 0;
}

}  // namespace

bool output_is_terminal() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  return console_info(&info);
}

int output_terminal_width() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!console_info(&info)) return 0;
  // Both edges are inclusive: Left 0 and Right 79 make 80 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void write_to_error_now(const char* text) {
  DWORD length = 0;
  while (text[length] != '\0') ++length;
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, length, &written, nullptr);
}

}  // namespace nw::platform
