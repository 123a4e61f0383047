// The process's environment and current folder on Windows, in the ANSI code page.
//
// A variable set to the empty text is set: it gives an empty string, not nothing.
#include <windows.h>

#include <cstdio>

#include "platform/environment.h"

namespace nw::platform {

std::optional<std::string> environment_variable(const char* name) {
  std::string value(1, '\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD needed =
        ::GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    if (needed == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // A result below the buffer's size is the length copied; otherwise the size it needs.
    if (needed < value.size()) {
      value.resize(needed);
      return value;
    }
    value.resize(needed);
  }
}

IoResult change_folder(const std::string& folder) {
  return ::SetCurrentDirectoryA(folder.c_str()) ? IoResult{} : last_error();
}

std::string local_time_stamp() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char text[32] = "";
  std::snprintf(text, sizeof text, "%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  return text;
}

std::string utc_time_stamp() {
  SYSTEMTIME now;
  ::GetSystemTime(&now);
  char text[32] = "";
  std::snprintf(text, sizeof text, "%04u%02u%02uT%02u%02u%02uZ", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  return text;
}

}  // namespace nw::platform
