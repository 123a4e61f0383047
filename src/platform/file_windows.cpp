// Open files, their maps and the lock on Windows.
//
// Every file is opened in binary form (the Win32 calls never translate bytes) and shared for
// reading, writing and deletion, so that only the lock keeps a second writer out and a file the
// store owns can be renamed or removed while it is open. A view of a file can reach no further
// than the file's end, and a larger mapping object would grow the file, so the view covers
// exactly the file's bytes and is made again after the file has grown; for a copy-on-write view
// that also drops the process's own copies of its pages, which the store allows for: it grows
// the file only once the file holds every byte the view holds.
#include <windows.h>

#include <aclapi.h>

#include "platform/file.h"
#include "platform/memory.h"

namespace nw::platform {

namespace {

constexpr intptr_t no_handle = -1;
// One ReadFile or WriteFile call takes a 32-bit count; larger transfers go in runs of this size.
constexpr size_t largest_transfer = size_t{1} << 30;

HANDLE handle_of(const File& file) {
  return reinterpret_cast<HANDLE>(file.handle);
}

HANDLE open_shared(const std::string& path, DWORD access, DWORD disposition) {
  return ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void tell_opened(const File& file, const std::string& path, bool created) {
  if (the_file_observer != nullptr) the_file_observer->opened(file, path, created);
}

OVERLAPPED at_position(uint64_t pos) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(pos);
  at.OffsetHigh = static_cast<DWORD>(pos >> 32);
  return at;
}

// A view of the first size bytes of the file; the view keeps the mapping object alive, so its
// handle is closed at once.
uint8_t* map_view(const File& file, uint64_t size, bool copy_on_write) {
  const DWORD protection = copy_on_write ? PAGE_WRITECOPY : PAGE_READWRITE;
  HANDLE mapping = ::CreateFileMappingA(handle_of(file), nullptr, protection, 0, 0, nullptr);
  if (mapping == nullptr) return nullptr;
  const DWORD access = copy_on_write ? FILE_MAP_COPY : FILE_MAP_READ | FILE_MAP_WRITE;
  void* view = ::MapViewOfFile(mapping, access, 0, 0, static_cast<SIZE_T>(size));
  if (view == nullptr) {
    const DWORD failure = ::GetLastError();
    ::CloseHandle(mapping);
    ::SetLastError(failure);
    return nullptr;
  }
  ::CloseHandle(mapping);
  return static_cast<uint8_t*>(view);
}

// An empty file cannot be mapped at all; its map stays empty until the file has grown.
IoResult map_whole(const File& file, uint64_t size, bool copy_on_write, FileMap* map) {
  map->data = nullptr;
  map->reach = 0;
  map->copy_on_write = copy_on_write;
  if (size == 0) return {};
  map->data = map_view(file, size, copy_on_write);
  if (map->data == nullptr) return last_error();
  map->reach = size;
  return {};
}

// Locks or unlocks one lock byte (the writer's or the copy byte), never waiting: a lock held
// elsewhere fails at once (LOCKFILE_FAIL_IMMEDIATELY).
enum class LockKind { shared, exclusive };

IoResult lock_byte(const File& file, uint64_t byte, LockKind kind) {
  OVERLAPPED at = at_position(byte);
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
  if (kind == LockKind::exclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
  return ::LockFileEx(handle_of(file), flags, 0, 1, 0, &at) ? IoResult{} : last_error();
}

IoResult unlock_byte(const File& file, uint64_t byte) {
  OVERLAPPED at = at_position(byte);
  return ::UnlockFileEx(handle_of(file), 0, 1, 0, &at) ? IoResult{} : last_error();
}

IoResult opened_as(HANDLE handle, const std::string& path, bool created, File* out) {
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  out->handle = reinterpret_cast<intptr_t>(handle);
  tell_opened(*out, path, created);
  return {};
}

// Only a file on disk counts: a device name such as "CON" or "NUL" is refused with
// ERROR_INVALID_PARAMETER.
IoResult opened_on_disk(HANDLE handle, const std::string& path, File* out) {
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return IoResult{ERROR_INVALID_PARAMETER};
  }
  return opened_as(handle, path, false, out);
}

// True when both files have an owner the system tells (a volume without security, such as FAT,
// tells none) and they differ.
bool owners_differ(HANDLE one, HANDLE other) {
  PSID owners[2] = {nullptr, nullptr};
  PSECURITY_DESCRIPTOR descriptors[2] = {nullptr, nullptr};
  const HANDLE handles[2] = {one, other};
  for (int k = 0; k < 2; ++k) {
    if (::GetSecurityInfo(handles[k], SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owners[k],
                          nullptr, nullptr, nullptr, &descriptors[k]) != ERROR_SUCCESS) {
      owners[k] = nullptr;
    }
  }
  const bool differ =
      owners[0] != nullptr && owners[1] != nullptr && !::EqualSid(owners[0], owners[1]);
  for (PSECURITY_DESCRIPTOR descriptor : descriptors) {
    if (descriptor != nullptr) ::LocalFree(descriptor);
  }
  return differ;
}

}  // namespace

// CREATE_NEW fails on any name that exists, a link included. Who may use the file follows the
// folder's access list, the nearest Windows has to a mode for the owner alone.
IoResult create_new_file(const std::string& path, File* out) {
  if (const IoResult fault = planned_fault(FileCall::create); !fault) return fault;
  return opened_as(open_shared(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW), path, true, out);
}

IoResult open_for_update(const std::string& path, File* out) {
  return opened_on_disk(open_shared(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING), path, out);
}

IoResult open_for_reading(const std::string& path, File* out) {
  return opened_on_disk(open_shared(path, GENERIC_READ, OPEN_EXISTING), path, out);
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link (a reparse point) itself rather than its target, so
// that it can be refused; anything but a plain file on disk of the owner's is refused with
// ERROR_INVALID_OWNER.
IoResult open_own_regular_file(const std::string& path, const File& owner, File* out) {
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  BY_HANDLE_FILE_INFORMATION info;
  IoResult opened;
  if (!::GetFileInformationByHandle(handle, &info)) {
    opened = last_error();
  } else if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
                 0 ||
             ::GetFileType(handle) != FILE_TYPE_DISK || owners_differ(handle, handle_of(owner))) {
    opened = IoResult{ERROR_INVALID_OWNER};
  }
  if (!opened) {
    ::CloseHandle(handle);
    return opened;
  }
  return opened_as(handle, path, false, out);
}

bool nothing_named(IoResult result) {
  return result.error == ERROR_FILE_NOT_FOUND || result.error == ERROR_PATH_NOT_FOUND;
}

bool untrusted_file(IoResult result) {
  return result.error == ERROR_INVALID_OWNER;
}

void close_file(File* file) {
  if (file->handle != no_handle) ::CloseHandle(handle_of(*file));
  file->handle = no_handle;
}

// Locks on Windows are mandatory: a locked range refuses ReadFile and WriteFile through every
// other handle. Only the lock bytes beyond the file's end are ever locked, so no lock keeps a
// reader or the writer from the file's bytes. The lock belongs to this handle: every other
// handle of the file (in this process or another) is refused it.
IoResult lock_for_writing(const File& file) {
  return lock_byte(file, writer_lock_byte, LockKind::exclusive);
}

IoResult unlock_for_writing(const File& file) {
  return unlock_byte(file, writer_lock_byte);
}

IoResult test_writer_lock(const File& file) {
  const IoResult tested = lock_byte(file, writer_lock_byte, LockKind::shared);
  if (tested) unlock_byte(file, writer_lock_byte);
  return tested;
}

IoResult hold_copy_lock(const File& file) {
  return lock_byte(file, copy_lock_byte, LockKind::shared);
}

IoResult release_copy_lock(const File& file) {
  return unlock_byte(file, copy_lock_byte);
}

// A lock the system cannot give for another reason than a holder counts as no copy under way.
bool copies_end_within(const File& file, int milliseconds) {
  for (int waited = 0;; ++waited) {
    const IoResult tested = lock_byte(file, copy_lock_byte, LockKind::exclusive);
    if (tested) unlock_byte(file, copy_lock_byte);
    if (!locked_by_another(tested)) return true;
    if (waited >= milliseconds) return false;
    ::Sleep(1);
  }
}

IoResult file_size(const File& file, uint64_t* size) {
  LARGE_INTEGER bytes;
  if (!::GetFileSizeEx(handle_of(file), &bytes)) return last_error();
  *size = static_cast<uint64_t>(bytes.QuadPart);
  return {};
}

IoResult read_at(const File& file, uint64_t pos, void* data, size_t n) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (n > 0) {
    OVERLAPPED at = at_position(pos);
    const DWORD run = static_cast<DWORD>(n < largest_transfer ? n : largest_transfer);
    DWORD done = 0;
    if (!::ReadFile(handle_of(file), bytes, run, &done, &at)) return last_error();
    if (done == 0) return IoResult{ERROR_HANDLE_EOF};
    bytes += done;
    pos += done;
    n -= done;
  }
  return {};
}

