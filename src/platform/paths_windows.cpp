// Paths and random bytes on Windows.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include "platform/paths.h"

namespace nw::platform {

bool file_exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

IoResult full_path(const std::string& path, std::string* full) {
  char resolved[MAX_PATH];
  // Works on the text of the path alone: the file need not exist, and links are not followed.
  const DWORD n = ::GetFullPathNameA(path.c_str(), MAX_PATH, resolved, nullptr);
  if (n == 0) return last_error();
  // A buffer that is too small is told by the returned length, so the error code is supplied here.
  if (n >= MAX_PATH) return IoResult{ERROR_FILENAME_EXCED_RANGE};
  *full = std::string(resolved, n);
  return {};
}

bool random_bytes(void* out, size_t n) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (n > 0) {
    // BCryptGenRandom takes a 32-bit count, so larger requests are split into runs of at most 1
    // GiB.
    const ULONG run = static_cast<ULONG>(n < (size_t{1} << 30) ? n : (size_t{1} << 30));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, run, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    bytes += run;
    n -= run;
  }
  return true;
}

}  // namespace nw::platform
