// Whole files by name, for the work that replaces one damaged file by another: reading a file's
// bytes under a shared lock, renaming without replacing, and syncing a file's data. (Removing a
// file and syncing a folder are in documents.h.)
//
// Guarantees:
// - Every operation reports failure through its IoResult (io_result.h); nothing is printed.
// - read_file_shared() only reads: the file is opened for reading, locked shared (so that a
//   program holding the exclusive lock keeps it out, told by locked_by_another()) and closed
//   again before it returns.
// - rename_without_replacing() never overwrites: when the new name exists, nothing changes
//   (already_exists() tells that failure apart). A rename is told to the observer of file.h.
//   Open handles of the file and its lock stay valid.
#pragma once

#include <cstdint>
#include <string>

#include "platform/io_result.h"

namespace nw::platform {

// The first max_size bytes of the file (all of it when shorter) in *bytes.
IoResult read_file_shared(const std::string& path, uint64_t max_size, std::string* bytes);

IoResult rename_without_replacing(const std::string& from, const std::string& to);

// Puts the file's bytes on stable storage.
IoResult sync_file(const std::string& path);

}  // namespace nw::platform
