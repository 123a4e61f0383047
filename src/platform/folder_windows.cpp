// Folders, whole files and random bytes on Windows.
//
// Files are read and written in binary form (the Win32 calls never translate bytes). The
// atomic replacement flushes the temporary file and moves it over the target with
// MoveFileEx(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdint>

#include "platform/folder.h"

namespace nw::platform {

namespace {

std::string joined(const std::string& folder, const std::string& name) {
  // Without this case an empty folder would give "\name", which means the root of the current
  // drive.
  if (folder.empty()) return name;
  const char last = folder.back();
  // "C:\a" and "C:\a\" both give "C:\a\b" for the name "b".
  return last == '/' || last == '\\' ? folder + name : folder + "\\" + name;
}

bool write_all(HANDLE handle, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t left = bytes.size() - done;
    // WriteFile counts in a 32-bit DWORD, so the bytes go out in runs of at most 1 GiB: 2.5 GiB
    // takes runs of 1, 1 and 0.5.
    const DWORD run = static_cast<DWORD>(left < (DWORD{1} << 30) ? left : (DWORD{1} << 30));
    DWORD written = 0;
    // A write that succeeds with zero bytes counts as a failure too, since the loop would
    // otherwise never end.
    if (!::WriteFile(handle, bytes.data() + done, run, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

// A fresh temporary file in the folder, created exclusively.
HANDLE create_temporary(const std::string& folder, std::string* path) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint64_t tag = 0;
    if (!random_bytes(&tag, sizeof tag)) return INVALID_HANDLE_VALUE;
    static const char digits[] = "0123456789abcdef";
    std::string name = ".namewell-";
    // Sixteen hexadecimal digits, the lowest four bits first: a tag of 0x1f gives "f1" and
    // fourteen zeros.
    for (int k = 0; k < 16; ++k) name += digits[(tag >> (4 * k)) & 15];
    *path = joined(folder, name + ".tmp");
    // CREATE_NEW fails on a name in use, so an existing file is never overwritten. Share mode 0
    // keeps the file from being opened again until the handle is closed.
    HANDLE handle = ::CreateFileA(path->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    const DWORD error = ::GetLastError();
    // Only a name clash is worth a new tag; an error such as a missing folder ends the attempts at
    // once.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool is_folder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would take a missing
  // path for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool make_folder(const std::string& path) {
  // A folder that already exists counts as made; a plain file with that name does not.
  return ::CreateDirectoryA(path.c_str(), nullptr) != 0 || is_folder(path);
}

std::optional<std::vector<std::string>> files_in_folder(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA(joined(folder, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // No matching entry at all means an empty list, not a failure.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
    return std::nullopt;
  }
  std::vector<std::string> names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      names.emplace_back(found.cFileName);
    }
  } while (::FindNextFileA(search, &found));
  // FindNextFileA returns zero both at the end and on an error. The code is read before FindClose,
  // which could change it.
  const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(search);
  if (!complete) return std::nullopt;
  return names;
}

std::optional<std::string> read_whole_file(const std::string& path) {
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(handle, buffer, sizeof buffer, &n, nullptr)) {
      ::CloseHandle(handle);
      return std::nullopt;
    }
    // A successful read of zero bytes is the end of the file, so an empty file gives an empty
    // string, not nullopt.
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  ::CloseHandle(handle);
  return bytes;
}

bool file_exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool replace_file_atomically(const std::string& folder, const std::string& name,
                             const std::string& bytes) {
  std::string temporary;
  HANDLE handle = create_temporary(folder, &temporary);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The flush comes before the move, so the target's name is not given to contents that failed to
  // reach the disk.
  const bool written = write_all(handle, bytes) && ::FlushFileBuffers(handle) != 0;
  // The handle was opened without sharing, so it must be closed before the file can be moved or
  // deleted by name.
  const bool closed = ::CloseHandle(handle) != 0;
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (!written || !closed ||
      ::MoveFileExA(temporary.c_str(), joined(folder, name).c_str(), flags) == 0) {
    ::DeleteFileA(temporary.c_str());
    return false;
  }
  return true;
}

bool remove_file(const std::string& path) {
  if (::DeleteFileA(path.c_str()) != 0) return true;
  const DWORD error = ::GetLastError();
  // A file that is already gone counts as removed, so removing it twice succeeds.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::optional<std::string> full_path(const std::string& path) {
  char resolved[MAX_PATH];
  const DWORD n = ::GetFullPathNameA(path.c_str(), MAX_PATH, resolved, nullptr);
  // On success n leaves out the closing null; when the buffer is too small it is the size needed,
  // and resolved holds no usable path.
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return std::string(resolved, n);
}

bool random_bytes(void* out, size_t n) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ULONG run = static_cast<ULONG>(n < (size_t{1} << 30) ? n : (size_t{1} << 30));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, run, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    bytes += run;
    n -= run;
  }
  return true;
}

}  // namespace nw::platform
