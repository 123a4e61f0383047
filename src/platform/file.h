// Files and the whole-file lock, as the record store needs them.
//
// Guarantees:
// - Every operation reports failure through its result; nothing is printed.
// - create_new_file() creates the file exclusively: it never truncates or opens a file that exists.
// - lock_whole_file() takes an exclusive lock on the byte range 0..4294967295 without waiting.
//   The lock belongs to the open file itself, so closing another handle of the same file does not
//   drop it; it ends when this handle is closed or the process ends.
// - A FileMap makes the bytes 0..size-1 of a file readable and writable as memory; stores into it
//   reach the operating system at once (a process killed after a store loses nothing).
//   write_at() is the way to grow a file; ensure_mapped() makes grown bytes reachable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nw::platform {

struct File {
  intptr_t handle = -1;
};

struct FileMap {
  uint8_t* data = nullptr;
  uint64_t reach = 0;  // bytes of the address range that may be used once the file holds them
};

enum class CreateResult { created, exists, failed };

// True when the file exists and can be opened for reading (it is closed again at once).
bool can_open_for_reading(const std::string& path);
// Creates a new, empty file opened for reading and writing.
CreateResult create_new_file(const std::string& path, File* out);
// Opens an existing file for reading and writing, without truncation.
bool open_for_update(const std::string& path, File* out);
void close_file(File* file);
bool lock_whole_file(const File& file);
bool file_size(const File& file, uint64_t* size);
// Writes all n bytes at pos, growing the file when pos + n lies beyond its end.
bool write_at(const File& file, uint64_t pos, const void* data, size_t n);
// Maps the file for reading and writing with room to grow to max_size bytes.
bool map_file(const File& file, uint64_t size, uint64_t max_size, FileMap* map);
// Makes bytes 0..size-1 reachable through the map after the file has grown.
bool ensure_mapped(const File& file, uint64_t size, FileMap* map);
void unmap_file(FileMap* map);

}  // namespace nw::platform
