// Paths and random bytes on POSIX systems.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/paths.h"

namespace nw::platform {

bool file_exists(const std::string& path) {
  struct stat info;
  // lstat does not follow a link, so one whose target is missing still counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

IoResult full_path(const std::string& path, std::string* full) {
  char resolved[PATH_MAX];
  // realpath fails when the path does not exist; *full is then left as it was.
  if (::realpath(path.c_str(), resolved) == nullptr) return last_error();
  *full = resolved;
  return {};
}

bool random_bytes(void* out, size_t n) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (n > 0) {
    const size_t run = n < 256 ? n : 256;  // getentropy's limit per call
    // After a failure out may be partly filled, so its contents must not be used.
    if (::getentropy(bytes, run) != 0) return false;
    bytes += run;
    n -= run;
  }
  return true;
}

}  // namespace nw::platform
