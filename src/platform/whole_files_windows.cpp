// Files and folders by name on Windows. A rename goes through MoveFileEx with write-through,
// which returns once the rename is on disk. Files and folders take the access rules their folder
// passes on (in the user's profile, the user's own).
#include <windows.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/file.h"
#include "platform/termination.h"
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
  // A shared lock on the writer's byte keeps every writer out while the file is read (locks
  // on Windows are mandatory, so the file's own bytes are never locked).
  OVERLAPPED writer_byte = {};
  writer_byte.OffsetHigh = static_cast<DWORD>(writer_lock_byte >> 32);
  if (!::LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &writer_byte)) {
    return last_error();
  }
  const auto bytes_held = static_cast<uint64_t>(size.QuadPart);
  return read_all(handle, bytes_held < max_size ? bytes_held : max_size, bytes);
}

// The folder part of a path with its last separator, or nothing for a bare name.
std::string folder_part_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

IoResult read_handle(HANDLE handle, std::string* text) {
  text->clear();
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) return {};
      return last_error();
    }
    if (got == 0) return {};
    text->append(buffer, got);
  }
}

IoResult write_all(HANDLE handle, std::string_view bytes) {
  if (const IoResult fault = planned_fault(FileCall::write); !fault) return fault;
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(handle, bytes.data(), piece, &put, nullptr)) return last_error();
    bytes.remove_prefix(put);
  }
  return {};
}

IoResult sync_data(HANDLE handle) {
  if (const IoResult fault = planned_fault(FileCall::sync); !fault) return fault;
  return ::FlushFileBuffers(handle) ? IoResult{} : last_error();
}

// Writes the source's pieces, each as it comes.
IoResult write_pieces(HANDLE handle, const PieceSource& source) {
  std::string piece;
  for (;;) {
    piece.clear();
    const Piece said = source(&piece);
    if (said == Piece::give_up) return given_up();
    if (const IoResult written = write_all(handle, piece); !written) return written;
    if (said == Piece::last) return {};
  }
}

// The temporary file's bytes, on stable storage first when flush says so; the file is closed.
IoResult write_temporary(HANDLE handle, const PieceSource& source, Flush flush) {
  IoResult written = write_pieces(handle, source);
  if (written && flush != Flush::later) written = sync_data(handle);
  ::CloseHandle(handle);
  return written;
}

// With Flush::now the rename returns once it is on disk.
IoResult rename_over(const std::string& from, const std::string& to, Flush flush) {
  if (const IoResult fault = planned_fault(FileCall::rename); !fault) return fault;
  const DWORD flags =
      MOVEFILE_REPLACE_EXISTING | (flush != Flush::later ? MOVEFILE_WRITE_THROUGH : 0);
  return ::MoveFileExA(from.c_str(), to.c_str(), flags) ? IoResult{} : last_error();
}

// The temporary file of write_file_atomically() while it exists, by the name its caller holds, so
// that a termination request removes it. It is set and cleared only inside deferred sections,
// together with the creation and the renaming or removal of the file itself. The file is open
// for deletion by others, so the removal succeeds while it is being written; it is gone once the
// ending process has closed it.
const char* volatile the_temporary = nullptr;

void remove_the_temporary() {
  if (the_temporary != nullptr) ::DeleteFileA(the_temporary);
}

void remove_temporaries_at_termination() {
  static bool added = false;
  if (added) return;
  added = true;
  also_at_termination(remove_the_temporary);
  catch_termination();
}

// Tries of names for one temporary file; a folder that has them all taken is refused.
constexpr int most_temporary_tries = 100;

// Sixteen hex digits from the system's random generator (std::random_device, as the journal's
// salt; this library links no system library of its own for randomness).
std::string random_name_part() {
  std::random_device random;
  static constexpr char digits[] = "0123456789abcdef";
  std::string part;
  for (int k = 0; k < 4; ++k) {
    const unsigned word = random();
    for (int shift = 12; shift >= 0; shift -= 4) part += digits[(word >> shift) & 15];
  }
  return part;
}

