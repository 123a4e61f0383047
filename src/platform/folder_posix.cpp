// Folders, whole files and random bytes on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/folder.h"

namespace nw::platform {

namespace {

// Lists folders, reads whole files and replaces them through direct system calls, keeping no state
// between calls. A replacement takes its path through most of the helpers: random_bytes() supplies
// the temporary name, create_temporary() opens it, write_all() fills it, and only then do flush,
// close and rename follow. Opens, reads and writes that a signal interrupts are taken up again.
int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool is_regular_file(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string joined(const std::string& folder, const std::string& name) {
  // An empty folder gives the bare name, so the path stays relative and does not turn into one
  // under the root.
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A fresh temporary file in the folder, created exclusively; -1 when none can be made.
int create_temporary(const std::string& folder, std::string* path) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint64_t tag = 0;
    if (!random_bytes(&tag, sizeof tag)) return -1;
    static const char digits[] = "0123456789abcdef";
    std::string name = ".namewell-";
    // Takes four bits at a time, lowest first: a tag of 0x1f gives "f1" and then fourteen zeros.
    for (int k = 0; k < 16; ++k) name += digits[(tag >> (4 * k)) & 15];
    *path = joined(folder, name + ".tmp");
    const int fd = open_retrying(path->c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    // Only a name already taken is worth another tag; any other error ends the attempts.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool is_folder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool make_folder(const std::string& path) {
  // EEXIST is also told for a plain file of that name, so is_folder() decides. Missing parent
  // folders are not made.
  return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && is_folder(path));
}

std::optional<std::vector<std::string>> files_in_folder(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
#ifdef _DIRENT_HAVE_D_TYPE
    if (entry->d_type == DT_REG) {
      names.push_back(name);
      continue;
    }
    // A link, or an entry whose type the file system does not tell, goes on to stat(), which
    // follows links: a link to a regular file is listed, a broken one is not.
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) continue;
#endif
    if (is_regular_file(joined(folder, name))) names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

std::optional<std::string> read_whole_file(const std::string& path) {
  const int fd = open_retrying(path.c_str(), O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool file_exists(const std::string& path) {
  struct stat info;
  // lstat() looks at the name itself, so a link with a missing target still counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

bool replace_file_atomically(const std::string& folder, const std::string& name,
                             const std::string& bytes) {
  std::string temporary;
  const int fd = create_temporary(folder, &temporary);
  if (fd < 0) return false;
  // The flush must come before the rename, or a crash could leave the target's name on unwritten
  // bytes.
  const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), joined(folder, name).c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::optional<std::string> full_path(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath() needs the path to exist; a missing part gives nothing.
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

bool random_bytes(void* out, size_t n) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (n > 0) {
    // For n = 600 the runs are 256, 256 and 88.
    const size_t run = n < 256 ? n : 256;  // getentropy's limit per call
    if (::getentropy(bytes, run) != 0) return false;
    bytes += run;
    n -= run;
  }
  return true;
}

}  // namespace nw::platform
