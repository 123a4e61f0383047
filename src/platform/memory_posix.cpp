// Large zeroed blocks from anonymous maps (on Linux in transparent huge pages where the block is
// large enough), and returning free memory through glibc's malloc_trim; other C libraries keep
// what they keep.
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>  // defines __GLIBC__ on glibc
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace nw::platform {

namespace {

constexpr uint64_t huge_page = uint64_t{2} << 20;

}  // namespace

// Anonymous memory reads as zeros until written; MAP_NORESERVE reserves no swap for pages never
// written. A block of 2 MiB or more is cut out of a map one huge page longer, so that it starts
// at a 2 MiB boundary, where the kernel can back it with huge pages.
uint8_t* large_zeroed_memory(uint64_t size) {
  constexpr int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  if (size < huge_page) {
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
    return data == MAP_FAILED ? nullptr : static_cast<uint8_t*>(data);
  }
  const uint64_t reserved_size = size + huge_page;
  void* reserved = ::mmap(nullptr, reserved_size, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (reserved == MAP_FAILED) return nullptr;
  auto* const start = static_cast<uint8_t*>(reserved);
  const uint64_t head = (huge_page - reinterpret_cast<uintptr_t>(start) % huge_page) % huge_page;
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t kept = (size + page - 1) / page * page;
  uint8_t* const aligned = start + head;
  if (head > 0) ::munmap(start, head);
  if (head + kept < reserved_size) ::munmap(aligned + kept, reserved_size - head - kept);
#ifdef MADV_HUGEPAGE
  ::madvise(aligned, size, MADV_HUGEPAGE);
#endif
  return aligned;
}

void release_large_memory(uint8_t* data, uint64_t size) {
  if (data != nullptr) ::munmap(data, size);
}

void return_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace nw::platform
