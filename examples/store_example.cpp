// The record store from outside: creates a database file, adds a record, finds and reads it.
//   store_example PATH      prints "ada: 1815"
#include <cstdio>
#include <string>

#include <namewell/store.h>

int main(int argc, char** argv) {
  using namespace nw::store;
  if (argc != 2 || db_new_file(argv[1], lock_exclusive, 5, 5) != status_ok) return 1;
  const nw::Value table("people");
  if (db_new_table(table, 10) != status_ok) return 1;
  if (db_add_record(nw::Value("ada"), nw::Value("1815"), table) != status_ok) return 1;
  const int64_t record = db_find_key(nw::Value("ada"), table);
  std::string born;
  if (record < 1 || !nw::text_to_bytes(db_record_data(nw::Value(record), table), &born)) return 1;
  std::printf("ada: %s\n", born.c_str());
  db_close();
  return 0;
}
