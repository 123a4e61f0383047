// The write path's life cycle on the open database files.
//
// Every db_ operation that may write holds an OperationScope (operation_running() in state.h
// tells whether one does): when it ends, its change is completed (see complete_change) or, when a
// write was refused, every change of the operation is undone and the state's after_roll_back hook
// brings the selected table in step. Inside a batch a completed operation's change waits for
// db_commit, which completes the batch's change as one; db_rollback and db_close undo it. The
// positioned writes (byte_io.h) leave here, before each store, what a roll-back and the journal
// need.
#pragma once

#include <cstddef>
#include <cstdint>

#include <namewell/store.h>
#include <namewell/value.h>
#include "store/state.h"

namespace nw::store {

// Marks the running operation as refused because the file is damaged: when its OperationScope
// ends, every change it made is undone. A refusal already recorded keeps its cause.
void refuse_as_damaged();
// True once the running operation has been refused: nothing it writes from then on is kept.
bool operation_refused();

// The status a refused operation returns: status_full, status_damaged or status_failed (the
// file could not be written); status_ok for Refusal::none.
Status status_of(Refusal refusal);
// Records the error of a refused operation for routine: 907, 908 or 909; nothing for none.
void record_refusal(Refusal refusal, const char* routine, const Value& details);

// Undoes every change made since the mark, in memory and in the map.
void roll_back_to(DatabaseFile& f, const ChangeMark& mark);
// Ends a change that began at the mark (an operation, or a batch at its commit): in kill-safe
// mode the tail reaches the file and the journal is no longer active; in durable mode the new
// bytes and a commit record go to the journal. Refusal::write_failed, with the change rolled
// back, when that fails.
Refusal complete_change(DatabaseFile& f, const ChangeMark& mark);

// Ends a database's write path as a clean close does: an open batch is rolled back, then the
// journal is finished (finish_journal in durability.h).
void close_journal(DatabaseFile& f);

struct OperationScope {
  OperationScope();
  ~OperationScope();
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;
  // Ends the operation now: Refusal::none when every write was kept, otherwise why it was rolled
  // back.
  Refusal finish();

 private:
  bool active_;
};

// What a write does before it stores: begin_change at the running operation's first write
// (false, and the operation refused, when the journal cannot be made; the first one after
// opening computes the fingerprint), keep_undo for the bytes
// it overwrites below the length the operation started with, and in kill-safe mode
// journal_overwrite for those in the map (false, and the operation refused, when the journal
// cannot take them).
bool begin_change(DatabaseFile& f);
void keep_undo(DatabaseFile& f, uint64_t position, size_t n);
bool journal_overwrite(DatabaseFile& f, uint64_t position, size_t n);

// Stores n bytes into the map at position, or moves n bytes within it: in kill-safe mode through
// the platform, since they reach the file; in durable mode in this process's copy.
void put_in_map(DatabaseFile& f, uint64_t position, const void* data, size_t n);
void move_in_map(DatabaseFile& f, uint64_t from, uint64_t to, size_t n);

}  // namespace nw::store
