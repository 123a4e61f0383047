// The process's environment and current folder.
#pragma once

#include <optional>
#include <string>

namespace nw::platform {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);
// Makes the folder the current folder of the process; false when it cannot.
bool change_folder(const std::string& folder);

}  // namespace nw::platform
