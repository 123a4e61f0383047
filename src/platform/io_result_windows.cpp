// Failures of Win32 calls: GetLastError() and FormatMessage's text.
#include <windows.h>

#include "platform/io_result.h"

namespace nw::platform {

IoResult last_error() {
  const DWORD code = ::GetLastError();
  return IoResult{code != 0 ? static_cast<int>(code) : ERROR_GEN_FAILURE};
}

// The system's text ends in a period and a line end; a code it has no text for is named by its
// number.
std::string reason(IoResult result) {
  char text[256] = {};
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(result.error), 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(result.error) : message;
}

IoResult file_too_large() {
  return IoResult{ERROR_FILE_TOO_LARGE};
}

IoResult given_up() {
  return IoResult{ERROR_CANCELLED};
}

IoResult changed_since_read() {
  return IoResult{ERROR_FILE_INVALID};
}

bool was_changed_since_read(IoResult result) {
  return result.error == ERROR_FILE_INVALID;
}

bool already_exists(IoResult result) {
  return result.error == ERROR_FILE_EXISTS || result.error == ERROR_ALREADY_EXISTS;
}

bool locked_by_another(IoResult result) {
  return result.error == ERROR_LOCK_VIOLATION;
}

bool ended_early(IoResult result) {
  return result.error == ERROR_HANDLE_EOF;
}

}  // namespace nw::platform
