/*
 * Runs the command through popen, drains its output, and looks at the first line only once the
 * exit status is zero.
 */
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/command_output.h"

namespace nw::platform {

bool first_line_of_command(const std::string& command, std::string* line, std::string* error) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  std::string out;
  char buffer[4096];
  // Reading goes on to end of file, past the first line: closing early could end a still writing
  // command by SIGPIPE.
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int status = pclose(pipe);
  // WEXITSTATUS means something only when WIFEXITED holds.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = WIFEXITED(status) ? "it ended with status " + std::to_string(WEXITSTATUS(status))
                               : "it did not end normally";
    return false;
  }
  const size_t end = out.find('\n');
  *line = out.substr(0, end);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  if (line->empty()) {
    *error = "it printed nothing";
    return false;
  }
  return true;
}

}  // namespace nw::platform
