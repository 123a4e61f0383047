// Durable mode and batches (internal parts): applying the journal to the file, checkpoints, and
// closing a database's journal at db_close, at the process's end and on a termination request.
#pragma once

#include <cstdint>

#include "store/state.h"

namespace nw::store {

// Durable mode tracks changed bytes of the map in pages of this size.
inline constexpr uint64_t dirty_page_size = 4096;

// Runs a checkpoint when a limit of the state's checkpoint_limits is passed (never inside a
// batch).
void checkpoint_when_due(DatabaseFile& f);
// Finishes a database's journal as a clean close does: an open batch is rolled back, then in
// durable mode everything reaches the file and stable storage, and the journal file goes.
void close_journal(DatabaseFile& f);
// Makes db_close's work happen for every open database when the process ends normally or by a
// termination request. Called when a database is made current.
void close_journals_at_exit();

}  // namespace nw::store