IoResult write_at(const File& file, uint64_t pos, const void* data, size_t n) {
  if (const IoResult fault = planned_fault(FileCall::write); !fault) return fault;
  if (the_file_observer != nullptr) the_file_observer->wrote(file, pos, data, n);
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (n > 0) {
    OVERLAPPED at = at_position(pos);
    const DWORD run = static_cast<DWORD>(n < largest_transfer ? n : largest_transfer);
    DWORD done = 0;
    if (!::WriteFile(handle_of(file), bytes, run, &done, &at)) return last_error();
    if (done == 0) return IoResult{ERROR_WRITE_FAULT};
    bytes += done;
    pos += done;
    n -= done;
  }
  return {};
}

IoResult set_file_size(const File& file, uint64_t size) {
  if (const IoResult fault = planned_fault(FileCall::resize); !fault) return fault;
  if (the_file_observer != nullptr) the_file_observer->resized(file, size);
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (::SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof end)) return {};
  return last_error();
}

IoResult cut_back_mapped_file(const File& file, uint64_t size, FileMap* map) {
  const bool copy_on_write = map->copy_on_write;
  unmap_file(map);
  const IoResult cut = set_file_size(file, size);
  const IoResult mapped = map_whole(file, size, copy_on_write, map);
  return !cut ? cut : mapped;
}

