// Returning free memory on POSIX systems: glibc's malloc_trim; other C libraries keep what they
// keep.
#include "platform/memory.h"

#include <cstdlib>  // defines __GLIBC__ on glibc
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace nw::platform {

void return_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace nw::platform
