// Whole files by name on Windows. A rename goes through MoveFileEx with write-through, which
// returns once the rename is on disk.
#include <windows.h>

#include "platform/file.h"
#include "platform/whole_files.h"

namespace nw::platform {

namespace {

HANDLE open_existing(const std::string& path, DWORD access) {
  return ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

IoResult read_all(HANDLE handle, uint64_t n, std::string* bytes) {
  bytes->resize(n);
  uint64_t done = 0;
  while (done < n) {
    const uint64_t left = n - done;
    const DWORD run = static_cast<DWORD>(left < (uint64_t{1} << 30) ? left : (uint64_t{1} << 30));
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(done);
    at.OffsetHigh = static_cast<DWORD>(done >> 32);
    DWORD got = 0;
    if (!::ReadFile(handle, bytes->data() + done, run, &got, &at)) return last_error();
    if (got == 0) break;
    done += got;
  }
  // A file that shrank while it was read gives what it still held.
  bytes->resize(done);
  return {};
}

// Only a file on disk counts, as for open_for_update().
IoResult read_open_file(HANDLE handle, uint64_t max_size, std::string* bytes) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) return IoResult{ERROR_INVALID_PARAMETER};
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle, &size)) return last_error();
  OVERLAPPED from_start = {};
  if (!::LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFF, 0, &from_start)) {
    return last_error();
  }
  const auto bytes_held = static_cast<uint64_t>(size.QuadPart);
  return read_all(handle, bytes_held < max_size ? bytes_held : max_size, bytes);
}

}  // namespace

IoResult read_file_shared(const std::string& path, uint64_t max_size, std::string* bytes) {
  HANDLE handle = open_existing(path, GENERIC_READ);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  const IoResult read = read_open_file(handle, max_size, bytes);
  ::CloseHandle(handle);
  return read;
}

IoResult rename_without_replacing(const std::string& from, const std::string& to) {
  if (!::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return last_error();
  if (the_file_observer != nullptr) the_file_observer->renamed(from, to);
  return {};
}

IoResult sync_file(const std::string& path) {
  HANDLE handle = open_existing(path, GENERIC_READ | GENERIC_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  const IoResult synced = ::FlushFileBuffers(handle) ? IoResult{} : last_error();
  ::CloseHandle(handle);
  return synced;
}

}  // namespace nw::platform
