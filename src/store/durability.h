// Durable mode and batches (internal parts): applying the journal to the file, checkpoints, and
// closing a database's journal at db_close, at the process's end and on a termination request.
#pragma once

#include <cstdint>

#include "store/state.h"

namespace nw::store {

// Durable mode tracks changed bytes of the map in pages of this size.
inline constexpr uint64_t dirty_page_size = 4096;

// In durable mode, a checkpoint (the journal's records written into the file and the journal
// started afresh) follows an operation once the journal holds this many bytes or this many
// pages of the map have changed since the file was last written. Tests make them small.
struct CheckpointLimits {
  uint64_t journal_bytes = uint64_t{4} << 20;
  uint64_t dirty_pages = 4096;
};
inline CheckpointLimits checkpoint_limits;

// Runs a checkpoint when a limit is passed (never inside a batch).
void checkpoint_when_due(DatabaseFile& f);
// Finishes a database's journal as a clean close does: an open batch is rolled back, then in
// durable mode everything reaches the file and stable storage, and the journal file goes.
void close_journal(DatabaseFile& f);
// Makes db_close's work happen for every open database when the process ends normally or by a
// termination request. Called when a database is made current.
void close_journals_at_exit();

}  // namespace nw::store
