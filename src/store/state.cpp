// The store's state: recording errors, ending the current database, and the two read-outs of the
// public interface.
#include "store/state.h"

#include "platform/termination.h"
#include "store/errors.h"
#include "store/operation.h"

namespace nw::store {

void record_error(const ErrorKind& kind, const char* routine, const Value& details) {
  StoreState& state = store_state();
  state.errors.push_back(ErrorEntry{kind.code, Value(kind.message), Value(routine), details});
  if (state.current_file != -1) current_database().error_recorded = true;
}

// Handles are indexes into files: the file's slot goes, so what refers to later files by handle
// moves down by one.
void db_close() {
  StoreState& state = store_state();
  if (state.current_file == -1) return;
  const int closed = state.current_file;
  DatabaseFile& f = current_database();
  // A termination request waits, so its cleanup never meets a half-closed journal.
  platform::defer_termination();
  close_journal(f);
  platform::unmap_file(&f.map);
  platform::close_file(&f.file);
  state.files.erase(state.files.begin() + closed);
  std::erase_if(state.position_cache,
                [closed](const PositionCacheEntry& entry) { return entry.file == closed; });
  for (PositionCacheEntry& entry : state.position_cache) {
    if (entry.file > closed) --entry.file;
  }
  state.current_file = -1;
  state.current = nullptr;
  state.selected_table_header = -1;
  state.selected_table_name = Value::empty_sequence();
  state.record_positions = RecordPositions{};
  platform::allow_termination();
}

void reset_store_state() {
  StoreState& state = store_state();
  for (DatabaseFile& file : state.files) {
    close_journal(file);
    platform::unmap_file(&file.map);
    platform::close_file(&file.file);
  }
  const bool exit_cleanup_registered = state.exit_cleanup_registered;
  state = StoreState{};
  state.exit_cleanup_registered = exit_cleanup_registered;
}

const Value& selected_table_name() {
  return store_state().selected_table_name;
}

const std::vector<ErrorEntry>& error_list() {
  return store_state().errors;
}

}  // namespace nw::store
