// Whole files and folders for the exchange formats: reading a file or standard input at once,
// writing a file so that it is never seen half written, and the regular files of a folder.
//
// Guarantees:
// - Every operation reports failure through its IoResult (io_result.h); nothing is printed.
// - write_file_atomically() writes a temporary file in the target's own folder (a name that
//   starts with '.' and does not end in ".vcf", so a vdir reader never takes it for a card) and
//   renames it over the target: a reader sees the old file or the new one, never a part. With
//   Flush::now the data reaches stable storage before the rename and the rename after it; with
//   Flush::later the caller ends a run of writes with one sync_folder() instead of a sync each.
// - A write that fails before its rename leaves no temporary file behind and the target as it
//   was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/io_result.h"

namespace nw::platform {

// The file's bytes, all of them, in *bytes.
IoResult read_whole_file(const std::string& path, std::string* bytes);
IoResult read_standard_input(std::string* bytes);

enum class Flush { now, later };
IoResult write_file_atomically(const std::string& path, std::string_view bytes, Flush flush);
// Makes the names and data written in the folder since the last sync durable.
IoResult sync_folder(const std::string& path);

bool is_folder(const std::string& path);
// Creates the folder unless it is there; fails when it cannot be made or the name is taken by
// something that is not a folder.
IoResult make_folder(const std::string& path);
// The names of the regular files in the folder, sorted bytewise, in *names.
IoResult regular_files_in(const std::string& folder, std::vector<std::string>* names);

}  // namespace nw::platform
