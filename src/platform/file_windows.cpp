// Files and the whole-file lock on Windows.
//
// Every file is opened in binary form (the Win32 calls never translate bytes) and shared for
// reading and writing, so that only the lock keeps a second process out. A view of a file can
// reach no further than the file's end, and a larger mapping object would grow the file, so
// the view covers exactly the file's bytes and is made again after write_at() has grown it.
#include <windows.h>

#include "platform/file.h"

namespace nw::platform {

namespace {

constexpr intptr_t no_handle = -1;
// One WriteFile call takes a 32-bit count; larger writes go in runs of this size.
constexpr size_t largest_write = size_t{1} << 30;

HANDLE handle_of(const File& file) {
  return reinterpret_cast<HANDLE>(file.handle);
}

HANDLE open_shared(const std::string& path, DWORD access, DWORD disposition) {
  return ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A view of the first size bytes of the file; the view keeps the mapping object alive, so its
// handle is closed at once.
uint8_t* map_view(const File& file, uint64_t size) {
  HANDLE mapping = ::CreateFileMappingA(handle_of(file), nullptr, PAGE_READWRITE, 0, 0, nullptr);
  if (mapping == nullptr) return nullptr;
  void* view =
      ::MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size));
  ::CloseHandle(mapping);
  return static_cast<uint8_t*>(view);
}

}  // namespace

bool can_open_for_reading(const std::string& path) {
  HANDLE handle = open_shared(path, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(handle);
  return true;
}

CreateResult create_new_file(const std::string& path, File* out) {
  HANDLE handle = open_shared(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    const bool exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return exists ? CreateResult::exists : CreateResult::failed;
  }
  out->handle = reinterpret_cast<intptr_t>(handle);
  return CreateResult::created;
}

// Only a file on disk counts: a device name such as "CON" or "NUL" is refused.
bool open_for_update(const std::string& path, File* out) {
  HANDLE handle = open_shared(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return false;
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return false;
  }
  out->handle = reinterpret_cast<intptr_t>(handle);
  return true;
}

void close_file(File* file) {
  if (file->handle != no_handle) ::CloseHandle(handle_of(*file));
  file->handle = no_handle;
}

// The lock belongs to this handle: reads and writes through it and through its map go on, every
// other handle of the file (in this process or another) is refused the lock.
bool lock_whole_file(const File& file) {
  OVERLAPPED from_start = {};
  return ::LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                      0xFFFFFFFF, 0, &from_start) != 0;
}

bool file_size(const File& file, uint64_t* size) {
  LARGE_INTEGER bytes;
  if (!::GetFileSizeEx(handle_of(file), &bytes)) return false;
  *size = static_cast<uint64_t>(bytes.QuadPart);
  return true;
}

bool write_at(const File& file, uint64_t pos, const void* data, size_t n) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (n > 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(pos);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    const DWORD run = static_cast<DWORD>(n < largest_write ? n : largest_write);
    DWORD done = 0;
    if (!::WriteFile(handle_of(file), bytes, run, &done, &at) || done == 0) return false;
    bytes += done;
    pos += done;
    n -= done;
  }
  return true;
}

// An empty file cannot be mapped at all; its map stays empty until the file has grown.
bool map_file(const File& file, uint64_t size, uint64_t /*max_size*/, FileMap* map) {
  map->data = nullptr;
  map->reach = 0;
  if (size == 0) return true;
  map->data = map_view(file, size);
  if (map->data == nullptr) return false;
  map->reach = size;
  return true;
}

// The new view is made before the old one goes, so a failure leaves the old map usable.
bool ensure_mapped(const File& file, uint64_t size, FileMap* map) {
  if (size <= map->reach) return true;
  uint8_t* view = map_view(file, size);
  if (view == nullptr) return false;
  unmap_file(map);
  map->data = view;
  map->reach = size;
  return true;
}

void unmap_file(FileMap* map) {
  if (map->data != nullptr) ::UnmapViewOfFile(map->data);
  map->data = nullptr;
  map->reach = 0;
}

}  // namespace nw::platform
