// File stamps on Windows: the attributes' size and last write time, in the ANSI code page, as
// path_kind_windows.cpp names files; 100 ns units.
#include <windows.h>

#include "platform/file_stamp.h"

namespace nw::platform {

FileStamp file_stamp(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // A failure of any kind gives the default stamp, whose exists is false.
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return FileStamp{};
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined;
  // high 1 and low 5 give 4294967301.
  const auto join = [](DWORD high, DWORD low) {
    return (static_cast<uint64_t>(high) << 32) | static_cast<uint64_t>(low);
  };
  // Here changed holds the creation time, which can tell a new file from an old one of equal size
  // and write time; identity is constant and tells nothing.
  return FileStamp{
      .exists = true,
      .size = join(data.nFileSizeHigh, data.nFileSizeLow),
      .modified = static_cast<int64_t>(
          join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime)),
      .changed = static_cast<int64_t>(
          join(data.ftCreationTime.dwHighDateTime, data.ftCreationTime.dwLowDateTime)),
      .identity = 0,
  };
}

bool changed_recently(const FileStamp& stamp) {
  if (!stamp.exists) return false;
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const int64_t now_units = static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) |
                                                 static_cast<uint64_t>(now.dwLowDateTime));
  constexpr int64_t second = 10000000;
  // A write 0.4 seconds ago gives 4000000, below 10000000, so it is recent; so is one dated ahead
  // of the clock.
  return now_units - stamp.modified < second;
}

}  // namespace nw::platform
