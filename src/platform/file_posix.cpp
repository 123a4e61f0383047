// Open files, their maps and the lock on POSIX systems (open file description locks, which
// belong to the open file, not to the process).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/memory.h"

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

void tell_opened(const File& file, const std::string& path, bool emptied) {
  if (the_file_observer != nullptr) the_file_observer->opened(file, path, emptied);
}

// A lock held by another open file is refused with EAGAIN or EACCES, as the system chooses; it is
// told as EAGAIN either way, so that locked_by_another() knows it. It never waits.
IoResult set_lock(const File& file, short type, uint64_t start, uint64_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start);
  lock.l_len = static_cast<off_t>(length);
  int result;
  do {
    result = ::fcntl(fd_of(file), F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return {};
  return errno == EACCES ? IoResult{EAGAIN} : last_error();
}

// The range a build that knows only a whole-file lock locks (and tests).
constexpr uint64_t whole_content_length = 4294967295;

// One mapping of the whole range the file may ever reach: pages beyond the end of the file are
// never touched, and bytes that write_at() appends become reachable without remapping. A
// copy-on-write map reserves no swap for the range: only the pages the store changes get copies.
IoResult map_range(const File& file, uint64_t max_size, bool copy_on_write, FileMap* map) {
  const int flags = copy_on_write ? MAP_PRIVATE | MAP_NORESERVE : MAP_SHARED;
  void* data = ::mmap(nullptr, max_size, PROT_READ | PROT_WRITE, flags, fd_of(file), 0);
  if (data == MAP_FAILED) return last_error();
  map->data = static_cast<uint8_t*>(data);
  map->reach = max_size;
  map->copy_on_write = copy_on_write;
  return {};
}

// Makes the open fd *out when the checks on it held (checked), and closes it when they did not.
IoResult keep_when_checked(int fd, IoResult checked, const std::string& path, File* out) {
  if (!checked) {
    ::close(fd);
    return checked;
  }
  out->handle = fd;
  tell_opened(*out, path, false);
  return {};
}

// A folder is refused by open() itself (EISDIR); a device or a pipe is refused with EINVAL.
IoResult open_regular(const std::string& path, int flags, File* out) {
  const int fd = open_retrying(path.c_str(), flags);
  if (fd < 0) return last_error();
  struct stat info;
  IoResult checked;
  if (::fstat(fd, &info) != 0) {
    checked = last_error();
  } else if (!S_ISREG(info.st_mode)) {
    checked = IoResult{EINVAL};
  }
  return keep_when_checked(fd, checked, path, out);
}

}  // namespace

// O_EXCL with O_CREAT never follows a link at the name (it fails with EEXIST); fchmod sets the
// mode the umask may have changed.
IoResult create_new_file(const std::string& path, File* out) {
  if (const IoResult fault = planned_fault(FileCall::create); !fault) return fault;
  const int fd = open_retrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return last_error();
  if (::fchmod(fd, 0600) != 0) {
    const IoResult failed = last_error();
    ::close(fd);
    ::unlink(path.c_str());
    return failed;
  }
  out->handle = fd;
  tell_opened(*out, path, true);
  return {};
}

IoResult open_for_update(const std::string& path, File* out) {
  return open_regular(path, O_RDWR, out);
}

IoResult open_for_reading(const std::string& path, File* out) {
  return open_regular(path, O_RDONLY | O_NONBLOCK, out);
}

// O_NOFOLLOW refuses a link with ELOOP, O_NONBLOCK keeps a pipe from blocking the open; anything
// but a regular file of the owner's is refused with EPERM.
IoResult open_own_regular_file(const std::string& path, const File& owner, File* out) {
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return last_error();
  struct stat info;
  struct stat owner_info;
  IoResult checked;
  if (::fstat(fd, &info) != 0 || ::fstat(fd_of(owner), &owner_info) != 0) {
    checked = last_error();
  } else if (!S_ISREG(info.st_mode) || info.st_uid != owner_info.st_uid) {
    checked = IoResult{EPERM};
  }
  return keep_when_checked(fd, checked, path, out);
}

bool nothing_named(IoResult result) {
  return result.error == ENOENT;
}

bool untrusted_file(IoResult result) {
  return result.error == ELOOP || result.error == EPERM;
}

void close_file(File* file) {
  if (file->handle >= 0) ::close(fd_of(*file));
  file->handle = -1;
}

IoResult lock_for_writing(const File& file) {
  if (const IoResult writer = set_lock(file, F_WRLCK, writer_lock_byte, 1); !writer) {
    return writer;
  }
  const IoResult whole = set_lock(file, F_WRLCK, 0, whole_content_length);
  if (!whole) set_lock(file, F_UNLCK, writer_lock_byte, 1);
  return whole;
}

IoResult unlock_for_writing(const File& file) {
  set_lock(file, F_UNLCK, 0, whole_content_length);
  return set_lock(file, F_UNLCK, writer_lock_byte, 1);
}

