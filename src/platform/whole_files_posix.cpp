// Files and folders by name on POSIX systems. Renaming without replacing uses renameat2 where
// the system has it and link() with unlink() where the file system lacks it. Files and folders
// this layer creates are private (0600 and 0700) whatever the umask: they are made with those
// modes and given them again once made.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include "platform/file.h"
#include "platform/termination.h"
#include "platform/whole_files.h"

namespace nw::platform {

namespace {

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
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

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

IoResult read_descriptor(int fd, std::string* text) {
  text->clear();
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    text->reserve(static_cast<size_t>(status.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    text->append(buffer, static_cast<size_t>(got));
  }
}

IoResult write_all(int fd, std::string_view bytes) {
  if (const IoResult fault = planned_fault(FileCall::write); !fault) return fault;
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return {};
}

// A new file is private; a file rewritten keeps its mode, and its owner and group where this
// process may give them. A group it cannot keep gets no access, so a rewrite never lets more
// people read the file than before.
IoResult take_mode(int fd, const struct stat* replaced) {
  mode_t mode = 0600;
  if (replaced != nullptr) {
    mode = replaced->st_mode & 07777;
    // Owner and group first: changing them clears set-id bits, which the mode then gives back.
    if (::fchown(fd, replaced->st_uid, replaced->st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), replaced->st_gid) != 0) {
      mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
    }
  }
  return ::fchmod(fd, mode) == 0 ? IoResult{} : last_error();
}

IoResult sync_data(int fd) {
  if (const IoResult fault = planned_fault(FileCall::sync); !fault) return fault;
  return ::fdatasync(fd) == 0 ? IoResult{} : last_error();
}

// Writes the source's pieces, each as it comes.
IoResult write_pieces(int fd, const PieceSource& source) {
  std::string piece;
  for (;;) {
    piece.clear();
    const Piece said = source(&piece);
    if (said == Piece::give_up) return given_up();
    if (const IoResult written = write_all(fd, piece); !written) return written;
    if (said == Piece::last) return {};
  }
}

// The temporary file's bytes, on stable storage first when flush says so; the file is closed.
IoResult write_temporary(int fd, const struct stat* replaced, const PieceSource& source,
                         Flush flush) {
  IoResult written = take_mode(fd, replaced);
  if (written) written = write_pieces(fd, source);
  if (written && flush == Flush::now) written = sync_data(fd);
  if (::close(fd) != 0 && written) written = last_error();
  return written;
}

IoResult rename_over(const std::string& from, const std::string& to) {
  if (const IoResult fault = planned_fault(FileCall::rename); !fault) return fault;
  return ::rename(from.c_str(), to.c_str()) == 0 ? IoResult{} : last_error();
}

// The temporary file of write_file_atomically() while it exists, by the name its caller holds, so
// that a termination request removes it. It is set and cleared only inside deferred sections,
// together with the creation and the renaming or removal of the file itself.
const char* volatile the_temporary = nullptr;

void remove_the_temporary() {
  if (the_temporary != nullptr) ::unlink(the_temporary);
}

void remove_temporaries_at_termination() {
  static bool added = false;
  if (added) return;
  added = true;
  also_at_termination(remove_the_temporary);
  catch_termination();
}

// Tries of names for one temporary file; a folder that has them all taken is refused.
constexpr int most_temporary_tries = 100;

// Sixteen hex digits from the system's random generator (std::random_device, as the journal's
// salt; this library links no system library of its own for randomness).
std::string random_name_part() {
  std::random_device random;
  static constexpr char digits[] = "0123456789abcdef";
  std::string part;
  for (int k = 0; k < 4; ++k) {
    const unsigned word = random();
    for (int shift = 12; shift >= 0; shift -= 4) part += digits[(word >> shift) & 15];
  }
  return part;
}

// Creates the temporary file of path: in its folder, new (O_EXCL), private from its creation on,
// and never through a link. Its name, ".NAME.RANDOM.tmp", carries 64 random bits, so nobody can
// occupy it in advance; a name that anything has is passed over for another.
IoResult create_temporary(const std::string& path, std::string* temporary, int* fd) {
  remove_temporaries_at_termination();
  const std::string stem = folder_of(path) + "/." + base_name_of(path) + ".";
  for (int n = 1; n <= most_temporary_tries; ++n) {
    *temporary = stem + random_name_part() + ".tmp";
    defer_termination();
    *fd = open_retrying(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    const IoResult created = *fd >= 0 ? IoResult{} : last_error();
    if (created) the_temporary = temporary->c_str();
    allow_termination();
    if (created || !already_exists(created)) return created;
  }
  return IoResult{EEXIST};
}

FileStamp stamp_of(const struct stat& info) {
  return FileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                   static_cast<uint64_t>(info.st_size),
                   static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                   static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

// Succeeds while the file at path is still the one read, with the same stamp and bytes (compared
// piece by piece, so the check costs no copy of the file).
IoResult still_as_read(const std::string& path, const AsRead& read) {
  const int fd = open_retrying(path.c_str(), O_RDONLY);
  if (fd < 0) return errno == ENOENT ? changed_since_read() : last_error();
  struct stat info {};
  IoResult same = ::fstat(fd, &info) == 0 ? IoResult{} : last_error();
  if (same && stamp_of(info) != read.stamp) same = changed_since_read();
  char buffer[1 << 16];
  uint64_t done = 0;
  while (same) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      same = last_error();
    } else if (got == 0) {
      if (done != read.bytes.size()) same = changed_since_read();
      break;
    } else if (read.bytes.substr(std::min<size_t>(done, read.bytes.size()),
                                 static_cast<size_t>(got)) !=
               std::string_view(buffer, static_cast<size_t>(got))) {
      same = changed_since_read();
    }
    done += static_cast<uint64_t>(got);
  }
  ::close(fd);
  return same;
}

// What may have the target's name when the temporary file takes it: any file, no file, or only
// the file as it was read.
struct Target {
  bool must_be_new = false;
  const AsRead* as_read = nullptr;
};

// Gives the temporary file the target's name once it is written, as the target allows, else
// removes it.
IoResult end_temporary(const std::string& temporary, const std::string& path, Target target,
                       IoResult written) {
  defer_termination();
  if (written && target.as_read != nullptr) written = still_as_read(path, *target.as_read);
  if (written) {
    written = target.must_be_new ? rename_without_replacing(temporary, path)
                                 : rename_over(temporary, path);
  }
  if (!written) ::unlink(temporary.c_str());
  the_temporary = nullptr;
  allow_termination();
  return written;
}

// write_file_atomically() and its kin: the target as the caller allows it.
IoResult write_through_temporary(const std::string& path, const PieceSource& source, Flush flush,
                                 Target allowed) {
  if (const IoResult fault = planned_fault(FileCall::create); !fault) return fault;
  struct stat target {};
  const bool exists = ::lstat(path.c_str(), &target) == 0;
  if (exists && allowed.must_be_new) return IoResult{EEXIST};
  const bool replaces = exists && S_ISREG(target.st_mode);
  std::string temporary;
  int fd = -1;
  if (const IoResult created = create_temporary(path, &temporary, &fd); !created) return created;
  IoResult written = write_temporary(fd, replaces ? &target : nullptr, source, flush);
  written = end_temporary(temporary, path, allowed, written);
  if (!written) return written;
  return flush == Flush::now ? sync_folder_of(path) : IoResult{};
}

PieceSource whole(std::string_view bytes) {
  return [bytes](std::string* piece) {
    piece->append(bytes);
    return Piece::last;
  };
}

}  // namespace

IoResult can_open_for_reading(const std::string& path) {
  const int fd = open_retrying(path.c_str(), O_RDONLY);
  if (fd < 0) return last_error();
  ::close(fd);
  return {};
}

IoResult read_file_shared(const std::string& path, uint64_t max_size, std::string* bytes) {
  const int fd = open_retrying(path.c_str(), O_RDONLY);
  if (fd < 0) return last_error();
  const IoResult read = read_open_file(fd, max_size, bytes);
  ::close(fd);
  return read;
}

IoResult read_whole_file(const std::string& path, std::string* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  const IoResult read = read_descriptor(fd, bytes);
  ::close(fd);
  return read;
}

// The stamp is taken before the bytes are read: a change while they are read shows in it.
IoResult read_whole_file(const std::string& path, std::string* bytes, FileStamp* stamp) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  struct stat info {};
  IoResult read = ::fstat(fd, &info) == 0 ? IoResult{} : last_error();
  if (read) {
    *stamp = stamp_of(info);
    read = read_descriptor(fd, bytes);
  }
  ::close(fd);
  return read;
}

