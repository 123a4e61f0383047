// The journal beside a database file ("NAME-journal"): what a process kill or a power cut needs
// to bring the database back to a sound state at the next opening.
//
// The journal is one header and a run of records, written through a shared map, so that every
// byte stored reaches the operating system without a system call. It has two modes:
// - undo (kill-safe): before each in-place store into the database's shared map, the bytes it
//   overwrites go into a record. The header says "active" from the first store of an operation
//   (or batch) to its end and names the file's size and its content's fingerprint
//   (fingerprint.h) when it began; recovery of an active journal puts every recorded byte back,
//   last record first, and cuts the file to that size.
// - redo (durable): the database file changes only when the journal is on stable storage; every
//   completed operation leaves its new bytes as records and a commit record with the size and
//   the fingerprint after it. Recovery writes the records up to the last commit into the file and
//   gives it the commit's size.
// Every record carries a checksum chained from the header's random salt (and, for undo, the
// operation's sequence number) through every earlier record, so records of an earlier operation,
// of an earlier generation, cut short by a kill or torn by a power cut are never taken for
// current ones. The header has a checksum of its own.
//
// The journal is bound to its file by content: recovery first builds, in memory, the file that
// applying it would give, and applies it only when that file's fingerprint is the one the
// journal names (the operation's start in undo mode, the last commit in redo mode). So a journal
// is applied beside a copy of its file made with it, and never beside a different or replaced
// file (even one with the same file number and size), nor when torn, unless the result is
// exactly the content the writer started from or committed. It is read only when it is a
// regular file of the database's owner, never through a link; it is created exclusively, mode
// 0600, after whatever had its name was removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

namespace nw::store {

// create: the journal of a database file being made at its own name, where the file system
// cannot give a finished file its name without replacing (see start_creation_journal).
enum class JournalMode : uint32_t { undo = 1, redo = 2, create = 3 };

struct Journal {
  std::string path;
  platform::File file;
  platform::FileMap map;
  uint64_t capacity = 0;  // the journal file's size
  JournalMode mode = JournalMode::undo;
  uint64_t salt = 0;
  uint64_t sequence = 0;     // undo: the current operation's number
  uint64_t barriers = 0;     // undo: barriers written (each has a number of its own)
  bool active = false;       // undo: the header says an operation is under way
  uint64_t end = 0;          // where the next record goes
  uint64_t chain = 0;        // the checksum chain after the last record
  bool unsynced = false;     // redo: commits not yet on stable storage
  bool name_synced = false;  // the journal's name is on stable storage
  bool read_only = false;    // the database was opened for reading only: no journal is made
  // The last call into the system that failed while the journal was made, grown or synced: the
  // reason a refusal it causes names.
  platform::IoResult failure;

