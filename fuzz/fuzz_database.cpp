// Fuzz target: a whole database file given as arbitrary bytes (its first byte is forced to the
// magic byte, so every input is opened). The file is checked, every table named in its
// TableDirectory is selected, every record read and its key searched, and then records are
// added, replaced and deleted in each table. The error list and the database's sticky-error mark
// are cleared before each step so that one damaged record does not hide the rest of the file
// from the store.
//
// The same bytes are salvaged first.
//
// Beyond the sanitizers, two properties are checked: the salvage of a file that the integrity
// check finds sound gives every one of its records through the index, and such a file is still
// sound after all these operations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <namewell/store.h>
#include <namewell/value.h>
#include "fuzz_support.h"
#include "store/byte_io.h"
#include "store/format.h"
#include "store/salvage.h"
#include "store/search.h"
#include "store/state.h"

namespace nw::fuzz {
namespace {

using namespace nw::store;

// Bounds that keep one run short; a damaged count must not make the target itself slow.
constexpr uint64_t most_tables = 16;
constexpr size_t most_name_bytes = 256;
constexpr int64_t most_records_read = 64;

void clear_errors() {
  store_state().errors.clear();
  current_database().error_recorded = false;
}

// The names stored for the tables of the TableDirectory, read as the file holds them.
std::vector<Value> stored_table_names() {
  std::vector<Value> names;
  set_position(table_directory_pointer_at);
  const uint64_t directory = read_word();
  set_position(static_cast<int64_t>(directory));
  const uint64_t tables = read_word();
  for (uint64_t t = 0; t < tables && t < most_tables; ++t) {
    set_position(static_cast<int64_t>(directory + word_size + t * table_header_size));
    set_position(read_word());
    std::string name;
    for (int c = read_byte(); c > 0 && name.size() < most_name_bytes; c = read_byte()) {
      name.push_back(static_cast<char>(c));
    }
    names.emplace_back(name);
  }
  return names;
}

void read_every_record(const Value& table) {
  clear_errors();
  const int64_t records = db_table_size(table);
  for (int64_t n = 1; n <= records && n <= most_records_read; ++n) {
    clear_errors();
    db_record_data(Value(static_cast<long long>(n)), table);
    const RecordPositions& positions = store_state().record_positions;
    if (static_cast<size_t>(n) > positions.size()) break;
    Value key;
    if (read_key_at(positions.at(static_cast<size_t>(n - 1)), &key)) {
      clear_errors();
      db_find_key(key, table);
    }
  }
}

void change_records(const Value& table) {
  const Value keys[] = {Value(-5), Value(7), Value(1000000), Value("m"), Value(2.5)};
  for (const Value& key : keys) {
    clear_errors();
    db_add_record(key, Value::sequence_of({Value("data"), key}), table);
  }
  clear_errors();
  db_replace_data(Value(1), Value(std::string(40, 'r')), table);
  clear_errors();
  db_replace_data(Value(2), Value(3), table);
  clear_errors();
  db_delete_record(Value(1), table);
  clear_errors();
  const int64_t records = db_table_size(table);
  clear_errors();
  db_delete_record(Value(static_cast<long long>(records)), table);
  clear_errors();
  db_add_record(Value(42), Value("again"), table);
}

}  // namespace
}  // namespace nw::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nw::fuzz;
  if (size == 0) return 0;
  std::vector<uint8_t> file(data, data + size);
  file[0] = nw::store::magic_byte;
  if (!open_bytes_as_database("database.edb", file.data(), file.size())) std::abort();
  const bool sound = nw::store::db_check_integrity();
  const nw::store::SalvageResult salvage = nw::store::salvage_bytes(file.data(), file.size());
  if (sound) {
    uint64_t indexed = 0;
    for (const nw::store::SalvagedRecord& record : salvage.records) {
      indexed += record.from_index ? 1 : 0;
    }
    if (indexed != nw::store::db_integrity_report().records) std::abort();
  }
  const std::vector<nw::Value> names = stored_table_names();
  for (const nw::Value& name : names) {
    clear_errors();
    if (nw::store::db_choose_table(name) != nw::store::status_ok) continue;
    read_every_record(name);
    change_records(name);
  }
  if (names.empty()) {
    clear_errors();
    nw::store::db_new_table(nw::Value("new"), 3);
  }
  if (sound && !nw::store::db_check_integrity()) std::abort();
  return 0;
}
