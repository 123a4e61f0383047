// Paths and random bytes, as the sync with a vdir needs them beside documents.h.
//
// Guarantees:
// - Every file operation reports failure through its IoResult (io_result.h); nothing is printed.
// - random_bytes() draws from the operating system's cryptographic generator.
#pragma once

#include <cstddef>
#include <string>

#include "platform/io_result.h"

namespace nw::platform {

// True when something (a file, a folder, a link) has the name.
bool file_exists(const std::string& path);
// The absolute form of a path, with links and "." and ".." resolved where the system can.
IoResult full_path(const std::string& path, std::string* full);
bool random_bytes(void* out, size_t n);

}  // namespace nw::platform