IoResult read_whole_file(const std::string& path, uint64_t max_size, std::string* bytes,
                         FileStamp* stamp, bool* larger) {
  bytes->clear();
  *larger = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  struct stat info {};
  IoResult read = ::fstat(fd, &info) == 0 ? IoResult{} : last_error();
  if (read) {
    *stamp = stamp_of(info);
    *larger = static_cast<uint64_t>(info.st_size) > max_size;
    if (!*larger) read = read_descriptor(fd, bytes);
  }
  ::close(fd);
  if (read && bytes->size() > max_size) {
    *larger = true;
    std::string().swap(*bytes);
  }
  return read;
}

IoResult read_standard_input(std::string* bytes) {
  return read_descriptor(STDIN_FILENO, bytes);
}

namespace {

IoResult read_descriptor_in_pieces(int fd, size_t piece, const PieceTaker& take) {
  std::string buffer(piece, '\0');
  size_t filled = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data() + filled, piece - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_error();
    filled += static_cast<size_t>(got);
    if (got > 0 && filled < piece) continue;
    if (!take(std::string_view(buffer.data(), filled)) || got == 0) return {};
    filled = 0;
  }
}

}  // namespace

IoResult read_file_in_pieces(const std::string& path, size_t piece, const PieceTaker& take) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  const IoResult result = read_descriptor_in_pieces(fd, piece, take);
  ::close(fd);
  return result;
}

