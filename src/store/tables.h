// Table lookup, selection and resolution (internal parts).
#pragma once

#include <cstdint>
#include <initializer_list>

#include <namewell/value.h>
#include "store/index_blocks.h"
#include "store/state.h"

namespace nw::store {

// The position of the named table's TableHeader, or -1 when there is none, no database is
// current or an error was recorded while it was (the sticky-error rule).
int64_t find_table(const Value& name);
// Saves the selected table's RecordPositions in position_cache before the selection changes.
void save_record_positions();
// True when a table is selected and table_name is the name it was selected under: selecting it
// again (db_choose_table, resolve_table) then succeeds at once, checks nothing and changes
// nothing, and the record operations skip building resolve_table's details.
inline bool names_selected_table(const Value& table_name) {
  const StoreState& state = store_state();
  return state.selected_table_header != -1 && equal(table_name, state.selected_table_name);
}
// Makes table_name the selected table (as db_choose_table does) or records error 903 "invalid
// table name given" for routine with the given details (the details sequence is only built when
// the error is recorded).
bool resolve_table(const char* routine, std::initializer_list<Value> details,
                   const Value& table_name);
// Reads the IndexDirectory of the table whose TableHeader is at table_header; false when the
// index is damaged (see RecordPositions::load).
bool load_record_positions(int64_t table_header, RecordPositions* out);

}  // namespace nw::store
