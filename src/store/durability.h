// Durable mode (internal parts): applying the journal to the file, checkpoints, and finishing a
// database's journal at db_close, at the process's end and on a termination request. It builds
// on the state and the journal only, so the write path can call it.
#pragma once

#include <cstdint>

#include "store/state.h"

namespace nw::store {

// Durable mode tracks changed bytes of the map in pages of this size.
inline constexpr uint64_t dirty_page_size = 4096;

// Runs a checkpoint when a limit of the state's checkpoint_limits is passed (never inside a
// batch).
void checkpoint_when_due(DatabaseFile& f);
// Finishes the journal of a database with no batch open, as a clean close does: in durable mode
// everything reaches the file and stable storage, and the journal file goes.
void finish_journal(DatabaseFile& f);
// The current database, when a batch or sync may start or end now (no operation running);
// nullptr otherwise.
DatabaseFile* database_between_operations();
// Makes db_close's work happen for every open database when the process ends normally or by a
// termination request. Called when a database is made current.
void close_journals_at_exit();

}  // namespace nw::store
