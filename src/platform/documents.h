// Whole files and folders for the exchange formats: reading a file or standard input at once,
// writing a file so that it is never seen half written, and the regular files of a folder.
//
// Guarantees:
// - write_file_atomically() writes a temporary file in the target's own folder (a name that
//   starts with '.' and does not end in ".vcf", so a vdir reader never takes it for a card) and
//   renames it over the target: a reader sees the old file or the new one, never a part. With
//   Flush::now the data reaches stable storage before the rename and the rename after it; with
//   Flush::later the caller ends a run of writes with one sync_folder() instead of a sync each.
// - On failure nothing is left behind and *error holds the system's reason in a few words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nw::platform {

std::optional<std::string> read_whole_file(const std::string& path, std::string* error);
std::optional<std::string> read_standard_input(std::string* error);

enum class Flush { now, later };
bool write_file_atomically(const std::string& path, std::string_view bytes, Flush flush,
                           std::string* error);
// Makes the names and data written in the folder since the last sync durable.
bool sync_folder(const std::string& path, std::string* error);

bool is_folder(const std::string& path);
// Creates the folder unless it is there; false when it cannot be made or is not a folder.
bool make_folder(const std::string& path, std::string* error);
// The names of the regular files in the folder, sorted bytewise.
std::optional<std::vector<std::string>> regular_files_in(const std::string& folder,
                                                         std::string* error);
bool remove_file(const std::string& path, std::string* error);

}  // namespace nw::platform
