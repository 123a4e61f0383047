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

bool read_all(HANDLE handle, uint64_t n, std::string* bytes) {
  bytes->resize(n);
  uint64_t done = 0;
  while (done < n) {
    const uint64_t left = n - done;
    const DWORD run = static_cast<DWORD>(left < (uint64_t{1} << 30) ? left : (uint64_t{1} << 30));
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(done);
    at.OffsetHigh = static_cast<DWORD>(done >> 32);
    DWORD got = 0;
    if (!::ReadFile(handle, bytes->data() + done, run, &got, &at) || got == 0) break;
    done += got;
  }
  bytes->resize(done);
  return true;
}

}  // namespace

ReadResult read_file_shared(const std::string& path, uint64_t max_size, std::string* bytes) {
  HANDLE handle = open_existing(path, GENERIC_READ);
  if (handle == INVALID_HANDLE_VALUE) return ReadResult::failed;
  ReadResult result = ReadResult::failed;
  LARGE_INTEGER size;
  if (::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileSizeEx(handle, &size)) {
    OVERLAPPED from_start = {};
    if (!::LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFF, 0, &from_start)) {
      result = ReadResult::in_use;
    } else {
      const auto bytes_held = static_cast<uint64_t>(size.QuadPart);
      if (read_all(handle, bytes_held < max_size ? bytes_held : max_size, bytes)) {
        result = ReadResult::read;
      }
    }
  }
  ::CloseHandle(handle);
  return result;
}

RenameResult rename_without_replacing(const std::string& from, const std::string& to) {
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    if (the_file_observer != nullptr) the_file_observer->renamed(from, to);
    return RenameResult::renamed;
  }
  const DWORD error = ::GetLastError();
  const bool exists = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
  return exists ? RenameResult::exists : RenameResult::failed;
}

bool sync_file(const std::string& path) {
  HANDLE handle = open_existing(path, GENERIC_READ | GENERIC_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool synced = ::FlushFileBuffers(handle) != 0;
  ::CloseHandle(handle);
  return synced;
}

}  // namespace nw::platform
