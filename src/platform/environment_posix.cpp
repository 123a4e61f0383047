/*
 * Wraps the C library's environment and clock calls and chdir, turning their null or nonzero
 * results into an empty optional, a fixed fallback stamp or an IoResult.
 */
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "platform/environment.h"

namespace nw::platform {

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  // Only an unset variable gives null; one set to empty text gives an empty string.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

IoResult change_folder(const std::string& folder) {
  return ::chdir(folder.c_str()) == 0 ? IoResult{} : last_error();
}

std::string local_time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  char text[32] = "";
  if (::localtime_r(&now, &local) == nullptr) return "00000000-000000";
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

std::string utc_time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc = {};
  char text[32] = "";
  // The fallback keeps the timestamp's form, so callers get a well-formed value.
  if (::gmtime_r(&now, &utc) == nullptr) return "19700101T000000Z";
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

}  // namespace nw::platform
