#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/documents.h"

namespace nw::platform {

namespace {

std::string reason() {
  return std::strerror(errno);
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

std::optional<std::string> read_descriptor(int fd, std::string* error) {
  std::string text;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    text.reserve(static_cast<size_t>(status.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return text;
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = reason();
      return std::nullopt;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
}

bool write_all(int fd, std::string_view bytes, std::string* error) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      *error = reason();
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

}  // namespace

std::optional<std::string> read_whole_file(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = reason();
    return std::nullopt;
  }
  std::optional<std::string> text = read_descriptor(fd, error);
  ::close(fd);
  return text;
}

std::optional<std::string> read_standard_input(std::string* error) {
  return read_descriptor(STDIN_FILENO, error);
}

bool write_file_atomically(const std::string& path, std::string_view bytes, Flush flush,
                           std::string* error) {
  std::string temporary = folder_of(path) + "/." + base_name_of(path) + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    *error = reason();
    return false;
  }
  // mkstemp makes the file 0600; a document gets the usual mode under the umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool written = ::fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, bytes, error);
  if (written && flush == Flush::now && ::fdatasync(fd) != 0) {
    *error = reason();
    written = false;
  }
  if (::close(fd) != 0 && written) {
    *error = reason();
    written = false;
  }
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = reason();
    written = false;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return false;
  }
  return flush == Flush::later || sync_folder(folder_of(path), error);
}

bool sync_folder(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = reason();
    return false;
  }
  // syncfs would also do, but fsync of the folder is what POSIX promises for its entries; the
  // files' data was written by the same process, and fsync of each would cost a sync per file.
  const bool synced = ::fsync(fd) == 0;
  if (!synced) *error = reason();
  ::close(fd);
  return synced;
}

bool is_folder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool make_folder(const std::string& path, std::string* error) {
  if (::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && is_folder(path))) return true;
  *error = errno == EEXIST ? std::string("not a folder") : reason();
  return false;
}

std::optional<std::vector<std::string>> regular_files_in(const std::string& folder,
                                                         std::string* error) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    *error = reason();
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat status {};
    if (::fstatat(::dirfd(dir), entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode)) {
      names.push_back(name);
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool remove_file(const std::string& path, std::string* error) {
  if (::unlink(path.c_str()) == 0) return true;
  *error = reason();
  return false;
}

}  // namespace nw::platform