std::string base_name_of(const std::string& path) {
  return path.substr(folder_part_of(path).size());
}

// Creates the temporary file of path: in its folder and new (CREATE_NEW). Its name,
// ".NAME.RANDOM.tmp", carries 64 random bits, so nobody can occupy it in advance; a name that
// anything has (a link too) is passed over for another.
IoResult create_temporary(const std::string& path, std::string* temporary, HANDLE* handle) {
  remove_temporaries_at_termination();
  const std::string stem = folder_part_of(path) + "." + base_name_of(path) + ".";
  for (int n = 1; n <= most_temporary_tries; ++n) {
    *temporary = stem + random_name_part() + ".tmp";
    defer_termination();
    *handle = ::CreateFileA(temporary->c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const IoResult created = *handle != INVALID_HANDLE_VALUE ? IoResult{} : last_error();
    if (created) the_temporary = temporary->c_str();
    allow_termination();
    if (created || !already_exists(created)) return created;
  }
  return IoResult{ERROR_FILE_EXISTS};
}

FileStamp stamp_of(const BY_HANDLE_FILE_INFORMATION& info) {
  const auto pair = [](DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; };
  return FileStamp{info.dwVolumeSerialNumber, pair(info.nFileIndexHigh, info.nFileIndexLow),
                   pair(info.nFileSizeHigh, info.nFileSizeLow),
                   static_cast<int64_t>(pair(info.ftLastWriteTime.dwHighDateTime,
                                             info.ftLastWriteTime.dwLowDateTime)),
                   0};
}

// Succeeds while the file at path is still the one read, with the same stamp and bytes (compared
// piece by piece, so the check costs no copy of the file).
IoResult still_as_read(const std::string& path, const AsRead& read) {
  const HANDLE handle = open_existing(path, GENERIC_READ);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? changed_since_read() : IoResult{static_cast<int>(error)};
  }
  BY_HANDLE_FILE_INFORMATION info = {};
  IoResult same = ::GetFileInformationByHandle(handle, &info) ? IoResult{} : last_error();
  if (same && stamp_of(info) != read.stamp) same = changed_since_read();
  char buffer[1 << 16];
  size_t done = 0;
  while (same) {
    DWORD got = 0;
    if (!::ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
      same = last_error();
    } else if (got == 0) {
      if (done != read.bytes.size()) same = changed_since_read();
      break;
    } else if (read.bytes.substr(std::min(done, read.bytes.size()), got) !=
               std::string_view(buffer, got)) {
      same = changed_since_read();
    }
    done += got;
  }
  ::CloseHandle(handle);
  return same;
}

// What may have the target's name when the temporary file takes it: any file, no file, or only
// the file as it was read.
struct Target {
  bool must_be_new = false;
  const AsRead* as_read = nullptr;
};

// Gives the temporary file the target's name once it is written, as the target allows, else
// removes it.
IoResult end_temporary(const std::string& temporary, const std::string& path, Flush flush,
                       Target target, IoResult written) {
  defer_termination();
  if (written && target.as_read != nullptr) written = still_as_read(path, *target.as_read);
  if (written) {
    written = target.must_be_new ? rename_without_replacing(temporary, path)
                                 : rename_over(temporary, path, flush);
  }
  if (!written) ::DeleteFileA(temporary.c_str());
  the_temporary = nullptr;
  allow_termination();
  return written;
}

// write_file_atomically() and its kin: the target as the caller allows it.
IoResult write_through_temporary(const std::string& path, const PieceSource& source, Flush flush,
                                 Target allowed) {
  if (const IoResult fault = planned_fault(FileCall::create); !fault) return fault;
  if (allowed.must_be_new && file_exists(path)) return IoResult{ERROR_FILE_EXISTS};
  std::string temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (const IoResult created = create_temporary(path, &temporary, &handle); !created) {
    return created;
  }
  IoResult written = write_temporary(handle, source, flush);
  written = end_temporary(temporary, path, flush, allowed, written);
  if (!written) return written;
  return flush == Flush::later ? IoResult{} : sync_folder_of(path);
}

