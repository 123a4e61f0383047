/*
 * Runs the command through _popen and reads all its output, then gives back the first line if the
 * status is zero.
 */
#include <cstdio>

#include "platform/command_output.h"

namespace nw::platform {

bool first_line_of_command(const std::string& command, std::string* line, std::string* error) {
  // Binary mode leaves CR LF untranslated, hence the '\r' dropped below.
  FILE* pipe = _popen(command.c_str(), "rb");
  if (pipe == nullptr) {
    *error = "it could not be started";
    return false;
  }
  std::string out;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int status = _pclose(pipe);
  if (status != 0) {
    *error = "it ended with status " + std::to_string(status);
    return false;
  }
  // Output "\r\nabc" gives an empty line here and fails.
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
