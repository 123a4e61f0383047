// Data replacement: in place when the new packed data fits the data block with little slack,
// otherwise in a new block (with spare bytes) while the old one goes back to the FreeList.
#include <string>

#include <namewell/store.h>
#include "store/byte_io.h"
#include "store/errors.h"
#include "store/format.h"
#include "store/operation.h"
#include "store/pack.h"
#include "store/records.h"
#include "store/space.h"
#include "store/state.h"
#include "store/tables.h"

namespace nw::store {

void db_replace_data(const Value& record_number, const Value& data, const Value& table_name) {
  const int64_t n = record_number_of(record_number);
  const Value number(static_cast<long long>(n));
  OperationScope scope;
  if (!resolve_table("db_replace_data", {number, data, table_name}, table_name)) return;
  const Value details = Value::sequence_of({number, data, table_name});
  StoreState& state = store_state();
  if (n < 1 || n > static_cast<int64_t>(state.record_positions.size())) {
    record_error(bad_record_number, "db_replace_data", details);
    return;
  }
  const uint32_t record_entry = state.record_positions.at(static_cast<size_t>(n - 1));
  set_position(record_entry);
  const uint32_t data_block = read_word();
  uint64_t size = 0;
  if (!block_inside_file(data_block, &size)) {
    // A damaged data pointer: neither writing over it nor freeing it would be sound.
    refuse_as_damaged();
    record_refusal(scope.finish(), "db_replace_data", details);
    return;
  }
  const int64_t capacity = static_cast<int64_t>(size - size_word_size);
  const std::string packed = pack_value(data);
  const auto length = static_cast<int64_t>(packed.size());
  if (length <= capacity && length >= capacity - replace_in_place_slack) {
    set_position(data_block);
    write_bytes(packed);
  } else {
    release_space(data_block);
    const uint32_t moved = take_space(static_cast<uint32_t>(packed.size() + moved_data_spare));
    set_position(record_entry);
    write_word(moved);
    set_position(moved);
    write_bytes(packed);
    write_zeros(moved_data_spare);
  }
  record_refusal(scope.finish(), "db_replace_data", details);
}

}  // namespace nw::store
