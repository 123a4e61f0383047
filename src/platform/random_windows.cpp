// Random bytes on Windows, from the system's preferred generator.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include "platform/random.h"

namespace nw::platform {

bool random_bytes(void* out, size_t n) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (n > 0) {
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
