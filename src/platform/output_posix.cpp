/*
 * Asks the terminal driver about standard output, and writes error text straight to its
 * descriptor.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/output.h"

namespace nw::platform {

bool output_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

int output_terminal_width() {
  winsize size{};
  if (!output_is_terminal() || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void write_to_error_now(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  while (length > 0) {
    // write may take only part: with 4 of 10 bytes taken, the next call sends the other 6.
    const ssize_t written = ::write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

}  // namespace nw::platform