  bool is_open() const { return file.handle != -1; }
};

// The 64-bit checksum of n bytes, continuing from seed.
uint64_t checksum(uint64_t seed, const void* data, size_t n);

// The journal's name for a database file.
std::string journal_path_of(const std::string& database_path);

// Creates the journal file, when it is not open, and writes a header of the given mode; the
// database is `size` bytes long. Whatever had the journal's name is removed first (the name
// itself: a link is never followed) and the file is made exclusively, mode 0600. False when the
// file cannot be made, or the database is open for reading only.
bool start_journal(Journal* journal, JournalMode mode, uint64_t size);
// Bytes of a database file's content at a position.
struct Piece {
  uint64_t position;
  std::string bytes;
};
// Create mode: starts the journal of a database file about to be made at its own name: `size`
// bytes, zeros but for the pieces. Recovery finishes such a file (writes the pieces and gives
// it its size) only while it is no longer than that and holds nothing but zeros and the
// pieces' bytes at their places: a file cut short anywhere on its way, never another one. False
// (and no journal) when the journal cannot be made.
bool start_creation_journal(Journal* journal, uint64_t size, const std::vector<Piece>& pieces);
// Unmaps and closes the journal, leaving its file for the next opening to recover.
void close_journal_file(Journal* journal);
// Undo mode: marks an operation of a `size`-byte database whose content has the given
// fingerprint as under way (a new sequence number).
void activate_undo(Journal* journal, uint64_t size, uint64_t fingerprint);
// Undo mode: the operation ended; its records no longer count.
void end_undo(Journal* journal);
// Appends a record of n bytes (the overwritten bytes in undo mode, the new bytes in redo mode)
// for database position `position`. False when the journal cannot grow.
bool append_record(Journal* journal, uint64_t position, const void* data, size_t n);
// Redo mode: appends a commit record; the database is then `size` bytes long and its content has
// the given fingerprint.
bool append_commit(Journal* journal, uint64_t size, uint64_t fingerprint);
// Undo mode: where the records of the running operation end, so a refused part can be dropped.
struct JournalMark {
  uint64_t end = 0;
  uint64_t chain = 0;
};
JournalMark journal_mark(const Journal& journal);
bool drop_records_after(Journal* journal, const JournalMark& mark);
// Redo mode: a new generation with no records over a database now `size` bytes long.
void restart_redo(Journal* journal, uint64_t size);
// Syncs the journal file (and, the first time, its folder).
bool sync_journal(Journal* journal);
// Unmaps and closes the journal, then removes its file. No allocation: a cleanup may call it.
bool remove_journal(Journal* journal);

enum class Recovery {
  none,        // no journal, or nothing in it to apply (removed when recovering)
  needed,      // only when checking: a journal that recovery would apply
  recovered,   // the journal was applied and removed
  ignored,     // a journal that belongs to other content or is torn: left alone, never applied
  unreadable,  // of a version this build does not read (neither the current nor the previous
               // one): whether it holds a change of this file cannot be told, so it is left
               // alone, never applied, and the file is not opened
  refused,     // not a regular file of the database's owner (a link, say): never read, left alone
  failed,      // the journal could not be read, or the database could not be read or written
};
enum class RecoveryWork { check, recover };
// Brings the database file (open, under a lock that keeps every writer out) back to a sound state
// from the journal beside it, before anything reads it; with RecoveryWork::check, only tells
// whether it would (none, needed, ignored, unreadable, refused or failed) and writes nothing.
// *failure: the call into the system that failed, when failed. While a reader copies the file
// (for up to 200 ms), a completed journal is not removed but left holding nothing to apply, for the
// next writer to remove (see JournalView).
Recovery recover_database(const std::string& database_path, const platform::File& database,
                          RecoveryWork work, platform::IoResult* failure);

// A journal in the database file's folder that its own file left (NAME-journal where nothing has
// the name NAME any more: the file was renamed after a crash) and that recovery would apply to
// this file's content: its name, or empty. Only regular files of the database's owner are read;
// nothing is written.
std::string journal_left_by_another_name(const std::string& database_path,
                                         const platform::File& database);

// A reader's look at the journal beside a database file, which it takes before and after it
// copies the file: the file holds one committed state, or one the journal leads back to, when
// both looks show the same journal (same_journal). Every change of the file is told by the
// journal's header: a writer writes its header (a new operation number, a new generation) before
// the bytes it guards change, and a writer that ends its session while a reader copies leaves
// its journal (holding nothing to apply) rather than remove it.
// found: none (nothing has its name), refused (not a regular file of the database's owner: never
// read), failed (it could not be read) or needed (read: its first 64 bytes, or all of it).
struct JournalView {
  Recovery found = Recovery::none;
  std::string bytes;
};
JournalView view_journal(const std::string& database_path, const platform::File& database,
                         bool whole);
bool same_journal(const JournalView& before, const JournalView& after);
// Brings a reader's copy of the file (its first *size bytes, in memory that reaches copy->reach)
// to the committed state the journal read whole in `view` names, as recovery would leave the
// file, when recovery would apply it: Recovery::recovered (*size is then the state's size), none
// when the copy stands as it is (no journal, one with nothing to apply, or one that belongs to
// other content), unreadable for a journal of a version this build cannot read, failed when the
// copy needs more room (*room bytes) first.
Recovery apply_to_copy(const JournalView& view, platform::FileMap* copy, uint64_t* size,
                       uint64_t* room);

}  // namespace nw::store
