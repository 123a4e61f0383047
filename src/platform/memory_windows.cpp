// Large zeroed blocks from VirtualAlloc (committed pages read as zeros), and returning free
// memory through the C runtime's _heapmin.
#include "platform/memory.h"

#include <windows.h>

#include <malloc.h>

namespace nw::platform {

uint8_t* large_zeroed_memory(uint64_t size) {
  void* data =
      ::VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  return static_cast<uint8_t*>(data);
}

void release_large_memory(uint8_t* data, uint64_t) {
  if (data != nullptr) ::VirtualFree(data, 0, MEM_RELEASE);
}

void return_free_memory() {
  _heapmin();
}

}  // namespace nw::platform
