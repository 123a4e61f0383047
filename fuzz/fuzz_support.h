// Shared by the fuzz targets: a private folder on a memory file system, and a helper that
// writes bytes there as a database file and makes it the current database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nw::fuzz {

// A folder of this process for fuzz files (under /dev/shm when it exists), created once.
const std::string& fuzz_folder();
// Closes the current database and empties the error list, writes the bytes as the file `name` in
// the fuzz folder and opens it without a lock as the current database. False when db_open_file
// refuses it (the first byte is not the magic byte, or the file is empty).
bool open_bytes_as_database(const std::string& name, const uint8_t* data, size_t size);

}  // namespace nw::fuzz
