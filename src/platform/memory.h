// Handing freed memory back to the operating system.
#pragma once

namespace nw::platform {

// Returns the heap's free memory to the operating system where the C library can (it keeps freed
// blocks for reuse otherwise). For after an operation that released unusually large buffers; it
// costs a walk over the heap, so it is not for every operation.
void return_free_memory();

}  // namespace nw::platform
