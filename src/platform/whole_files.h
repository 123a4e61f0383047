// Whole files by name, for the work that replaces one damaged file by another: reading a file's
// bytes under a shared lock, renaming without replacing, and syncing a file's data. (Removing a
// file and syncing a folder are in documents.h.)
//
// Guarantees:
// - Every operation reports failure through its result; nothing is printed.
// - read_file_shared() only reads: the file is opened for reading, locked shared (so that a
//   program holding the exclusive lock keeps it out) and closed again before it returns.
// - rename_without_replacing() never overwrites: when the new name exists, nothing changes. A
//   rename is told to the observer of file.h. Open handles of the file and its lock stay valid.
#pragma once

#include <cstdint>
#include <string>

namespace nw::platform {

enum class ReadResult { read, in_use, failed };
// The first max_size bytes of the file (all of it when shorter) in *bytes.
ReadResult read_file_shared(const std::string& path, uint64_t max_size, std::string* bytes);

enum class RenameResult { renamed, exists, failed };
RenameResult rename_without_replacing(const std::string& from, const std::string& to);

// Puts the file's bytes on stable storage.
bool sync_file(const std::string& path);

}  // namespace nw::platform
