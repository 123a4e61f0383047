// Records by number: the selected table's record count, a record's data and its key, and its
// texts read straight from their packed bytes.
#include "store/records.h"

#include <namewell/store.h>
#include "store/byte_io.h"
#include "store/errors.h"
#include "store/format.h"
#include "store/pack.h"
#include "store/search.h"
#include "store/state.h"
#include "store/tables.h"

namespace nw::store {

namespace {

// Reads in record order fetch ahead: the RecordEntry of the record 2 * read_ahead further on and
// the data of the one read_ahead further on (whose RecordEntry the earlier fetch brought in), so
// that a walk over a table whose records lie scattered in the file seldom waits for memory.
constexpr size_t read_ahead = 8;

void fetch_ahead(const RecordPositions& positions, size_t index) {
  size_t& last_index_read = store_state().last_index_read;
  const bool in_order = index == last_index_read + 1;
  last_index_read = index;
  if (!in_order) return;
  const DatabaseFile& f = current_database();
  if (index + 2 * read_ahead < positions.size()) {
    const uint64_t entry = positions.peek(index + 2 * read_ahead);
    if (entry != 0 && entry < f.size) __builtin_prefetch(f.map.data + entry);
  }
  if (index + read_ahead < positions.size()) {
    const uint64_t entry = positions.peek(index + read_ahead);
    if (entry == 0 || entry + word_size > f.size) return;
    const uint64_t data = word_from_bytes(f.map.data + entry);
    // A contact's packed data spans two cache lines.
    if (data + 64 < f.size) {
      __builtin_prefetch(f.map.data + data);
      __builtin_prefetch(f.map.data + data + 64);
    }
  }
}

}  // namespace

int64_t record_number_of(const Value& record_number) {
  return record_number.is_atom() ? truncate_to_whole(record_number) : 0;
}

int64_t db_table_size(const Value& table_name) {
  if (!resolve_table("db_table_size", {table_name}, table_name)) return -1;
  return static_cast<int64_t>(store_state().record_positions.size());
}

Value db_record_data(const Value& record_number, const Value& table_name) {
  const int64_t n = record_number_of(record_number);
  const Value number(static_cast<long long>(n));
  if (!names_selected_table(table_name) &&
      !resolve_table("db_record_data", {number, table_name}, table_name)) {
    return Value(-1);
  }
  StoreState& state = store_state();
  if (n < 1 || n > static_cast<int64_t>(state.record_positions.size())) {
    record_error(bad_record_number, "db_record_data", Value::sequence_of({number, table_name}));
    return Value(-1);
  }
  safe_seek(state.record_positions.at(static_cast<size_t>(n - 1)));
  if (!reads_allowed()) return Value(-1);
  fetch_ahead(state.record_positions, static_cast<size_t>(n - 1));
  set_position(read_word());
  Value data;
  if (!unpack_value_here(&data)) return Value(-1);
  return data;
}

Value db_record_key(const Value& record_number, const Value& table_name) {
  const int64_t n = record_number_of(record_number);
  const Value number(static_cast<long long>(n));
  if (!resolve_table("db_record_key", {number, table_name}, table_name)) return Value(-1);
  StoreState& state = store_state();
  if (n < 1 || n > static_cast<int64_t>(state.record_positions.size())) {
    record_error(bad_record_number, "db_record_key", Value::sequence_of({number, table_name}));
    return Value(-1);
  }
  const uint32_t position = state.record_positions.at(static_cast<size_t>(n - 1));
  safe_seek(position);
  if (!reads_allowed()) return Value(-1);
  Value key;
  if (!read_key_at(position, &key)) return Value(-1);
  return key;
}

namespace {

// The mapped bytes from a record's data block to the end of the map, for the readers of packed
// texts: nothing unless the table is the selected one, reads are allowed and the record's
// RecordEntry and data lie in the map (db_record_data reads any others).
std::span<const uint8_t> mapped_record_data(const Value& record_number, const Value& table_name) {
  const StoreState& state = store_state();
  if (!reads_allowed() || state.selected_table_header == -1 ||
      (&table_name != &state.selected_table_name &&
       !equal(table_name, state.selected_table_name))) {
    return {};
  }
  const int64_t n = record_number_of(record_number);
  if (n < 1 || n > static_cast<int64_t>(state.record_positions.size())) return {};
  const DatabaseFile& f = current_database();
  const uint64_t entry = state.record_positions.at(static_cast<size_t>(n - 1));
  if (entry + word_size > f.size) return {};
  const uint64_t data = word_from_bytes(f.map.data + entry);
  if (data >= f.size) return {};
  return {f.map.data + data, static_cast<size_t>(f.size - data)};
}

}  // namespace

bool db_record_texts(const Value& record_number, const Value& table_name, size_t count,
                     std::span<std::string> texts) {
  const std::span<const uint8_t> data = mapped_record_data(record_number, table_name);
  return !data.empty() && read_plain_texts(data.data(), data.size(), count, texts);
}

bool db_record_texts_joined(const Value& record_number, const Value& table_name, size_t count,
                            char separator, std::string* joined) {
  const std::span<const uint8_t> data = mapped_record_data(record_number, table_name);
  return !data.empty() &&
         read_plain_texts_joined(data.data(), data.size(), count, separator, joined);
}

}  // namespace nw::store
