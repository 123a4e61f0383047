// Large blocks of zeroed memory straight from the operating system, and handing freed memory
// back to it.
#pragma once

#include <cstdint>

namespace nw::platform {

// `size` bytes of private memory, all zero, for a file's copy or a large table that lives for
// one call; nullptr when the system gives none. No swap is reserved for pages never written.
// On Linux a block of 2 MiB or more starts at a 2 MiB boundary and asks for transparent huge
// pages, so that filling it costs a few page faults instead of one per 4 KiB page (12 MB: about
// 0.6 ms in place of 6 ms). Give it back with release_large_memory and the same size.
uint8_t* large_zeroed_memory(uint64_t size);
void release_large_memory(uint8_t* data, uint64_t size);

// Returns the heap's free memory to the operating system where the C library can (it keeps freed
// blocks for reuse otherwise). For after an operation that released unusually large buffers; it
// costs a walk over the heap, so it is not for every operation.
void return_free_memory();

}  // namespace nw::platform