PieceSource whole(std::string_view bytes) {
  return [bytes](std::string* piece) {
    piece->append(bytes);
    return Piece::last;
  };
}

}  // namespace

IoResult can_open_for_reading(const std::string& path) {
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  ::CloseHandle(handle);
  return {};
}

IoResult read_file_shared(const std::string& path, uint64_t max_size, std::string* bytes) {
  HANDLE handle = open_existing(path, GENERIC_READ);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  const IoResult read = read_open_file(handle, max_size, bytes);
  ::CloseHandle(handle);
  return read;
}

IoResult read_whole_file(const std::string& path, std::string* bytes) {
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  const IoResult read = read_handle(handle, bytes);
  ::CloseHandle(handle);
  return read;
}

// The stamp is taken before the bytes are read: a change while they are read shows in it.
IoResult read_whole_file(const std::string& path, std::string* bytes, FileStamp* stamp) {
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  BY_HANDLE_FILE_INFORMATION info = {};
  IoResult read = ::GetFileInformationByHandle(handle, &info) ? IoResult{} : last_error();
  if (read) {
    *stamp = stamp_of(info);
    read = read_handle(handle, bytes);
  }
  ::CloseHandle(handle);
  return read;
}

IoResult read_whole_file(const std::string& path, uint64_t max_size, std::string* bytes,
                         FileStamp* stamp, bool* larger) {
  bytes->clear();
  *larger = false;
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  BY_HANDLE_FILE_INFORMATION info = {};
  IoResult read = ::GetFileInformationByHandle(handle, &info) ? IoResult{} : last_error();
  if (read) {
    *stamp = stamp_of(info);
    const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    *larger = size > max_size;
    if (!*larger) read = read_handle(handle, bytes);
  }
  ::CloseHandle(handle);
  if (read && bytes->size() > max_size) {
    *larger = true;
    std::string().swap(*bytes);
  }
  return read;
}

IoResult read_standard_input(std::string* bytes) {
  return read_handle(::GetStdHandle(STD_INPUT_HANDLE), bytes);
}

namespace {

// A pipe whose writer is gone ends the input, as its end does a file's.
IoResult read_handle_in_pieces(HANDLE handle, size_t piece, const PieceTaker& take) {
  std::string buffer(piece, '\0');
  size_t filled = 0;
  for (;;) {
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(piece - filled, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle, buffer.data() + filled, wanted, &got, nullptr)) {
      if (::GetLastError() != ERROR_BROKEN_PIPE) return last_error();
      got = 0;
    }
    filled += got;
    if (got > 0 && filled < piece) continue;
    if (!take(std::string_view(buffer.data(), filled)) || got == 0) return {};
    filled = 0;
  }
}

}  // namespace

IoResult read_file_in_pieces(const std::string& path, size_t piece, const PieceTaker& take) {
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  const IoResult result = read_handle_in_pieces(handle, piece, take);
  ::CloseHandle(handle);
  return result;
}

IoResult read_standard_input_in_pieces(size_t piece, const PieceTaker& take) {
  return read_handle_in_pieces(::GetStdHandle(STD_INPUT_HANDLE), piece, take);
}

IoResult write_file_atomically(const std::string& path, std::string_view bytes, Flush flush) {
  return write_through_temporary(path, whole(bytes), flush, Target{});
}

IoResult write_file_atomically(const std::string& path, const PieceSource& source, Flush flush) {
  return write_through_temporary(path, source, flush, Target{});
}

IoResult write_new_file_atomically(const std::string& path, std::string_view bytes, Flush flush) {
  return write_through_temporary(path, whole(bytes), flush, Target{.must_be_new = true});
}

