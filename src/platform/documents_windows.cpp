#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/documents.h"

namespace nw::platform {

namespace {

std::string reason() {
  const DWORD code = ::GetLastError();
  char text[256] = {};
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::optional<std::string> read_handle(HANDLE handle, std::string* error) {
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) return text;
      *error = reason();
      return std::nullopt;
    }
    if (got == 0) return text;
    text.append(buffer, got);
  }
}

}  // namespace

std::optional<std::string> read_whole_file(const std::string& path, std::string* error) {
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = reason();
    return std::nullopt;
  }
  std::optional<std::string> text = read_handle(handle, error);
  ::CloseHandle(handle);
  return text;
}

std::optional<std::string> read_standard_input(std::string* error) {
  return read_handle(::GetStdHandle(STD_INPUT_HANDLE), error);
}

bool write_file_atomically(const std::string& path, std::string_view bytes, Flush flush,
                           std::string* error) {
  char temporary[MAX_PATH] = {};
  if (::GetTempFileNameA(folder_of(path).c_str(), ".nw", 0, temporary) == 0) {
    *error = reason();
    return false;
  }
  const HANDLE handle = ::CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  bool written = handle != INVALID_HANDLE_VALUE;
  while (written && !bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    written = ::WriteFile(handle, bytes.data(), piece, &put, nullptr) != 0;
    bytes.remove_prefix(put);
  }
  if (written && flush == Flush::now) written = ::FlushFileBuffers(handle) != 0;
  if (!written) *error = reason();
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  const DWORD move_flags =
      MOVEFILE_REPLACE_EXISTING | (flush == Flush::now ? MOVEFILE_WRITE_THROUGH : 0);
  if (written && !::MoveFileExA(temporary, path.c_str(), move_flags)) {
    *error = reason();
    written = false;
  }
  if (!written) ::DeleteFileA(temporary);
  return written;
}

bool sync_folder(const std::string&, std::string*) {
  // NTFS journals its names itself; a folder cannot be flushed by handle.
  return true;
}

bool is_folder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool make_folder(const std::string& path, std::string* error) {
  if (::CreateDirectoryA(path.c_str(), nullptr) || is_folder(path)) return true;
  *error = reason();
  return false;
}

std::optional<std::vector<std::string>> regular_files_in(const std::string& folder,
                                                         std::string* error) {
  WIN32_FIND_DATAA entry;
  const HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    *error = reason();
    return std::nullopt;
  }
  std::vector<std::string> names;
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(entry.cFileName);
  } while (::FindNextFileA(search, &entry));
  ::FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

bool remove_file(const std::string& path, std::string* error) {
  if (::DeleteFileA(path.c_str())) return true;
  *error = reason();
  return false;
}

}  // namespace nw::platform
