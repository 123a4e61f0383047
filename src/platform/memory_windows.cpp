// Returning free memory on Windows: the C runtime's _heapmin.
#include "platform/memory.h"

#include <malloc.h>

namespace nw::platform {

void return_free_memory() {
  _heapmin();
}

}  // namespace nw::platform
