// Random bytes on POSIX systems, from getentropy().
#include <unistd.h>

#include "platform/random.h"

namespace nw::platform {

bool random_bytes(void* out, size_t n) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (n > 0) {
    const size_t run = n < 256 ? n : 256;  // getentropy's limit per call
    if (::getentropy(bytes, run) != 0) return false;
    bytes += run;
    n -= run;
  }
  return true;
}

}  // namespace nw::platform
