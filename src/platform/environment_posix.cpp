#include <unistd.h>

#include <cstdlib>

#include "platform/environment.h"

namespace nw::platform {

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool change_folder(const std::string& folder) {
  return ::chdir(folder.c_str()) == 0;
}

}  // namespace nw::platform
