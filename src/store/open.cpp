// Creating and opening database files: the empty database written in one operation, the lock,
// recovery from the journal, the map, and making the file the current database.
#include <algorithm>
#include <string>

#include <namewell/store.h>
#include "store/byte_io.h"
#include "store/durability.h"
#include "store/format.h"
#include "store/journal.h"
#include "store/state.h"
#include "store/tables.h"

namespace nw::store {

// A name without any dot gets the database extension; any dot (also in a folder name) keeps it.
std::string db_file_name(const std::string& path) {
  return path.find('.') == std::string::npos ? path + ".edb" : path;
}

namespace {

// Maps an open file as a database and names its journal; false when the platform cannot map
// it.
bool map_database(platform::File file, const std::string& path, uint64_t size,
                  DatabaseFile* database) {
  database->file = file;
  database->size = size;
  database->path = path;
  database->journal.path = journal_path_of(path);
  return platform::file_number(file, &database->journal.database_number) &&
         platform::map_file(file, size, max_file_size, &database->map);
}

// Applies a journal left by a process that ended inside an operation (or with changes not yet
// in the file), under the exclusive lock. A file opened without a lock is recovered only when
// the lock can be had for the length of the recovery: otherwise its owner is still at work.
bool recover_if_needed(const std::string& name, const platform::File& file, bool locked) {
  const bool locked_here = !locked && platform::lock_whole_file(file);
  if (!locked && !locked_here) return true;
  const Recovery recovery = recover_database(name, file);
  if (locked_here) platform::unlock_whole_file(file);
  return recovery != Recovery::failed;
}

// Makes the file the current database with no table selected.
void make_current(DatabaseFile database) {
  save_record_positions();
  StoreState& state = store_state();
  state.files.push_back(std::move(database));
  state.current_file = static_cast<int>(state.files.size() - 1);
  state.current = &state.files.back();
  state.selected_table_header = -1;
  state.selected_table_name = Value::empty_sequence();
  close_journals_at_exit();
}

void write_empty_database(uint64_t table_slots, uint64_t free_slots) {
  const uint8_t head[3] = {magic_byte, format_version_major, format_version_minor};
  set_position(0);
  write_bytes(head, sizeof head);
  write_word(header_size + size_word_size);
  write_word(0);
  write_word(static_cast<uint32_t>(table_header_size * table_slots + 27));
  write_word(static_cast<uint32_t>(table_header_size * table_slots + 8));
  write_word(0);
  write_zeros(table_header_size * table_slots);
  write_word(static_cast<uint32_t>(free_entry_size * free_slots + size_word_size));
  write_zeros(free_entry_size * free_slots);
}

}  // namespace

int db_new_file(const std::string& path, int lock_mode, int table_slots, int free_slots) {
  const uint64_t tables = table_slots > 0 ? static_cast<uint64_t>(table_slots) : 0;
  const uint64_t frees = free_slots > 0 ? static_cast<uint64_t>(free_slots) : 0;
  if (27 + table_header_size * tables + free_entry_size * frees > max_file_size) {
    return status_failed;
  }
  const std::string name = db_file_name(path);
  if (platform::can_open_for_reading(name)) return status_exists;
  platform::File file;
  switch (platform::create_new_file(name, &file)) {
    case platform::CreateResult::exists:
      return status_exists;
    case platform::CreateResult::failed:
      return status_failed;
    case platform::CreateResult::created:
      break;
  }
  if (lock_mode == lock_exclusive && !platform::lock_whole_file(file)) {
    platform::close_file(&file);
    return status_lock_refused;
  }
  // A journal under this name belongs to a file that is gone; it must never meet this one.
  DatabaseFile database;
  if (!platform::remove_file(journal_path_of(name)) || !map_database(file, name, 0, &database)) {
    platform::close_file(&file);
    return status_failed;
  }
  make_current(std::move(database));
  OperationScope scope;
  write_empty_database(tables, frees);
  return scope.finish() == Refusal::none ? status_ok : status_failed;
}

int db_open_file(const std::string& path, int lock_mode) {
  const std::string name = db_file_name(path);
  if (lock_mode == lock_shared) lock_mode = lock_exclusive;
  platform::File file;
  if (!platform::open_for_update(name, &file)) return status_failed;
  if (lock_mode == lock_exclusive && !platform::lock_whole_file(file)) {
    platform::close_file(&file);
    return status_lock_refused;
  }
  if (!recover_if_needed(name, file, lock_mode == lock_exclusive)) {
    platform::close_file(&file);
    return status_failed;
  }
  uint64_t size = 0;
  DatabaseFile database;
  // Bytes beyond the largest position a word can name are not part of the database.
  const bool sized = platform::file_size(file, &size);
  size = std::min<uint64_t>(size, max_file_size);
  if (!sized || size == 0 || !map_database(file, name, size, &database)) {
    platform::close_file(&file);
    return status_failed;
  }
  if (database.map.data[0] != magic_byte) {
    platform::unmap_file(&database.map);
    platform::close_file(&file);
    return status_failed;
  }
  make_current(std::move(database));
  return status_ok;
}

void save_record_positions() {
  StoreState& state = store_state();
  if (state.selected_table_header <= 0) return;
  for (PositionCacheEntry& entry : state.position_cache) {
    if (entry.file == state.current_file && entry.table_header == state.selected_table_header) {
      entry.positions = state.record_positions;
      return;
    }
  }
  state.position_cache.push_back(
      PositionCacheEntry{state.current_file, state.selected_table_header, state.record_positions});
}

}  // namespace nw::store
