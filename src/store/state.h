// The record store's one module-level state: the open database files, the current database, the
// selected table and its record positions, the cache of tables selected before, the error list,
// the running operation's depth and the checkpoint limits. One instance per process, unguarded:
// the store is used from one thread at a time. Every mutable variable of the store lives here or
// in a DatabaseFile, apart from the decoder's and packed_length's stacks in pack.cpp: they are
// thread_local scratch space, emptied at the start of every call and never read across calls, so
// that pack_value and unpack_value stay free to run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <namewell/store.h>
#include <namewell/value.h>
#include "platform/file.h"
#include "store/fingerprint.h"
#include "store/free_list_mirror.h"
#include "store/index_blocks.h"
#include "store/journal.h"

namespace nw::store {

// Why the running operation is refused: every change it made is undone when it ends.
enum class Refusal {
  none,
  too_large,     // it would grow the file beyond max_file_size
  damaged,       // a structure it must read or change is damaged
  write_failed,  // the operating system did not take the bytes
};

// Where a change began (the running operation's start, or a batch's): the undo entries, the
// database's length then, and the end of the journal's records.
struct ChangeMark {
  size_t undo = 0;
  size_t undo_bytes = 0;
  uint64_t logical_size = 0;
  JournalMark journal;
};

// A batch's FreeList held in memory (space.cpp). Once the batch's moves of the FreeList's tail in
// the file have cost about what loading the list and writing it back once cost, its count and
// entries live here, in address order, and every entry that comes or goes costs a move in memory
// only (no journal copy, no fingerprint update, no undo): the file's FreeList gets them once,
// before the batch commits or anything reads the FreeList from the file. `log` undoes the
// running operation's changes when it is refused.
struct DeferredFreeList {
  bool active = false;
  bool began_in_operation = false;  // made active by the running operation
  std::vector<FreeEntry> entries;
  uint64_t moved_bytes = 0;  // the batch's moves of the FreeList's tail in the file so far
  struct Change {
    enum Kind { inserted, erased, changed } kind;
    size_t index;
    FreeEntry old;
  };
  std::vector<Change> log;

  void note(Change::Kind kind, size_t index, FreeEntry old) {
    log.push_back(Change{kind, index, old});
  }
  // Puts back the entries as the running operation found them (or forgets them, when it made
  // the list active: the file, rolled back, holds them then).
  void undo_operation() {
    for (size_t k = log.size(); k-- > 0;) {
      const Change& change = log[k];
      if (change.kind == Change::inserted) {
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(change.index));
      } else if (change.kind == Change::erased) {
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(change.index), change.old);
      } else {
        entries[change.index] = change.old;
      }
    }
    log.clear();
    if (began_in_operation) forget();
    began_in_operation = false;
  }
  void end_operation() {
    log.clear();
    began_in_operation = false;
  }
  // Frees nothing, so the termination cleanup's roll-back of a batch may call it; the array's
  // memory goes back when the next change completes (operation.cpp).
  void forget() {
    active = false;
    entries.clear();
    log.clear();
  }
};

// An open database file. Bytes below `size` (the file's length) are read and written through the
// map; bytes appended after it collect in `tail`. Every overwritten byte is kept in `undo` until
// the operation (or batch) ends, so that a refused one can be rolled back in memory; the journal
// (journal.h) keeps what a crash needs.
// - Kill-safe mode (from opening): the map is shared, so in-place stores reach the file at once;
//   the journal in undo mode holds the bytes they overwrite. The tail reaches the file in one
//   write when the operation (or batch) ends.
// - Durable mode (from the first db_sync): the map is copy-on-write and the file changes only
//   after the journal, in redo mode, is on stable storage: each ended operation leaves its new
//   bytes in the journal, and db_sync writes the changed pages (`dirty_pages`) and the tail into
//   the file once the journal is synced.
struct DatabaseFile {
  platform::File file;
  platform::FileMap map;
  uint64_t size = 0;
  std::string tail;
  uint64_t position = 0;
  std::string path;  // as opened
  std::vector<uint8_t> undo_bytes;
  // The old bytes at position (length of them, in undo_bytes); for a move within the map also
  // where it went, so undoing it moves the bytes back first.
  struct UndoRecord {
    uint64_t position;
    uint32_t length;
    uint64_t moved_from = 0;
    uint64_t moved_to = 0;
    uint64_t moved_length = 0;
  };
  std::vector<UndoRecord> undo;
  // The fingerprint of the content (the map and the tail; fingerprint.h), from the first write
  // after opening on: one pass computes it then, and every store and move keeps it up to date.
  // Reading alone never pays for it. A roll-back forgets it (the next write computes it again).
  ContentFingerprint fingerprint;
  Refusal refusal = Refusal::none;
  bool changing = false;  // the running operation has written
  ChangeMark operation_start;
  bool in_batch = false;
  ChangeMark batch_start;
  Journal journal;
  bool durable = false;
  bool file_unsynced = false;         // durable mode: bytes written to the file since its last sync
  std::vector<uint64_t> dirty_pages;  // durable mode: one bit per page of the map changed
  uint64_t dirty_page_count = 0;
  // Durable mode: one bit per page of the map that holds this process's own copy, though the
  // file holds the same bytes (written back since); dropped once they pass the checkpoint
  // limit's number of pages, so the copies cost at most that much memory.
  std::vector<uint64_t> copied_pages;
  uint64_t copied_page_count = 0;
  FreeListMirror free_list;  // a summary of the FreeList, kept in step by space allocation
  DeferredFreeList deferred_free_list;  // a batch's FreeList in memory (space.cpp)
  // An error was recorded while this database was current: from then on it finds no table by
  // name and reads and deletes no record (the sticky-error rule of store.h).
  bool error_recorded = false;
  // The last call into the system that failed while this database or its journal was written
  // or synced: the reason its refusal names (db_failure_reason, the details of error 909).
  platform::IoResult failure;
  // A reader's: its copy holds the state recovery will give, from a journal no writer held.
  bool unfinished_change = false;

