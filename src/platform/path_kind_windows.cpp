// What a name stands for on Windows: its attributes, in the ANSI code page. A folder's
// permission to make files in it is its access list, which the attributes do not tell, so
// folder_writable is always true here: a refusal then shows when the journal is made.
#include <windows.h>

#include "platform/path_kind.h"

namespace nw::platform {

namespace {

std::string reason_of(DWORD code) {
  char text[256] = {};
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}

bool not_found(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// A link's target exists when the link can be followed; opening it for no access at all reads
// nothing and cannot block.
bool link_target_exists(const std::string& path) {
  HANDLE handle =
      ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return !not_found(::GetLastError());
  ::CloseHandle(handle);
  return true;
}

}  // namespace

PathKind path_kind(const std::string& path) {
  PathKind kind;
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (!not_found(code)) {
      kind.type = PathType::unreachable;
      kind.reason = reason_of(code);
    }
    return kind;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !link_target_exists(path)) {
    kind.type = PathType::dangling_link;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    kind.type = PathType::folder;
  } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    kind.type = PathType::special;
  } else {
    kind.type = PathType::regular;
    kind.writable = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    kind.folder_writable = true;
  }
  return kind;
}

}  // namespace nw::platform
