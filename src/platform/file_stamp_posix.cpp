// File stamps on POSIX: stat() with nanosecond times.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>

#include "platform/file_stamp.h"

namespace nw::platform {

FileStamp file_stamp(const std::string& path) {
  struct stat status {};
  // Any failure of stat, not only a missing name, gives the default stamp, so two failed looks
  // compare equal.
  if (::stat(path.c_str(), &status) != 0) return FileStamp{};
  constexpr int64_t billion = 1000000000;
  // The device number is mixed in from bit 40 up: inode 5 on device 1 gives 1099511627781.
  return FileStamp{
      .exists = true,
      .size = static_cast<uint64_t>(status.st_size),
      .modified = static_cast<int64_t>(status.st_mtim.tv_sec) * billion + status.st_mtim.tv_nsec,
      .changed = static_cast<int64_t>(status.st_ctim.tv_sec) * billion + status.st_ctim.tv_nsec,
      .identity =
          static_cast<uint64_t>(status.st_ino) ^ (static_cast<uint64_t>(status.st_dev) << 40),
  };
}

bool changed_recently(const FileStamp& stamp) {
  if (!stamp.exists) return false;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  constexpr int64_t billion = 1000000000;
  const int64_t now_ns = static_cast<int64_t>(now.tv_sec) * billion + now.tv_nsec;
  // Setting the write time back still moves ctime, so the later one counts; a time ahead of the
  // clock gives a negative difference and counts as recent.
  return now_ns - std::max(stamp.modified, stamp.changed) < billion;
}

}  // namespace nw::platform
