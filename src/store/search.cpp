// Key search: a binary search over the selected table's record positions that reads only the
// keys it compares.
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
  return unpack_value_here(key);
}

int64_t search_selected_table(const Value& key) {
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

int64_t db_find_key(const Value& key, const Value& table_name) {
  if (!resolve_table("db_find_key", {key, table_name}, table_name)) return 0;
  return search_selected_table(key);
}

}  // namespace nw::store
