#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"

namespace nw::platform {

namespace {

int fd_of(const File& file) {
  return static_cast<int>(file.handle);
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool can_open_for_reading(const std::string& path) {
  const int fd = open_retrying(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

CreateResult create_new_file(const std::string& path, File* out) {
  const int fd = open_retrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return errno == EEXIST ? CreateResult::exists : CreateResult::failed;
  out->handle = fd;
  return CreateResult::created;
}

bool open_for_update(const std::string& path, File* out) {
  const int fd = open_retrying(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  out->handle = fd;
  return true;
}

void close_file(File* file) {
  if (file->handle >= 0) ::close(fd_of(*file));
  file->handle = -1;
}

bool lock_whole_file(const File& file) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 4294967295LL;
  return ::fcntl(fd_of(file), F_OFD_SETLK, &lock) == 0;
}

bool file_size(const File& file, uint64_t* size) {
  struct stat info;
  if (::fstat(fd_of(file), &info) != 0) return false;
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool write_at(const File& file, uint64_t pos, const void* data, size_t n) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t done = ::pwrite(fd_of(file), bytes, n, static_cast<off_t>(pos));
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += done;
    pos += static_cast<uint64_t>(done);
    n -= static_cast<size_t>(done);
  }
  return true;
}

// One shared mapping of the whole range the file may ever reach: pages beyond the end of the
// file are never touched, and bytes that write_at() appends become reachable without remapping.
bool map_file(const File& file, uint64_t /*size*/, uint64_t max_size, FileMap* map) {
  void* data = ::mmap(nullptr, max_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_of(file), 0);
  if (data == MAP_FAILED) return false;
  map->data = static_cast<uint8_t*>(data);
  map->reach = max_size;
  return true;
}

bool ensure_mapped(const File& /*file*/, uint64_t size, FileMap* map) {
  return size <= map->reach;
}

void unmap_file(FileMap* map) {
  if (map->data != nullptr) ::munmap(map->data, map->reach);
  map->data = nullptr;
  map->reach = 0;
}

}  // namespace nw::platform
