// What a name stands for on POSIX systems: stat and lstat of the name, faccessat for the
// permissions (with the effective ids, as an open would be judged).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/path_kind.h"

namespace nw::platform {

namespace {

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool may(const std::string& path, int mode) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

PathKind kind_of_missing(const std::string& path, int error) {
  PathKind kind;
  struct stat link;
  if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    kind.type = PathType::dangling_link;
  } else if (error != ENOENT && error != ENOTDIR) {
    kind.type = PathType::unreachable;
    kind.reason = std::strerror(error);
  }
  return kind;
}

bool owned_by_another(const struct stat& info) {
  const uid_t user = ::geteuid();
  return user != 0 && info.st_uid != user && info.st_uid != 0;
}

Ownership ownership_of(const struct stat& file, const std::string& folder) {
  if (owned_by_another(file)) return Ownership::owned_by_another;
  if ((file.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Ownership::others_may_write;
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) return Ownership::ours;
  if (owned_by_another(info)) return Ownership::folder_of_another;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
    return Ownership::others_may_replace;
  }
  return Ownership::ours;
}

}  // namespace

PathKind path_kind(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return kind_of_missing(path, errno);
  PathKind kind;
  if (S_ISDIR(info.st_mode)) {
    kind.type = PathType::folder;
  } else if (!S_ISREG(info.st_mode)) {
    kind.type = PathType::special;
  } else {
    kind.type = PathType::regular;
    kind.writable = may(path, W_OK);
    // The journal lies beside the file itself, also when the name is a link to it.
    char resolved[PATH_MAX];
    const bool linked = ::realpath(path.c_str(), resolved) != nullptr;
    const std::string folder = folder_of(linked ? std::string(resolved) : path);
    kind.folder_writable = may(folder, W_OK | X_OK);
    kind.ownership = ownership_of(info, folder);
  }
  return kind;
}

}  // namespace nw::platform
