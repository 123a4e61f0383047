// The record store as a benchmark engine, used through its public header as the address book
// uses it: one table "Contact Information" in an exclusively locked file. "store" is the store as
// it comes (safe against a process kill); "store-sync" calls db_sync after every change
// (durable, as the address book after each dialogue).
#include <filesystem>

#include <namewell/store.h>
#include "engine.h"
#include "platform/file.h"

namespace nw::bench {
namespace {

const Value& table() {
  static const Value name("Contact Information");
  return name;
}

void store_create(const std::string& path) {
  store::db_new_file(path, store::lock_exclusive, 5, 5);
  store::db_new_table(table(), 50);
}

void store_insert(int64_t key, const Value& contact) {
  store::db_add_record(Value(key), contact, table());
}

Value store_lookup(int64_t key) {
  const int64_t n = store::db_find_key(Value(key), table());
  return store::db_record_data(Value(n), table());
}

int64_t store_read_all() {
  const int64_t count = store::db_table_size(table());
  int64_t read = 0;
  for (int64_t i = 1; i <= count; ++i) {
    if (store::db_record_data(Value(i), table()).is_sequence()) ++read;
  }
  return read;
}

void store_replace(int64_t, int64_t record_number, const Value& contact) {
  store::db_replace_data(Value(record_number), contact, table());
}

void store_remove(int64_t key) {
  store::db_delete_record(Value(store::db_find_key(Value(key), table())), table());
}

void store_sync_insert(int64_t key, const Value& contact) {
  store_insert(key, contact);
  store::db_sync();
}

void store_sync_replace(int64_t key, int64_t record_number, const Value& contact) {
  store_replace(key, record_number, contact);
  store::db_sync();
}

void store_sync_remove(int64_t key) {
  store_remove(key);
  store::db_sync();
}

void store_open(const std::string& path) {
  store::db_open_file(path, store::lock_exclusive);
  store::db_choose_table(table());
}

void store_close() {
  store::db_close();
}

uint64_t store_file_bytes(const std::string& path) {
  return std::filesystem::file_size(path);
}

// Counts the bytes of every write; the other calls change nothing that is counted.
struct CopyCounter : platform::FileObserver {
  uint64_t bytes = 0;
  void opened(const platform::File&, const std::string&, bool) override {}
  void wrote(const platform::File&, uint64_t, const void*, size_t n) override { bytes += n; }
  void resized(const platform::File&, uint64_t) override {}
  void synced(const platform::File&) override {}
  void removed(const std::string&) override {}
  void renamed(const std::string&, const std::string&) override {}
  void folder_synced(const std::string&) override {}
};

CopyCounter& copy_counter() {
  static CopyCounter counter;
  return counter;
}

}  // namespace

void count_store_copies(bool on) {
  platform::observe_files(on ? &copy_counter() : nullptr);
}

uint64_t store_copied_bytes() {
  return copy_counter().bytes;
}

void store_batch_begin() {
  store::db_begin();
}

void store_batch_commit() {
  store::db_commit();
}

Engine store_engine() {
  return Engine{"store",       store_create, store_insert, store_lookup, store_read_all,
                store_replace, store_remove, store_open,   store_close,  store_file_bytes};
}

Engine store_sync_engine() {
  return Engine{"store-sync",   store_create,       store_sync_insert, store_lookup,
                store_read_all, store_sync_replace, store_sync_remove, store_open,
                store_close,    store_file_bytes};
}

std::vector<Engine> available_engines() {
  std::vector<Engine> engines = {store_engine(), store_sync_engine()};
#ifdef NAMEWELL_BENCH_SQLITE
  engines.push_back(sqlite_engine());
  engines.push_back(sqlite_wal_engine());
  engines.push_back(sqlite_wal_full_engine());
#endif
#ifdef NAMEWELL_BENCH_LMDB
  engines.push_back(lmdb_engine());
  engines.push_back(lmdb_sync_engine());
#endif
  return engines;
}

}  // namespace nw::bench
