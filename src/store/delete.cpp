// Record deletion: both blocks of the record go back to the FreeList, and its slot leaves its
// IndexBlock (an emptied block leaves the directory). A damaged index refuses the deletion
// (error 908) and leaves the file as it was.
#include <string>

#include <namewell/store.h>
#include "store/byte_io.h"
#include "store/errors.h"
#include "store/format.h"
#include "store/index_blocks.h"
#include "store/operation.h"
#include "store/records.h"
#include "store/space.h"
#include "store/state.h"
#include "store/tables.h"

namespace nw::store {

namespace {

// The slots that deletion moves lie inside the IndexBlock, and the block lies inside the table's
// record count.
bool entry_fits(const IndexEntry& entry, uint64_t records) {
  uint64_t size = 0;
  return block_inside_file(entry.block, &size) &&
         entry.count * index_slot_size <= size - size_word_size &&
         entry.before + entry.count <= records;
}

// Takes record `number` out of the selected table's index, whose TableHeader counted `records`
// records in `entries` IndexBlocks: its slot leaves its IndexBlock, and a block it empties leaves
// the directory unless it is the only one. False when the index is damaged.
bool remove_from_index(uint64_t table_header, uint64_t number, uint64_t records, uint64_t entries) {
  set_position(static_cast<int64_t>(table_header + index_directory_pointer_offset));
  const uint64_t directory = read_word();
  IndexEntry entry{};
  if (!find_index_entry(directory, entries, number, &entry) || !entry_fits(entry, records)) {
    return false;
  }
  if (entry.count == 1 && entries > 1) {
    // The emptied block leaves the directory; the entries behind it move down.
    const uint64_t behind = entry.position + directory_entry_size;
    const uint64_t end_of_entries = directory + directory_entry_size * entries;
    move_within(behind, entry.position, end_of_entries > behind ? end_of_entries - behind : 0);
    set_position(static_cast<int64_t>(table_header + index_block_count_offset));
    write_word(static_cast<uint32_t>(entries - 1));
    note_entry_removed(entry);
    release_space(static_cast<uint32_t>(entry.block));
    return true;
  }
  const uint64_t new_count = entry.count - 1;
  set_position(static_cast<int64_t>(entry.position));
  write_word(static_cast<uint32_t>(new_count));
  note_entry_count(entry, new_count);
  // The slots behind the deleted one move down by one; the last slot keeps its old bytes.
  const uint64_t slot = number - entry.before;
  const uint64_t slot_at = entry.block + index_slot_size * (slot - 1);
  move_within(slot_at + index_slot_size, slot_at, (entry.count - slot) * index_slot_size);
  note_slot_erased(entry, slot);
  return true;
}

}  // namespace

void db_delete_record(const Value& record_number, const Value& table_name) {
  const int64_t n = record_number_of(record_number);
  const Value given(static_cast<long long>(n));
  OperationScope scope;
  if (!resolve_table("db_delete_record", {given, table_name}, table_name)) return;
  const Value details = Value::sequence_of({given, table_name});
  StoreState& state = store_state();
  if (n < 1 || n > static_cast<int64_t>(state.record_positions.size())) {
    record_error(bad_record_number, "db_delete_record", details);
    return;
  }
  const auto number = static_cast<uint64_t>(n);
  const uint32_t record_entry = state.record_positions.at(number - 1);
  safe_seek(record_entry);
  if (!reads_allowed()) return;
  const uint32_t data_block = read_word();
  release_space(record_entry);
  release_space(data_block);

  const auto table_header = static_cast<uint64_t>(state.selected_table_header);
  set_position(static_cast<int64_t>(table_header + record_count_offset));
  const uint64_t records = read_word();
  const uint64_t entries = read_word();
  set_position(static_cast<int64_t>(table_header + record_count_offset));
  write_word(static_cast<uint32_t>(records - 1));
  if (!remove_from_index(table_header, number, records, entries)) refuse_as_damaged();
  record_refusal(scope.finish(), "db_delete_record", details);
}

}  // namespace nw::store
