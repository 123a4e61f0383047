// The process's environment, current folder and clock.
#pragma once

#include <optional>
#include <string>

#include "platform/io_result.h"

namespace nw::platform {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);
// Makes the folder the current folder of the process.
IoResult change_folder(const std::string& folder);
// The local date and time now as YYYYMMDD-HHMMSS.
std::string local_time_stamp();
// The date and time now in UTC as a vCard timestamp, YYYYMMDDTHHMMSSZ.
std::string utc_time_stamp();

}  // namespace nw::platform
