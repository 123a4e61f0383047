// Files and folders by name: whole files read and written, renamed without replacing, removed and
// synced, and folders made, listed and synced. (Open files, their maps and locks are file.h's.)
//
// Guarantees:
// - Every operation reports failure through its IoResult (io_result.h); nothing is printed.
// - read_file_shared() only reads: the file is opened for reading, locked shared (so that a
//   writer holding the file's lock, lock_for_writing() of file.h, keeps it out, told by
//   locked_by_another(), and no writer starts while it reads) and closed again before it returns.
// - write_file_atomically() writes a temporary file in the target's own folder (".NAME.RANDOM.tmp":
//   it starts with '.' and does not end in ".vcf", so a vdir reader never takes it for a card) and
//   renames it over the target: a reader sees the old file or the new one, never a part. With
//   Flush::now the data reaches stable storage before the rename and the rename after it; with
//   Flush::later the caller ends a run of writes with one sync_folder_of() instead of a sync
//   each; with Flush::batch the data and the name reach stable storage by the
//   sync_written_files() that ends the run (on POSIX one sync of the whole file system instead
//   of two syncs a file; on Windows each file is flushed as with Flush::now). A write that fails
//   before its rename leaves no temporary file and the target as it was.
//   write_new_file_atomically() is the same but never replaces a file.
// - Private files: the temporary file is created new, never through a link (a name that anything
//   has is passed over), and on POSIX it is 0600 from its creation whatever the umask. The file
//   that results keeps the mode of the regular file it replaces, and its owner and group where
//   the process may give them (a group it cannot keep gets no access); a new file stays 0600. A
//   folder make_folder() makes is 0700 whatever the umask. On Windows files and folders take the
//   access rules of the folder they are made in.
// - RANDOM in a temporary file's name is 64 bits from the system's generator, so nobody can
//   occupy the name in advance, and the file is made exclusively (O_EXCL, CREATE_NEW).
// - A termination request (termination.h) while a temporary file exists removes it before the
//   process ends: write_file_atomically() has requests caught (catch_termination()) from its first
//   call on, and the temporary's creation and its rename or removal wait as deferred sections.
// - replace_file_if_unchanged() and remove_file_if_unchanged() change a file only while it is
//   still as it was read: the same file (device and number), size and times (FileStamp), and the
//   same bytes, checked just before the rename or the removal (after the new bytes are written),
//   so another program's change made since the read is never overwritten or removed; the result
//   is then changed_since_read() (io_result.h) and the file stays as that program left it.
// - rename_without_replacing() never overwrites: when the new name exists, nothing changes
//   (already_exists() tells that failure apart). Open handles of the file and its lock stay
//   valid.
// - sync_folder_of() returns once the names in a file's folder (creation, removal and renaming
//   of files) are on stable storage.
// - Renames, removals and folder syncs are told to the observer of file.h.
// - remove_file and sync_folder_of allocate no memory and make only async-signal-safe calls, so
//   a termination cleanup may use them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io_result.h"