IoResult read_standard_input_in_pieces(size_t piece, const PieceTaker& take) {
  return read_descriptor_in_pieces(STDIN_FILENO, piece, take);
}

IoResult write_file_atomically(const std::string& path, std::string_view bytes, Flush flush) {
  return write_through_temporary(path, whole(bytes), flush, Target{});
}

IoResult write_file_atomically(const std::string& path, const PieceSource& source, Flush flush) {
  return write_through_temporary(path, source, flush, Target{});
}

IoResult write_new_file_atomically(const std::string& path, std::string_view bytes, Flush flush) {
  return write_through_temporary(path, whole(bytes), flush, Target{.must_be_new = true});
}

IoResult replace_file_if_unchanged(const std::string& path, std::string_view bytes,
                                   const AsRead& read, Flush flush) {
  return write_through_temporary(path, whole(bytes), flush, Target{.as_read = &read});
}

IoResult remove_file_if_unchanged(const std::string& path, const AsRead& read) {
  if (const IoResult fault = planned_fault(FileCall::remove); !fault) return fault;
  if (const IoResult same = still_as_read(path, read); !same) return same;
  if (the_file_observer != nullptr) the_file_observer->removed(path);
  return ::unlink(path.c_str()) == 0 ? IoResult{} : last_error();
}

IoResult write_output(const std::string& path, const PieceSource& source, Flush flush) {
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0 || S_ISREG(named.st_mode) || S_ISDIR(named.st_mode)) {
    return write_file_atomically(path, source, flush);
  }
  if (!S_ISFIFO(named.st_mode) && !S_ISCHR(named.st_mode)) return IoResult{ENOTSUP};
  // A FIFO's open waits for its reader, as a shell's redirection does.
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0) return last_error();
  struct stat opened {};
  IoResult written = ::fstat(fd, &opened) == 0 ? IoResult{} : last_error();
  // The name may have changed hands between the look and the open: only a stream is written into.
  if (written && !S_ISFIFO(opened.st_mode) && !S_ISCHR(opened.st_mode)) written = IoResult{ENOTSUP};
  if (written) written = write_pieces(fd, source);
  if (::close(fd) != 0 && written) written = last_error();
  return written;
}

