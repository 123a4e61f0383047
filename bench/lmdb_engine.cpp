// LMDB as a benchmark engine: one file without a sub-folder, integer keys, the packed contact as
// the value, one write transaction per change and one read transaction per lookup; "lmdb" with
// MDB_NOSYNC (safe against a process kill), "lmdb-sync" with LMDB's own syncs at each commit
// (durable).
#include <lmdb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <namewell/store.h>
#include "contacts.h"
#include "engine.h"

namespace nw::bench {
namespace {

// Keeps one LMDB environment per process, its database handle and one long-lived read transaction,
// which all operations here share. Opening fills this state and closing resets it, so every other
// operation has to run between the two. Each change begins and commits its own write transaction,
// while reads renew the parked reader and reset it again when done. Calls that go through check
// end the process on failure.
struct Lmdb {
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  MDB_txn* reader = nullptr;  // kept reset between lookups and renewed for each
  unsigned sync_flags = MDB_NOSYNC;
};

Lmdb lmdb;

// LMDB cannot grow past its map, so these 16 GiB are the upper limit of the database; a put beyond
// them fails and ends the run.
constexpr size_t map_bytes = size_t{16} << 30;

void check(int rc, const char* what) {
  if (rc == MDB_SUCCESS) return;
  std::fprintf(stderr, "lmdb: %s: %s\n", what, mdb_strerror(rc));
  std::exit(1);
}

// The result only points at the caller's variable, which must outlive the LMDB call.
// MDB_INTEGERKEY wants every key in the same native integer size, here 32 bits, so keys must fit
// in that.
MDB_val key_of(uint32_t* key) {
  return MDB_val{sizeof *key, key};
}

// The bytes lie in LMDB's map and are valid only while the transaction lasts, so callers decode
// before they reset the reader.
Value decoded(const MDB_val& data) {
  Value contact;
  store::unpack_value(std::string_view(static_cast<const char*>(data.mv_data), data.mv_size),
                      &contact);
  return contact;
}

MDB_txn* begin_write() {
  MDB_txn* txn = nullptr;
  check(mdb_txn_begin(lmdb.env, nullptr, 0, &txn), "begin");
  return txn;
}

void open_environment(const std::string& path) {
  check(mdb_env_create(&lmdb.env), "env_create");
  check(mdb_env_set_mapsize(lmdb.env, map_bytes), "set_mapsize");
  check(mdb_env_open(lmdb.env, path.c_str(), MDB_NOSUBDIR | lmdb.sync_flags, 0644), "env_open");
  MDB_txn* txn = begin_write();
  // The handle becomes usable by other transactions only once the one that opened it commits,
  // hence the commit before the reader begins.
  check(mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &lmdb.dbi), "dbi_open");
  check(mdb_txn_commit(txn), "commit");
  check(mdb_txn_begin(lmdb.env, nullptr, MDB_RDONLY, &lmdb.reader), "begin reader");
  // Resetting drops the snapshot but keeps the transaction object for renewal. A snapshot left
  // open would hide later commits and keep LMDB from reusing freed pages.
  mdb_txn_reset(lmdb.reader);
}

void put(int64_t key, const Value& contact) {
  const std::string packed = store::pack_value(contact);
  auto k = static_cast<uint32_t>(key);
  MDB_val key_val = key_of(&k);
  MDB_val data{packed.size(), const_cast<char*>(packed.data())};
  MDB_txn* txn = begin_write();
  // Without flags an existing key is overwritten, which lets lmdb_replace share this path.
  check(mdb_put(txn, lmdb.dbi, &key_val, &data, 0), "put");
  check(mdb_txn_commit(txn), "commit");
}

Value lmdb_lookup(int64_t key) {
  check(mdb_txn_renew(lmdb.reader), "renew");
  auto k = static_cast<uint32_t>(key);
  MDB_val key_val = key_of(&k);
  MDB_val data;
  Value contact;
  // A key that is not found leaves the contact default-constructed instead of ending the process.
  if (mdb_get(lmdb.reader, lmdb.dbi, &key_val, &data) == MDB_SUCCESS) contact = decoded(data);
  mdb_txn_reset(lmdb.reader);
  return contact;
}

int64_t lmdb_read_all() {
  check(mdb_txn_renew(lmdb.reader), "renew");
  MDB_cursor* cursor = nullptr;
  check(mdb_cursor_open(lmdb.reader, lmdb.dbi, &cursor), "cursor_open");
  MDB_val key_val;
  MDB_val data;
  int64_t read = 0;
  for (MDB_cursor_op op = MDB_FIRST; mdb_cursor_get(cursor, &key_val, &data, op) == MDB_SUCCESS;
       op = MDB_NEXT) {
    if (decoded(data).is_sequence()) ++read;
  }
  // LMDB does not free the cursors of a read-only transaction by itself.
  mdb_cursor_close(cursor);
  mdb_txn_reset(lmdb.reader);
  return read;
}

void lmdb_replace(int64_t key, int64_t, const Value& contact) {
  put(key, contact);
}

void lmdb_remove(int64_t key) {
  auto k = static_cast<uint32_t>(key);
  MDB_val key_val = key_of(&k);
  MDB_txn* txn = begin_write();
  // A missing key counts as an error here and ends the process, unlike in a lookup.
  check(mdb_del(txn, lmdb.dbi, &key_val, nullptr), "del");
  check(mdb_txn_commit(txn), "commit");
}

void lmdb_close() {
  const unsigned sync_flags = lmdb.sync_flags;
  // LMDB requires all transactions to be finished before the environment closes.
  mdb_txn_abort(lmdb.reader);
  mdb_dbi_close(lmdb.env, lmdb.dbi);
  mdb_env_close(lmdb.env);
  lmdb = Lmdb{};
  lmdb.sync_flags = sync_flags;
}

void open_synced_environment(const std::string& path) {
  lmdb.sync_flags = 0;
  open_environment(path);
}

uint64_t lmdb_file_bytes(const std::string& path) {
  return std::filesystem::file_size(path);
}

}  // namespace

Engine lmdb_engine() {
  return Engine{"lmdb",        open_environment, put,         lmdb_lookup,
                lmdb_read_all, lmdb_replace,     lmdb_remove, open_environment,
                lmdb_close,    lmdb_file_bytes};
}

Engine lmdb_sync_engine() {
  return Engine{
      "lmdb-sync", open_synced_environment, put,        lmdb_lookup,    lmdb_read_all, lmdb_replace,
      lmdb_remove, open_synced_environment, lmdb_close, lmdb_file_bytes};
}

}  // namespace nw::bench
