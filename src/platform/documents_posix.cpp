#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/documents.h"

namespace nw::platform {

namespace {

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

// mkstemp makes the file 0600; a document gets the usual mode under the umask.
IoResult give_usual_mode(int fd) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return ::fchmod(fd, 0666 & ~mask) == 0 ? IoResult{} : last_error();
}

// The temporary file's bytes, on stable storage first when flush says so; the file is closed.
IoResult write_temporary(int fd, std::string_view bytes, Flush flush) {
  IoResult written = give_usual_mode(fd);
  if (written) written = write_all(fd, bytes);
  if (written && flush == Flush::now && ::fdatasync(fd) != 0) written = last_error();
  if (::close(fd) != 0 && written) written = last_error();
  return written;
}

}  // namespace

IoResult read_whole_file(const std::string& path, std::string* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  const IoResult read = read_descriptor(fd, bytes);
  ::close(fd);
  return read;
}

IoResult read_standard_input(std::string* bytes) {
  return read_descriptor(STDIN_FILENO, bytes);
}

IoResult write_file_atomically(const std::string& path, std::string_view bytes, Flush flush) {
  std::string temporary = folder_of(path) + "/." + base_name_of(path) + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return last_error();
  IoResult written = write_temporary(fd, bytes, flush);
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = last_error();
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  return flush == Flush::later ? IoResult{} : sync_folder(folder_of(path));
}

IoResult sync_folder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  // syncfs would also do, but fsync of the folder is what POSIX promises for its entries; the
  // files' data was written by the same process, and fsync of each would cost a sync per file.
  const IoResult synced = ::fsync(fd) == 0 ? IoResult{} : last_error();
  ::close(fd);
  return synced;
}

bool is_folder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A name taken by something that is not a folder is refused with ENOTDIR.
IoResult make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return {};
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
    struct stat status {};
    if (::fstatat(::dirfd(dir), entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode)) {
      names->push_back(entry->d_name);
    }
  }
  ::closedir(dir);
  std::sort(names->begin(), names->end());
  return listed;
}

}  // namespace nw::platform