IoResult test_writer_lock(const File& file) {
  const IoResult tested = set_lock(file, F_RDLCK, writer_lock_byte, 1);
  if (tested) set_lock(file, F_UNLCK, writer_lock_byte, 1);
  return tested;
}

IoResult hold_copy_lock(const File& file) {
  return set_lock(file, F_RDLCK, copy_lock_byte, 1);
}

IoResult release_copy_lock(const File& file) {
  return set_lock(file, F_UNLCK, copy_lock_byte, 1);
}

// A lock the system cannot give for another reason than a holder counts as no copy under way:
// the caller's own work never waits on a failure.
bool copies_end_within(const File& file, int milliseconds) {
  for (int waited = 0;; ++waited) {
    const IoResult tested = set_lock(file, F_WRLCK, copy_lock_byte, 1);
    if (tested) set_lock(file, F_UNLCK, copy_lock_byte, 1);
    if (!locked_by_another(tested)) return true;
    if (waited >= milliseconds) return false;
    const struct timespec millisecond = {0, 1000000};
    ::nanosleep(&millisecond, nullptr);
  }
}

IoResult file_size(const File& file, uint64_t* size) {
  struct stat info;
  if (::fstat(fd_of(file), &info) != 0) return last_error();
  *size = static_cast<uint64_t>(info.st_size);
  return {};
}

IoResult read_at(const File& file, uint64_t pos, void* data, size_t n) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (n > 0) {
    const ssize_t done = ::pread(fd_of(file), bytes, n, static_cast<off_t>(pos));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return last_error();
    if (done == 0) return IoResult{ENODATA};
    bytes += done;
    pos += static_cast<uint64_t>(done);
    n -= static_cast<size_t>(done);
  }
  return {};
}

IoResult write_at(const File& file, uint64_t pos, const void* data, size_t n) {
  if (const IoResult fault = planned_fault(FileCall::write); !fault) return fault;
  if (the_file_observer != nullptr) the_file_observer->wrote(file, pos, data, n);
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t done = ::pwrite(fd_of(file), bytes, n, static_cast<off_t>(pos));
    if (done < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes += done;
    pos += static_cast<uint64_t>(done);
    n -= static_cast<size_t>(done);
  }
  return {};
}

IoResult cut_back_mapped_file(const File& file, uint64_t size, FileMap* /*map*/) {
  return set_file_size(file, size);
}

IoResult set_file_size(const File& file, uint64_t size) {
  if (const IoResult fault = planned_fault(FileCall::resize); !fault) return fault;
  if (the_file_observer != nullptr) the_file_observer->resized(file, size);
  int result;
  do {
    result = ::ftruncate(fd_of(file), static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? IoResult{} : last_error();
}

// fdatasync also writes the pages changed through shared maps of the file, and the size.
IoResult sync_file(const File& file, const FileMap* /*map*/) {
  if (const IoResult fault = planned_fault(FileCall::sync); !fault) return fault;
  if (the_file_observer != nullptr) the_file_observer->synced(file);
  int result;
  do {
    result = ::fdatasync(fd_of(file));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? IoResult{} : last_error();
}

IoResult map_file(const File& file, uint64_t /*size*/, uint64_t max_size, FileMap* map) {
  if (const IoResult fault = planned_fault(FileCall::map); !fault) return fault;
  return map_range(file, max_size, false, map);
}

IoResult map_file_copy_on_write(const File& file, uint64_t /*size*/, uint64_t max_size,
                                FileMap* map) {
  if (const IoResult fault = planned_fault(FileCall::map); !fault) return fault;
  return map_range(file, max_size, true, map);
}

// The map reaches as far as the file may grow, so only a size beyond that is refused.
IoResult ensure_mapped(const File& /*file*/, uint64_t size, FileMap* map) {
  if (const IoResult fault = planned_fault(FileCall::map); !fault) return fault;
  return size <= map->reach ? IoResult{} : IoResult{EFBIG};
}

// For a private file mapping, MADV_DONTNEED drops the copied pages: they read the file again.
IoResult forget_private_copies(const File& /*file*/, uint64_t /*size*/, FileMap* map,
                               uint64_t offset, uint64_t n) {
  if (const IoResult fault = planned_fault(FileCall::map); !fault) return fault;
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t start = offset / page * page;
  if (::madvise(map->data + start, n + (offset - start), MADV_DONTNEED) == 0) return {};
  return last_error();
}

IoResult copy_into_memory(const File& file, uint64_t size, FileMap* map, uint64_t room) {
  const uint64_t reach = room > size ? room : size;
  uint8_t* data = large_zeroed_memory(reach);
  if (data == nullptr) return last_error();
  if (const IoResult read = read_at(file, 0, data, size); !read) {
    release_large_memory(data, reach);
    return read;
  }
  map->data = data;
  map->reach = reach;
  map->copy_on_write = true;
  map->in_memory = true;
  return {};
}

void unmap_file(FileMap* map) {
  if (map->data != nullptr) ::munmap(map->data, map->reach);
  map->data = nullptr;
  map->reach = 0;
  map->in_memory = false;
}

}  // namespace nw::platform
