// What tells that a file changed, read without opening it: its size, its times of last change
// and its identity. The browser compares two stamps to see that another program wrote the book.
//
// Guarantees:
// - file_stamp() only looks at the name (a stat of it, links followed); it opens nothing, never
//   blocks on what the name stands for and changes nothing.
// - A write to the file, its replacement by another file and its removal each give a stamp unlike
//   the one before (as finely as the file system keeps its times).
#pragma once

#include <cstdint>
#include <string>

namespace nw::platform {

struct FileStamp {
  bool exists = false;
  uint64_t size = 0;
  int64_t modified = 0;  // the last write, in the system's finest unit
  int64_t changed = 0;   // the last change of the file or its entry (POSIX ctime), or 0
  uint64_t identity = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp file_stamp(const std::string& path);
// True while the file's last write lies less than a second back: a write in the same tick of
// the file system's clock could still follow and leave the stamp as it is, so a stamp this
// recent does not yet prove that nothing changed.
bool changed_recently(const FileStamp& stamp);

}  // namespace nw::platform