IoResult replace_file_if_unchanged(const std::string& path, std::string_view bytes,
                                   const AsRead& read, Flush flush) {
  return write_through_temporary(path, whole(bytes), flush, Target{.as_read = &read});
}

IoResult remove_file_if_unchanged(const std::string& path, const AsRead& read) {
  if (const IoResult fault = planned_fault(FileCall::remove); !fault) return fault;
  if (const IoResult same = still_as_read(path, read); !same) return same;
  if (the_file_observer != nullptr) the_file_observer->removed(path);
  return ::DeleteFileA(path.c_str()) ? IoResult{} : last_error();
}

IoResult write_output(const std::string& path, const PieceSource& source, Flush flush) {
  // A console, NUL, a serial port or a pipe is opened as it is; a disk file, or a name that
  // cannot be opened so, is replaced atomically.
  const HANDLE handle =
      ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return write_file_atomically(path, source, flush);
  const DWORD type = ::GetFileType(handle);
  if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
    ::CloseHandle(handle);
    return write_file_atomically(path, source, flush);
  }
  const IoResult written = write_pieces(handle, source);
  ::CloseHandle(handle);
  return written;
}

IoResult rename_without_replacing(const std::string& from, const std::string& to) {
  if (const IoResult fault = planned_fault(FileCall::rename); !fault) return fault;
  if (!::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return last_error();
  if (the_file_observer != nullptr) the_file_observer->renamed(from, to);
  return {};
}

IoResult remove_file(const std::string& path) {
  if (const IoResult fault = planned_fault(FileCall::remove); !fault) return fault;
  if (the_file_observer != nullptr) the_file_observer->removed(path);
  if (::DeleteFileA(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND) return {};
  return last_error();
}

IoResult sync_file(const std::string& path) {
  if (const IoResult fault = planned_fault(FileCall::sync); !fault) return fault;
  HANDLE handle = open_existing(path, GENERIC_READ | GENERIC_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  const IoResult synced = ::FlushFileBuffers(handle) ? IoResult{} : last_error();
  ::CloseHandle(handle);
  return synced;
}

// NTFS commits the creation and removal of names through its own log before the calls return,
// so there is nothing left to wait for.
IoResult sync_folder_of(const std::string& path) {
  if (const IoResult fault = planned_fault(FileCall::folder_sync); !fault) return fault;
  if (the_file_observer != nullptr) the_file_observer->folder_synced(path);
  return {};
}

// Each file of a batch was flushed as it was written (a volume cannot be flushed without
// administrator rights): nothing is left to do.
IoResult sync_written_files(const std::string& path) {
  if (const IoResult fault = planned_fault(FileCall::folder_sync); !fault) return fault;
  if (the_file_observer != nullptr) the_file_observer->folder_synced(path);
  return {};
}

bool file_exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_link(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool is_folder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

IoResult make_folder(const std::string& path) {
  if (const IoResult fault = planned_fault(FileCall::create); !fault) return fault;
  if (::CreateDirectoryA(path.c_str(), nullptr)) return {};
  const IoResult failed = last_error();
  return is_folder(path) ? IoResult{} : failed;
}

IoResult regular_files_in(const std::string& folder, std::vector<std::string>* names) {
  WIN32_FIND_DATAA entry;
  const HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return last_error();
  names->clear();
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names->push_back(entry.cFileName);
  } while (::FindNextFileA(search, &entry));
  const IoResult listed = ::GetLastError() == ERROR_NO_MORE_FILES ? IoResult{} : last_error();
  ::FindClose(search);
  std::sort(names->begin(), names->end());
  return listed;
}

IoResult full_path(const std::string& path, std::string* full) {
  char resolved[MAX_PATH];
  const DWORD n = ::GetFullPathNameA(path.c_str(), MAX_PATH, resolved, nullptr);
  if (n == 0) return last_error();
  if (n >= MAX_PATH) return IoResult{ERROR_FILENAME_EXCED_RANGE};
  *full = std::string(resolved, n);
  return {};
}

}  // namespace nw::platform
