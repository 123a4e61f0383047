// Tables: finding a table by name, selecting it (its IndexDirectory from the cache or the file,
// never its IndexBlocks), creating one, and resolving the table an operation names.
#include "store/tables.h"
#include "store/operation.h"

#include <algorithm>
#include <string>
#include <vector>

#include <namewell/store.h>
#include "store/byte_io.h"
#include "store/errors.h"
#include "store/format.h"
#include "store/space.h"
#include "store/state.h"

namespace nw::store {

namespace {

std::string name_bytes(const Value& name) {
  std::string bytes;
  if (text_to_bytes(name, &bytes)) return bytes;
  for (size_t k = 1; k <= name.length(); ++k) {
    const Value e = name.element(k);
    bytes.push_back(static_cast<char>(e.is_atom() ? truncate_to_whole(e) : 0));
  }
  return bytes;
}

// The list saved for this table of the current database, if any.
const RecordPositions* cached_positions(int64_t table_header) {
  StoreState& state = store_state();
  for (const PositionCacheEntry& entry : state.position_cache) {
    if (entry.file == state.current_file && entry.table_header == table_header) {
      return &entry.positions;
    }
  }
  return nullptr;
}

// After the TableDirectory moved, the tables of the current database live at new positions:
// re-key what was saved under the old ones so no later table is handed a stale list.
void follow_moved_directory(uint64_t old_directory, uint64_t new_directory, uint64_t tables) {
  StoreState& state = store_state();
  const auto old_first = static_cast<int64_t>(old_directory + word_size);
  const auto old_end = old_first + static_cast<int64_t>(tables * table_header_size);
  const auto shift = static_cast<int64_t>(new_directory) - static_cast<int64_t>(old_directory);
  auto moved = [&](int64_t header) { return header >= old_first && header < old_end; };
  for (PositionCacheEntry& entry : state.position_cache) {
    if (entry.file == state.current_file && moved(entry.table_header)) entry.table_header += shift;
  }
  if (moved(state.selected_table_header)) state.selected_table_header += shift;
}

// The TableDirectory after make_room_for_table: where it is, where it was and how many tables
// it held before.
struct DirectoryRoom {
  uint64_t directory;
  uint64_t old_directory;
  uint64_t tables;
  bool moved;
};

// Raises the TableDirectory's count by one for a new TableHeader: in its block when that has
// room, otherwise in a block half as large again that takes the headers over while the old
// block is freed.
DirectoryRoom make_room_for_table() {
  set_position(table_directory_pointer_at);
  const uint64_t directory = read_word();
  set_position(static_cast<int64_t>(directory) - size_word_size);
  const uint64_t size_word = read_word();
  const uint64_t tables = read_word();
  if ((tables + 1) * table_header_size + table_directory_overhead <= size_word) {
    set_position(static_cast<int64_t>(directory));
    write_word(static_cast<uint32_t>(tables + 1));
    return DirectoryRoom{directory, directory, tables, false};
  }
  const uint64_t larger = size_word + size_word / 2;
  const uint32_t moved = take_space(static_cast<uint32_t>(std::min(larger, max_file_size)));
  write_word(static_cast<uint32_t>(tables + 1));
  set_position(static_cast<int64_t>(directory + word_size));
  const std::string headers = read_bytes(tables * table_header_size);
  set_position(int64_t{moved} + word_size);
  write_bytes(headers);
  const uint64_t used = word_size + tables * table_header_size;
  write_zeros(larger > used ? larger - used : 0);
  release_space(static_cast<uint32_t>(directory));
  set_position(table_directory_pointer_at);
  write_word(moved);
  return DirectoryRoom{moved, directory, tables, true};
}

// Writes a new table's IndexBlock of `slots` slots, its IndexDirectory (the block's entry first)
// and its name, and the TableHeader at `header` that leads to them.
void write_new_table(const Value& name, uint64_t slots, uint64_t header) {
  const uint64_t directory_entries = std::min<uint64_t>(slots, first_directory_entries);
  const uint32_t index_block = take_space(static_cast<uint32_t>(index_slot_size * slots));
  write_zeros(index_slot_size * slots);
  const uint32_t index_directory =
      take_space(static_cast<uint32_t>(directory_entry_size * directory_entries));
  write_word(0);
  write_word(index_block);
  write_zeros(directory_entry_size * (directory_entries - 1));
  const std::string stored_name = name_bytes(name);
  const uint32_t name_block = take_space(static_cast<uint32_t>(stored_name.size() + 1));
  write_bytes(stored_name);
  write_byte(0);
  set_position(static_cast<int64_t>(header));
  write_word(name_block);
  write_word(0);
  write_word(1);
  write_word(index_directory);
}

// After a roll-back the file is as it was before the operation, but record_positions may hold
// that operation's change: read the directory again. One that cannot be read keeps what it holds.
void reload_selected_positions() {
  StoreState& state = store_state();
  if (state.selected_table_header <= 0) return;
  load_record_positions(state.selected_table_header, &state.record_positions);
}

// After a batch was rolled back, what the store held for this file may describe the batch's
// tables: saved positions go, and the selected table is found again by its name.
void reselect_after_batch() {
  StoreState& state = store_state();
  const int file = state.current_file;
  std::erase_if(state.position_cache,
                [file](const PositionCacheEntry& entry) { return entry.file == file; });
  if (state.selected_table_header <= 0) return;
  const int64_t header = find_table(state.selected_table_name);
  RecordPositions positions;
  if (header == -1 || !load_record_positions(header, &positions)) {
    state.selected_table_header = -1;
    state.selected_table_name = Value::empty_sequence();
    state.record_positions = RecordPositions{};
    return;
  }
  state.selected_table_header = header;
  state.record_positions = std::move(positions);
}

// The roll-back hook: after one operation the selected table is where it was; after a batch it
// is found again.
void bring_selection_in_step(RolledBack what) {
  if (what == RolledBack::operation) {
    reload_selected_positions();
  } else {
    reselect_after_batch();
  }
}

}  // namespace

int64_t find_table(const Value& name) {
  safe_seek(table_directory_pointer_at);
  if (!reads_allowed()) return -1;
  const uint64_t directory = read_word();
  set_position(static_cast<int64_t>(directory));
  const uint64_t count = read_word();
  const uint64_t end = current_database().logical_size();
  uint64_t header = directory + word_size;
  for (uint64_t i = 1; i <= count && header + word_size <= end; ++i) {
    set_position(static_cast<int64_t>(header));
    const uint32_t name_pointer = read_word();
    set_position(name_pointer);
    if (equal_string(name) > 0) return static_cast<int64_t>(header);
    header += table_header_size;
  }
  return -1;
}

bool load_record_positions(int64_t table_header, RecordPositions* out) {
  set_position(table_header + record_count_offset);
  const uint64_t records = read_word();
  const uint64_t blocks = read_word();
  const uint64_t directory = read_word();
  return out->load(directory, blocks, records);
}

// Selecting the selected table again checks nothing: it costs one comparison. The shortcut needs
// a selected table, so that the empty text names a table like any other while none is selected.
Status db_choose_table(const Value& name) {
  StoreState& state = store_state();
  if (names_selected_table(name)) return status_ok;
  const int64_t header = find_table(name);
  if (header == -1) return status_failed;
  RecordPositions positions;
  if (const RecordPositions* cached = cached_positions(header)) {
    positions = *cached;
  } else if (!load_record_positions(header, &positions)) {
    return status_failed;
  }
  save_record_positions();
  state.selected_table_header = header;
  state.selected_table_name = name;
  state.record_positions = std::move(positions);
  state.after_roll_back = bring_selection_in_step;
  return status_ok;
}

Status db_new_table(const Value& name, int64_t record_slots) {
  // After an error no table can be found by name, so whether the name is taken cannot be told:
  // a second table of a name in use would hide the first for good.
  if (!reads_allowed()) return status_failed;
  if (find_table(name) != -1) return status_exists;
  // A table needs room for two records from the start: with one slot its first split would
  // pass no record on and its directory could not take the second entry.
  const uint64_t slots = static_cast<uint64_t>(std::clamp<int64_t>(record_slots, 2, 1 << 28));

  OperationScope scope;
  const DirectoryRoom room = make_room_for_table();
  const uint64_t header = room.directory + word_size + table_header_size * room.tables;
  write_new_table(name, slots, header);
  const Refusal refusal = scope.finish();
  if (refusal != Refusal::none) return status_of(refusal);

  if (room.moved) follow_moved_directory(room.old_directory, room.directory, room.tables);
  db_choose_table(name);
  return status_ok;
}

bool resolve_table(const char* routine, std::initializer_list<Value> details,
                   const Value& table_name) {
  if (names_selected_table(table_name) || db_choose_table(table_name) == status_ok) return true;
  record_error(invalid_table_name, routine, Value::sequence_of(details));
  return false;
}

}  // namespace nw::store
