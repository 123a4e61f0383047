// Folders of small files, as the sync with a vdir needs them, and random bytes.
//
// Guarantees:
// - Every operation reports failure through its result; nothing is printed.
// - replace_file_atomically() writes the bytes to a new temporary file in the same folder
//   (a name starting with ".namewell-" and ending in ".tmp", which no vdir reader takes for a
//   card), flushes it to stable storage and renames it over the target: a reader of the folder
//   sees the old file or the whole new one, never part of it. On failure the temporary file is
//   removed and the target is as it was.
// - random_bytes() draws from the operating system's cryptographic generator.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace nw::platform {

bool is_folder(const std::string& path);
// Creates the folder unless it exists already; false when it cannot.
bool make_folder(const std::string& path);
// The names of the regular files in a folder (not its subfolders), in no particular order.
std::optional<std::vector<std::string>> files_in_folder(const std::string& folder);
// The whole content of a file; nothing when it cannot be read.
std::optional<std::string> read_whole_file(const std::string& path);
bool file_exists(const std::string& path);
bool replace_file_atomically(const std::string& folder, const std::string& name,
                             const std::string& bytes);
// Removes a file; true when it is gone (also when it was not there).
bool remove_file(const std::string& path);
// The absolute form of a path, with links and "." and ".." resolved where the system can.
std::optional<std::string> full_path(const std::string& path);
bool random_bytes(void* out, size_t n);

}  // namespace nw::platform
