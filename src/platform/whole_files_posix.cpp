// Whole files by name on POSIX systems. Renaming without replacing uses renameat2 where the
// system has it and link() with unlink() where the file system lacks it.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/whole_files.h"

namespace nw::platform {

namespace {

int open_retrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A lock held by another open file is told as EAGAIN, as lock_whole_file() tells it.
IoResult lock_shared(int fd) {
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 4294967295LL;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return {};
  return errno == EACCES ? IoResult{EAGAIN} : last_error();
}

IoResult read_all(int fd, uint64_t n, std::string* bytes) {
  bytes->resize(n);
  uint64_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, bytes->data() + done, n - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_error();
    if (got == 0) break;
    done += static_cast<uint64_t>(got);
  }
  // A file that shrank while it was read gives what it still held.
  bytes->resize(done);
  return {};
}

IoResult read_open_file(int fd, uint64_t max_size, std::string* bytes) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode)) return IoResult{EINVAL};
  if (const IoResult locked = lock_shared(fd); !locked) return locked;
  const auto size = static_cast<uint64_t>(info.st_size);
  return read_all(fd, size < max_size ? size : max_size, bytes);
}

// Renames by a second name and the removal of the first: link() never replaces an entry.
IoResult rename_by_link(const char* from, const char* to) {
  if (::link(from, to) != 0) return last_error();
  if (::unlink(from) != 0) {
    const IoResult failed = last_error();
    ::unlink(to);
    return failed;
  }
  return {};
}

IoResult rename_once(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // File systems without the flag take the way of link() and unlink().
  if (errno != EINVAL && errno != ENOSYS) return last_error();
#endif
  return rename_by_link(from.c_str(), to.c_str());
}

}  // namespace

IoResult read_file_shared(const std::string& path, uint64_t max_size, std::string* bytes) {
  const int fd = open_retrying(path.c_str(), O_RDONLY);
  if (fd < 0) return last_error();
  const IoResult read = read_open_file(fd, max_size, bytes);
  ::close(fd);
  return read;
}

IoResult rename_without_replacing(const std::string& from, const std::string& to) {
  const IoResult renamed = rename_once(from, to);
  if (renamed && the_file_observer != nullptr) the_file_observer->renamed(from, to);
  return renamed;
}

IoResult sync_file(const std::string& path) {
  const int fd = open_retrying(path.c_str(), O_RDWR);
  if (fd < 0) return last_error();
  const IoResult synced = ::fsync(fd) == 0 ? IoResult{} : last_error();
  ::close(fd);
  return synced;
}

}  // namespace nw::platform
