/*
 * Asks standard output's descriptor whether it is a terminal, and only then for its window size.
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

}  // namespace nw::platform