  uint64_t logical_size() const { return size + tail.size(); }
  ContentView content() const {
    return ContentView{map.data, size, reinterpret_cast<const uint8_t*>(tail.data()), tail.size(),
                       logical_size()};
  }
};

// A table selected before in an open file: its directory and first keys, kept so that selecting
// it again reads nothing of its index (nobody else writes a file while it is open and locked).
struct PositionCacheEntry {
  int file;
  int64_t table_header;
  RecordPositions positions;
};

// What a roll-back undid: one operation (the TableDirectory is where it was before it), or a
// batch (which may have moved the TableDirectory, and whose tables the position cache may hold).
enum class RolledBack { operation, batch };
// Called once changes were rolled back, to bring what the store holds for the selected table
// back in step with the restored file. Set by the table layer when it selects a table, so the
// write path calls up into it without depending on it.
using RollBackHook = void (*)(RolledBack what);

// In durable mode, a checkpoint (the journal's records written into the file and the journal
// started afresh) follows an operation once the journal holds this many bytes or this many
// pages of the map have changed since the file was last written. Tests make them small.
struct CheckpointLimits {
  uint64_t journal_bytes = uint64_t{4} << 20;
  uint64_t dirty_pages = 4096;
};

struct StoreState {
  std::vector<DatabaseFile> files;  // every file opened in this run, indexed by handle
  int current_file = -1;
  DatabaseFile* current = nullptr;  // files[current_file], kept for the byte I/O's fast paths
  int64_t selected_table_header = -1;
  Value selected_table_name = Value::empty_sequence();
  RecordPositions record_positions;
  std::vector<PositionCacheEntry> position_cache;
  std::vector<ErrorEntry> errors;
  RollBackHook after_roll_back = nullptr;
  // Writes a batch's FreeList kept in memory back into the file before the batch commits (set by
  // space allocation when it keeps one); false when that was refused.
  bool (*write_back_free_list)() = nullptr;
  int operation_depth = 0;     // OperationScopes open now (operation.h)
  size_t last_index_read = 0;  // the record db_record_data read last (0-based), for reading ahead
  CheckpointLimits checkpoint_limits;
  // A batch keeps its FreeList in memory once its moves of the list's tail have moved this many
  // times the list's bytes (loading the list and writing it back cost about two such moves).
  // Tests make it 0 (at once) or very large (never).
  uint64_t free_list_deferral_moves = 2;
  // The call into the system that failed during the last db_open_file (applying a journal, say).
  platform::IoResult opening_failure;
  // The process ends every database's journal at its end (durability.h): registered once, since
  // the process cannot take a cleanup back.
  bool exit_cleanup_registered = false;
};

// The one instance, for the whole process.
inline StoreState the_store_state;

inline StoreState& store_state() {
  return the_store_state;
}
// The current database file; only valid while current_file is not -1.
inline DatabaseFile& current_database() {
  return *the_store_state.current;
}

// True when the call succeeded; otherwise its failure becomes the database's last failure.
inline bool noted(DatabaseFile& f, platform::IoResult result) {
  if (!result) f.failure = result;
  return static_cast<bool>(result);
}

// Passes on whether a journal call succeeded; when it did not, the journal's failure becomes
// the database's.
inline bool journal_kept(DatabaseFile& f, bool kept) {
  if (!kept) f.failure = f.journal.failure;
  return kept;
}

// True while an operation holds an OperationScope.
inline bool operation_running() {
  return the_store_state.operation_depth > 0;
}

// True when the current database may be read through its lookups, reads and deletions: one is
// current and no error was recorded while it was (the sticky-error rule of store.h).
inline bool reads_allowed() {
  return the_store_state.current_file != -1 && !the_store_state.current->error_recorded;
}

// Closes every file as db_close does and returns the state, the error list included, to its
// program-start values; only the mark that the exit cleanup is registered stays, since the
// registration lasts as long as the process. Only for the store's own tests, which check the
// error list from empty; clients use db_close.
void reset_store_state();

// Calls the after_roll_back hook, when the table layer has set one.
inline void selection_after_roll_back(RolledBack what) {
  if (the_store_state.after_roll_back != nullptr) the_store_state.after_roll_back(what);
}

}  // namespace nw::store
