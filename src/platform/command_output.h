// Running a command of the user's (through the system's shell) for what it prints.
#pragma once

#include <string>

namespace nw::platform {

// The first line the command writes on standard output, without its line end; false (with the
// reason in *error) when it cannot be started, ends with a failure or prints nothing.
bool first_line_of_command(const std::string& command, std::string* line, std::string* error);

}  // namespace nw::platform
