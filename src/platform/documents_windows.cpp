/*
 * Reads and writes whole files through Win32 handles and lists or makes folders, with paths passed
 * to the ANSI calls. A replacement goes from a temporary file, made in the target's folder,
 * through write_temporary() to a rename over the target. Failures travel as the IoResult of
 * last_error(), which is taken before any cleanup call can change the thread's error code.
 */
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/documents.h"

namespace nw::platform {

namespace {

// Keeps the trailing separator, so that a root stays a root: "C:\a.vcf" gives "C:\", where "C:"
// would mean the drive's current folder.
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

IoResult read_handle(HANDLE handle, std::string* text) {
  text->clear();
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
      // When standard input is a pipe, its end shows as this error once the writer has closed it,
      // so it counts as the end of the data.
      if (::GetLastError() == ERROR_BROKEN_PIPE) return {};
      return last_error();
    }
    if (got == 0) return {};
    text->append(buffer, got);
  }
}

IoResult write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB; 2.5 GiB
    // takes at least three calls.
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(handle, bytes.data(), piece, &put, nullptr)) return last_error();
    bytes.remove_prefix(put);
  }
  return {};
}

// The temporary file's bytes, on stable storage first when flush says so; the file is closed.
IoResult write_temporary(const char* temporary, std::string_view bytes, Flush flush) {
  // CREATE_ALWAYS, because GetTempFileNameA has already created the file under this name.
  const HANDLE handle = ::CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  IoResult written = write_all(handle, bytes);
  // The flush needs the open handle, so it comes before the close.
  if (written && flush == Flush::now && !::FlushFileBuffers(handle)) written = last_error();
  ::CloseHandle(handle);
  return written;
}

}  // namespace

IoResult read_whole_file(const std::string& path, std::string* bytes) {
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  const IoResult read = read_handle(handle, bytes);
  ::CloseHandle(handle);
  return read;
}

IoResult read_standard_input(std::string* bytes) {
  return read_handle(::GetStdHandle(STD_INPUT_HANDLE), bytes);
}

IoResult write_file_atomically(const std::string& path, std::string_view bytes, Flush flush) {
  char temporary[MAX_PATH] = {};
  // With 0 as the number, the system picks a free name and creates the empty file, which reserves
  // it. Being in the target's folder keeps the rename on one volume; MoveFileExA is not allowed to
  // copy here.
  if (::GetTempFileNameA(folder_of(path).c_str(), ".nw", 0, temporary) == 0) return last_error();
  IoResult written = write_temporary(temporary, bytes, flush);
  // Write-through makes the move return only once it is on disk, which stands in for the folder
  // sync.
  const DWORD move_flags =
      MOVEFILE_REPLACE_EXISTING | (flush == Flush::now ? MOVEFILE_WRITE_THROUGH : 0);
  if (written && !::MoveFileExA(temporary, path.c_str(), move_flags)) written = last_error();
  if (!written) ::DeleteFileA(temporary);
  return written;
}

// NTFS journals its names itself; a folder cannot be flushed by handle.
IoResult sync_folder(const std::string&) {
  return {};
}

bool is_folder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  // The failure value has every bit set, the folder bit too, so it must be ruled out first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

IoResult make_folder(const std::string& path) {
  // CreateDirectoryA also fails when the folder exists, which counts as success here.
  if (::CreateDirectoryA(path.c_str(), nullptr) || is_folder(path)) return {};
  return last_error();
}

IoResult regular_files_in(const std::string& folder, std::vector<std::string>* names) {
  WIN32_FIND_DATAA entry;
  const HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return last_error();
  names->clear();
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names->push_back(entry.cFileName);
  } while (::FindNextFileA(search, &entry));
  // The search ends by a failed call in any case; only this code means that the list is complete.
  // It is read before FindClose and the sort.
  const IoResult listed = ::GetLastError() == ERROR_NO_MORE_FILES ? IoResult{} : last_error();
  ::FindClose(search);
  std::sort(names->begin(), names->end());
  return listed;
}

}  // namespace nw::platform
