// Paths and random bytes, as the sync with a vdir needs them beside documents.h.
//
// Guarantees:
// - Every operation reports failure through its result; nothing is printed.
// - random_bytes() draws from the operating system's cryptographic generator.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace nw::platform {

// True when something (a file, a folder, a link) has the name.
bool file_exists(const std::string& path);
// The absolute form of a path, with links and "." and ".." resolved where the system can.
std::optional<std::string> full_path(const std::string& path);
bool random_bytes(void* out, size_t n);

}  // namespace nw::platform