IoResult rename_without_replacing(const std::string& from, const std::string& to) {
  if (const IoResult fault = planned_fault(FileCall::rename); !fault) return fault;
  const IoResult renamed = rename_once(from, to);
  if (renamed && the_file_observer != nullptr) the_file_observer->renamed(from, to);
  return renamed;
}

IoResult remove_file(const std::string& path) {
  if (const IoResult fault = planned_fault(FileCall::remove); !fault) return fault;
  if (the_file_observer != nullptr) the_file_observer->removed(path);
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return last_error();
}

IoResult sync_file(const std::string& path) {
  if (const IoResult fault = planned_fault(FileCall::sync); !fault) return fault;
  const int fd = open_retrying(path.c_str(), O_RDWR);
  if (fd < 0) return last_error();
  const IoResult synced = ::fsync(fd) == 0 ? IoResult{} : last_error();
  ::close(fd);
  return synced;
}

// fsync of the folder is what POSIX promises for its entries. The folder's name is built in a
// buffer of its own: no allocation, so a cleanup may call this.
IoResult sync_folder_of(const std::string& path) {
  if (const IoResult fault = planned_fault(FileCall::folder_sync); !fault) return fault;
  char folder[PATH_MAX];
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder[0] = '.';
    folder[1] = '\0';
  } else {
    const size_t length = slash == 0 ? 1 : slash;
    if (length >= sizeof folder) return IoResult{ENAMETOOLONG};
    std::memcpy(folder, path.data(), length);
    folder[length] = '\0';
  }
  if (the_file_observer != nullptr) the_file_observer->folder_synced(path);
  const int fd = open_retrying(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return last_error();
  const IoResult synced = ::fsync(fd) == 0 ? IoResult{} : last_error();
  ::close(fd);
  return synced;
}

// syncfs() writes out the file system of the folder: the data and names of every file of the
// batch in one call, where a sync each would cost two of them a file.
IoResult sync_written_files(const std::string& path) {
  if (const IoResult fault = planned_fault(FileCall::folder_sync); !fault) return fault;
  if (the_file_observer != nullptr) the_file_observer->folder_synced(path);
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const int fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return last_error();
  const IoResult synced = ::syncfs(fd) == 0 ? IoResult{} : last_error();
  ::close(fd);
  return synced;
}

bool file_exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool is_link(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool is_folder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A name taken by something that is not a folder is refused with ENOTDIR. The folder made is
// opened without following a link to be given its mode, so the mode never goes elsewhere.
IoResult make_folder(const std::string& path) {
  if (const IoResult fault = planned_fault(FileCall::create); !fault) return fault;
  if (::mkdir(path.c_str(), 0700) == 0) {
    const int fd = open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) return last_error();
    const IoResult made = ::fchmod(fd, 0700) == 0 ? IoResult{} : last_error();
    ::close(fd);
    return made;
  }
  if (errno != EEXIST) return last_error();
  return is_folder(path) ? IoResult{} : IoResult{ENOTDIR};
}

IoResult regular_files_in(const std::string& folder, std::vector<std::string>* names) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return last_error();
  names->clear();
  IoResult listed;
  for (;;) {
    errno = 0;  // readdir() tells its end and its failure apart by errno alone
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) listed = last_error();
      break;
    }
    // The entry's own type where the file system gives it: a link (followed) or an unknown
    // type is asked for, so a large folder costs no call for each of its plain files.
    bool regular = false;
#ifdef DT_REG
    if (entry->d_type == DT_REG) {
      regular = true;
    } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      regular = ::fstatat(::dirfd(dir), entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
    }
#else
    struct stat status {};
    regular = ::fstatat(::dirfd(dir), entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
#endif
    if (regular) names->push_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(names->begin(), names->end());
  return listed;
}

IoResult full_path(const std::string& path, std::string* full) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return last_error();
  *full = resolved;
  return {};
}

}  // namespace nw::platform
