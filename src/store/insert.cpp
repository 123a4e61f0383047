// Record insertion: the data block and the RecordEntry, the new slot in the IndexBlock that holds
// the predecessor, and, when that block fills up, its split and the directory's growth. Every
// structure is checked against the file before it is written, so a damaged index refuses the
// insertion (status_damaged) and leaves the file as it was.
#include <cmath>
#include <string>

#include <namewell/store.h>
#include "store/byte_io.h"
#include "store/format.h"
#include "store/index_blocks.h"
#include "store/operation.h"
#include "store/pack.h"
#include "store/search.h"
#include "store/space.h"
#include "store/state.h"
#include "store/tables.h"

namespace nw::store {

namespace {

// The payload bytes of a block inside the file, or -1 for a damaged pointer or size word.
int64_t capacity_of_block(uint64_t address) {
  uint64_t size = 0;
  if (!block_inside_file(address, &size)) return -1;
  return static_cast<int64_t>(size - size_word_size);
}

// Moves the last records of a full IndexBlock into a new block whose entry follows the old one.
void split_index_block(const IndexEntry& entry, uint64_t new_count, uint64_t records,
                       uint64_t directory, uint64_t entries) {
  const auto slots =
      static_cast<uint64_t>(std::floor(std::sqrt(1.5 * static_cast<double>(records))));
  // The new block's size grows with the square root of the table, in steps of two slots; it
  // takes one record per two slots at most, and never more than half of the full block.
  const uint64_t size = (slots + split_extra_records) * split_bytes_per_record;
  uint64_t moved = size / split_bytes_per_record;
  if (moved > new_count / 2) moved = new_count / 2;
  set_position(static_cast<int64_t>(entry.block + index_slot_size * (new_count - moved)));
  const std::string addresses = read_bytes(moved * index_slot_size);
  const uint32_t new_block = take_space(static_cast<uint32_t>(size));
  write_bytes(addresses);
  write_zeros(size - addresses.size());
  set_position(static_cast<int64_t>(entry.position));
  write_word(static_cast<uint32_t>(new_count - moved));
  const uint64_t behind = entry.position + directory_entry_size;
  const uint64_t end_of_entries = directory + directory_entry_size * entries;
  // The entries behind move up by one; the new block's entry takes the place they left.
  move_within(behind, behind + directory_entry_size,
              end_of_entries > behind ? end_of_entries - behind : 0);
  set_position(static_cast<int64_t>(behind));
  write_word(static_cast<uint32_t>(moved));
  write_word(new_block);
  note_split(entry, new_count - moved, moved, new_block);
}

// Moves a full IndexDirectory to a block half as large again and frees the old one.
void grow_index_directory(uint64_t table_header, uint64_t directory, uint64_t entries,
                          int64_t capacity) {
  set_position(static_cast<int64_t>(directory));
  const std::string used = read_bytes(entries * directory_entry_size);
  const auto larger = static_cast<uint64_t>(capacity + capacity / 2);
  const uint32_t moved = take_space(static_cast<uint32_t>(larger));
  write_bytes(used);
  write_zeros(larger > used.size() ? larger - used.size() : 0);
  release_space(static_cast<uint32_t>(directory));
  set_position(static_cast<int64_t>(table_header + index_directory_pointer_offset));
  write_word(moved);
  note_directory_moved(moved);
}

// Writes the new record's data block and RecordEntry; the RecordEntry's address.
uint32_t write_record(const Value& key, const Value& data) {
  const std::string packed_data = pack_value(data);
  const std::string packed_key = pack_value(key);
  const uint32_t data_block = take_space(static_cast<uint32_t>(packed_data.size()));
  write_bytes(packed_data);
  const uint32_t record_entry =
      take_space(static_cast<uint32_t>(packed_key.size() + record_entry_key_offset));
  write_word(data_block);
  write_bytes(packed_key);
  return record_entry;
}

// Splits the IndexBlock that the insertion filled (it now holds new_count records) and, when the
// directory has no spare entry left after that, grows the directory. False when the directory
// cannot take one more entry (a damaged directory).
bool split_full_block(const IndexEntry& entry, uint64_t new_count, uint64_t table_header,
                      uint64_t records, uint64_t directory, uint64_t entries) {
  // The split writes one more directory entry, which must lie inside the directory.
  const int64_t directory_capacity = capacity_of_block(directory);
  if (static_cast<int64_t>((entries + 1) * directory_entry_size) > directory_capacity) {
    return false;
  }
  split_index_block(entry, new_count, records, directory, entries);
  const uint64_t new_entries = entries + 1;
  set_position(static_cast<int64_t>(table_header + index_block_count_offset));
  write_word(static_cast<uint32_t>(new_entries));
  // The directory keeps a spare entry: a full one moves to a larger block.
  if (static_cast<int64_t>(new_entries * directory_entry_size) >
      directory_capacity - directory_entry_size) {
    grow_index_directory(table_header, directory, new_entries, directory_capacity);
  }
  return true;
}

// Gives the new record (its RecordEntry at record_entry) place p of the selected table, whose
// TableHeader now counts `records` records in `entries` IndexBlocks: a slot in the IndexBlock
// that holds the predecessor, record p - 1 (the first block for p = 1), which is split when it
// fills up. False when a structure to change is damaged.
bool insert_into_index(uint64_t table_header, uint64_t p, uint32_t record_entry, uint64_t records,
                       uint64_t entries) {
  set_position(static_cast<int64_t>(table_header + index_directory_pointer_offset));
  const uint64_t directory = read_word();
  IndexEntry entry{};
  // The new slot and the slots moved behind it must lie inside the IndexBlock, and the directory
  // must agree with the record count; a damaged directory entry or size word refuses the
  // insertion.
  const int64_t capacity =
      find_index_entry(directory, entries, p - 1, &entry) ? capacity_of_block(entry.block) : -1;
  if (capacity < 0 || static_cast<int64_t>((entry.count + 1) * index_slot_size) > capacity ||
      entry.before + entry.count + 1 > records) {
    return false;
  }
  // The slots from the new one on move up by one; the new record's address takes its slot.
  const uint64_t slot = p - entry.before;
  const uint64_t slot_at = entry.block + index_slot_size * (slot - 1);
  move_within(slot_at, slot_at + index_slot_size, (entry.count + 1 - slot) * index_slot_size);
  set_position(static_cast<int64_t>(slot_at));
  write_word(record_entry);
  const uint64_t new_count = entry.count + 1;
  set_position(static_cast<int64_t>(entry.position));
  write_word(static_cast<uint32_t>(new_count));
  note_entry_count(entry, new_count);
  note_slot_inserted(entry, slot);
  // The block keeps a spare slot: a full one is split.
  if (static_cast<int64_t>(new_count * index_slot_size) <= capacity - index_slot_size) return true;
  return split_full_block(entry, new_count, table_header, records, directory, entries);
}

}  // namespace

Status db_add_record(const Value& key, const Value& data, const Value& table_name) {
  OperationScope scope;
  if (!resolve_table("db_find_key", {key, table_name}, table_name)) return status_failed;
  const int64_t found = search_selected_table(key);
  if (found == 0) return status_damaged;
  if (found > 0) return status_exists;
  const uint32_t record_entry = write_record(key, data);

  const auto table_header = static_cast<uint64_t>(store_state().selected_table_header);
  set_position(static_cast<int64_t>(table_header + record_count_offset));
  const uint64_t records = uint64_t{read_word()} + 1;
  const uint64_t entries = read_word();
  set_position(static_cast<int64_t>(table_header + record_count_offset));
  write_word(static_cast<uint32_t>(records));
  const auto p = static_cast<uint64_t>(-found);
  if (!insert_into_index(table_header, p, record_entry, records, entries)) refuse_as_damaged();
  return status_of(scope.finish());
}

}  // namespace nw::store