namespace nw::platform {

// Succeeds when the file exists and can be opened for reading (it is closed again at once).
IoResult can_open_for_reading(const std::string& path);
// The first max_size bytes of the file (all of it when shorter) in *bytes.
IoResult read_file_shared(const std::string& path, uint64_t max_size, std::string* bytes);
// The file's bytes, all of them, in *bytes.
IoResult read_whole_file(const std::string& path, std::string* bytes);
// What tells a file apart from the same file changed: which file it is, its size and its times
// of last change (in the system's own units).
struct FileStamp {
  uint64_t device = 0;
  uint64_t number = 0;
  uint64_t size = 0;
  int64_t modified = 0;
  int64_t status_changed = 0;  // POSIX only (0 on Windows)
  bool operator==(const FileStamp&) const = default;
};
// The same, with the file's stamp as it was when its bytes were read.
IoResult read_whole_file(const std::string& path, std::string* bytes, FileStamp* stamp);
// The same for a file that must not be larger than max_size bytes: a larger one (as its stamp
// says when it is opened, or as it is read) sets *larger and leaves *bytes empty, so that a huge
// file costs no memory.
IoResult read_whole_file(const std::string& path, uint64_t max_size, std::string* bytes,
                         FileStamp* stamp, bool* larger);
// A file as it was read: its stamp and its bytes.
struct AsRead {
  FileStamp stamp;
  std::string_view bytes;
};
IoResult read_standard_input(std::string* bytes);
// The file's bytes piece by piece, for a file too large to hold whole: `take` gets each piece in
// order, `piece` bytes each but the last (which may be shorter or empty), and ends the reading
// early by returning false.
using PieceTaker = std::function<bool(std::string_view piece)>;
IoResult read_file_in_pieces(const std::string& path, size_t piece, const PieceTaker& take);
// Standard input the same way, to its end.
IoResult read_standard_input_in_pieces(size_t piece, const PieceTaker& take);

enum class Flush { now, later, batch };
IoResult write_file_atomically(const std::string& path, std::string_view bytes, Flush flush);
// What a source of a file's bytes says after it appended a piece of them to *piece: more pieces
// follow, this one was the last, or the file is not to be written after all.
enum class Piece { more, last, give_up };
using PieceSource = std::function<Piece(std::string* piece)>;
// The same, with the bytes taken from the source piece by piece (each piece is written before
// the next is asked for, in an emptied string), so a file of any size costs the memory of one
// piece. When the source gives up, the temporary file is removed, the target stays as it was
// and the result is given_up().
IoResult write_file_atomically(const std::string& path, const PieceSource& source, Flush flush);
// Writes an output the user names: a FIFO, a terminal or another character device at the name
// (also through a link) is opened as it is, neither created nor truncated, and written into as a
// stream, so that a pipe's reader gets the bytes and a device node is never replaced; a block
// device or a socket is refused (ENOTSUP) and left alone; anything else is replaced as
// write_file_atomically does. A stream cannot be taken back: when the source gives up, what was
// written stays there, and the result is given_up().
IoResult write_output(const std::string& path, const PieceSource& source, Flush flush);
// The same for a file that must be new: the temporary file takes the name only while nothing has
// it, so a file made meanwhile under that name is never replaced (already_exists() tells that
// failure apart; the temporary file is removed).
IoResult write_new_file_atomically(const std::string& path, std::string_view bytes, Flush flush);
// write_file_atomically() over a file that must still be as it was read; else nothing changes
// and the result is changed_since_read().
IoResult replace_file_if_unchanged(const std::string& path, std::string_view bytes,
                                   const AsRead& read, Flush flush);
// Removes a file that must still be as it was read; else nothing changes and the result is
// changed_since_read() (also when the file is gone).
IoResult remove_file_if_unchanged(const std::string& path, const AsRead& read);
IoResult rename_without_replacing(const std::string& from, const std::string& to);
// Removes a file by name; succeeds when it is gone (also when it never existed).
IoResult remove_file(const std::string& path);
// Puts the file's bytes on stable storage.
IoResult sync_file(const std::string& path);
// Puts the names in the folder that holds path on stable storage.
IoResult sync_folder_of(const std::string& path);
// Returns once every file written with Flush::batch on the file system that holds path (a file
// in the folder written to) is on stable storage, with its name.
IoResult sync_written_files(const std::string& path);

// True when something (a file, a folder, a link) has the name.
bool file_exists(const std::string& path);
bool is_folder(const std::string& path);
// True when the name itself is a symbolic link (a reparse point on Windows).
bool is_link(const std::string& path);
// Creates the folder unless it is there; fails when it cannot be made or the name is taken by
// something that is not a folder.
IoResult make_folder(const std::string& path);
// The names of the regular files in the folder, sorted bytewise, in *names.
IoResult regular_files_in(const std::string& folder, std::vector<std::string>* names);
// The absolute form of a path, with links and "." and ".." resolved where the system can.
IoResult full_path(const std::string& path, std::string* full);

}  // namespace nw::platform
