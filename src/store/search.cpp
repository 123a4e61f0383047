#include "store/search.h"

#include <namewell/store.h>
#include "store/byte_io.h"
#include "store/format.h"
#include "store/pack.h"
#include "store/state.h"
#include "store/tables.h"

namespace nw::store {

bool read_key_at(uint32_t position, Value* key) {
  set_position(int64_t{position} + record_entry_key_offset);
  return unpack_value(key);
}

// Binary search over record_positions; each probe reads only the key it compares.
int64_t db_find_key(const Value& key, const Value& table_name) {
  if (!resolve_table("db_find_key", {key, table_name}, table_name)) return 0;
  const PositionList& positions = store_state().record_positions;
  int64_t lo = 1;
  int64_t hi = static_cast<int64_t>(positions.size());
  int64_t mid = 1;
  int c = 0;
  Value stored;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    if (!read_key_at(positions.at(static_cast<size_t>(mid - 1)), &stored)) return 0;
    c = compare(key, stored);
    if (c < 0) {
      hi = mid - 1;
    } else if (c > 0) {
      lo = mid + 1;
    } else {
      return mid;
    }
  }
  if (c > 0) ++mid;
  return -mid;
}

int64_t db_table_size(const Value& table_name) {
  if (!resolve_table("db_table_size", {table_name}, table_name)) return -1;
  return static_cast<int64_t>(store_state().record_positions.size());
}

int64_t record_number_of(const Value& record_number) {
  return record_number.is_atom() ? truncate_to_whole(record_number) : 0;
}

Value db_record_data(const Value& record_number, const Value& table_name) {
  const int64_t n = record_number_of(record_number);
  const Value number(static_cast<long long>(n));
  if (!resolve_table("db_record_data", {number, table_name}, table_name)) return Value(-1);
  StoreState& state = store_state();
  if (n < 1 || n > static_cast<int64_t>(state.record_positions.size())) {
    record_error(905, "bad record number", "db_record_data",
                 Value::sequence_of({number, table_name}));
    return Value(-1);
  }
  safe_seek(state.record_positions.at(static_cast<size_t>(n - 1)));
  if (!state.errors.empty()) return Value(-1);
  set_position(read_word());
  Value data;
  if (!unpack_value(&data)) return Value(-1);
  return data;
}

}  // namespace nw::store
