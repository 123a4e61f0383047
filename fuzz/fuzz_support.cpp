#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <namewell/store.h>
#include "store/state.h"

namespace nw::fuzz {

namespace {

void remove_fuzz_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(fuzz_folder(), ignored);
}

}  // namespace

const std::string& fuzz_folder() {
  static const std::string folder = [] {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    const std::filesystem::path path = base / ("namewell-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  // Registered after the folder name exists, so it runs before the name is destroyed.
  static const bool removed_at_exit = std::atexit(remove_fuzz_folder) == 0;
  (void)removed_at_exit;
  return folder;
}

bool open_bytes_as_database(const std::string& name, const uint8_t* data, size_t size) {
  store::db_close();
  // The error list keeps every entry for the life of a process; over millions of inputs it
  // would only fill memory.
  store::store_state().errors.clear();
  const std::string path = fuzz_folder() + "/" + name;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  return store::db_open_file(path, store::lock_none) == store::status_ok;
}

}  // namespace nw::fuzz
