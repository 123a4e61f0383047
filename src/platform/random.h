// Random bytes from the operating system, for names that must not repeat (new vCard UIDs).
#pragma once

#include <cstddef>

namespace nw::platform {

// Fills out with n bytes from the operating system's cryptographic generator; false when it
// gives none.
bool random_bytes(void* out, size_t n);

}  // namespace nw::platform