// FlushViewOfFile starts writing the view's changed pages; FlushFileBuffers waits for them, the
// file's other bytes and its size.
IoResult sync_file(const File& file, const FileMap* map) {
  if (const IoResult fault = planned_fault(FileCall::sync); !fault) return fault;
  if (the_file_observer != nullptr) the_file_observer->synced(file);
  if (map != nullptr && map->data != nullptr && !map->copy_on_write &&
      !::FlushViewOfFile(map->data, 0)) {
    return last_error();
  }
  return ::FlushFileBuffers(handle_of(file)) ? IoResult{} : last_error();
}

IoResult map_file(const File& file, uint64_t size, uint64_t /*max_size*/, FileMap* map) {
  if (const IoResult fault = planned_fault(FileCall::map); !fault) return fault;
  return map_whole(file, size, false, map);
}

IoResult map_file_copy_on_write(const File& file, uint64_t size, uint64_t /*max_size*/,
                                FileMap* map) {
  if (const IoResult fault = planned_fault(FileCall::map); !fault) return fault;
  return map_whole(file, size, true, map);
}

// The new view is made before the old one goes, so a failure leaves the old map usable.
IoResult ensure_mapped(const File& file, uint64_t size, FileMap* map) {
  if (const IoResult fault = planned_fault(FileCall::map); !fault) return fault;
  if (size <= map->reach) return {};
  uint8_t* view = map_view(file, size, map->copy_on_write);
  if (view == nullptr) return last_error();
  const bool copy_on_write = map->copy_on_write;
  unmap_file(map);
  map->data = view;
  map->reach = size;
  map->copy_on_write = copy_on_write;
  return {};
}

// A new view of the file replaces the old one and all its copied pages.
IoResult forget_private_copies(const File& file, uint64_t size, FileMap* map, uint64_t /*offset*/,
                               uint64_t /*n*/) {
  if (const IoResult fault = planned_fault(FileCall::map); !fault) return fault;
  const bool copy_on_write = map->copy_on_write;
  unmap_file(map);
  return map_whole(file, size, copy_on_write, map);
}

IoResult copy_into_memory(const File& file, uint64_t size, FileMap* map, uint64_t room) {
  const uint64_t reach = room > size ? room : size;
  uint8_t* data = large_zeroed_memory(reach);
  if (data == nullptr) return last_error();
  if (const IoResult read = read_at(file, 0, data, static_cast<size_t>(size)); !read) {
    release_large_memory(data, reach);
    return read;
  }
  map->data = data;
  map->reach = reach;
  map->copy_on_write = true;
  map->in_memory = true;
  return {};
}

void unmap_file(FileMap* map) {
  if (map->data != nullptr && map->in_memory) {
    release_large_memory(map->data, map->reach);
  } else if (map->data != nullptr) {
    ::UnmapViewOfFile(map->data);
  }
  map->data = nullptr;
  map->reach = 0;
  map->in_memory = false;
}

}  // namespace nw::platform
