// SQLite as a benchmark engine: table t(k INTEGER PRIMARY KEY, v BLOB) holding the packed
// contact, prepared statements, an exclusive lock, and every operation its own implicit
// transaction. "sqlite": no journal and no sync (neither kill- nor crash-safe); "sqlite-wal": a
// write-ahead log with synchronous=OFF (safe against a process kill); "sqlite-wal-full": the log
// with synchronous=FULL (durable at each commit).
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <namewell/store.h>
#include "contacts.h"
#include "engine.h"

namespace nw::bench {
namespace {

struct Sqlite {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* lookup = nullptr;
  sqlite3_stmt* scan = nullptr;
  sqlite3_stmt* replace = nullptr;
  sqlite3_stmt* remove = nullptr;
};

Sqlite sqlite;

// The pragmas that set the journal and the syncs of the engine being run.
const char* journal_pragma = "PRAGMA journal_mode=OFF";
const char* synchronous_pragma = "PRAGMA synchronous=OFF";

// A step reports a row or its completion with codes other than SQLITE_OK, so those two count as
// success as well.
void check(int rc, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  std::fprintf(stderr, "sqlite: %s: %s\n", what, sqlite3_errmsg(sqlite.db));
  std::exit(1);
}

void execute(const char* sql) {
  check(sqlite3_exec(sqlite.db, sql, nullptr, nullptr, nullptr), sql);
}

sqlite3_stmt* prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  // The length of -1 reads the text up to its terminating null; the flag tells SQLite that the
  // statement will be kept and reused many times.
  check(sqlite3_prepare_v3(sqlite.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr),
        sql);
  return statement;
}

// Runs a statement that returns no rows and makes it ready for the next use.
void run(sqlite3_stmt* statement) {
  check(sqlite3_step(statement), "step");
  // Without the reset, the next bind on this statement would be refused as misuse.
  sqlite3_reset(statement);
}

void bind_contact(sqlite3_stmt* statement, int index, const std::string& packed) {
  // SQLITE_STATIC makes SQLite use the caller's bytes without copying them, so the packed string
  // must stay alive and unchanged until the statement has run.
  check(sqlite3_bind_blob(statement, index, packed.data(), static_cast<int>(packed.size()),
                          SQLITE_STATIC),
        "bind");
}

Value column_contact(sqlite3_stmt* statement) {
  // SQLite owns these bytes and may release them at the next step or reset, so decoding must come
  // first. Result columns count from 0, while parameters count from 1.
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
  const auto length = static_cast<size_t>(sqlite3_column_bytes(statement, 0));
  Value contact;
  store::unpack_value(std::string_view(bytes, length), &contact);
  return contact;
}

void open_connection(const std::string& path) {
  check(sqlite3_open(path.c_str(), &sqlite.db), "open");
  // Set before the journal mode, so that a write-ahead log is first used under the exclusive lock
  // and needs no shared-memory index.
  execute("PRAGMA locking_mode=EXCLUSIVE");
  execute(journal_pragma);
  execute(synchronous_pragma);
}

void prepare_statements() {
  sqlite.insert = prepare("INSERT INTO t(k, v) VALUES(?, ?)");
  sqlite.lookup = prepare("SELECT v FROM t WHERE k = ?");
  sqlite.scan = prepare("SELECT v FROM t ORDER BY k");
  sqlite.replace = prepare("UPDATE t SET v = ? WHERE k = ?");
  sqlite.remove = prepare("DELETE FROM t WHERE k = ?");
}

void sqlite_create(const std::string& path) {
  open_connection(path);
  // The table must exist before the statements are prepared, as SQLite checks names while
  // compiling. An INTEGER PRIMARY KEY is the row id itself, so lookups and the ordered scan need
  // neither a second index nor a sort.
  execute("CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB)");
  prepare_statements();
}

void sqlite_insert(int64_t key, const Value& contact) {
  const std::string packed = store::pack_value(contact);
  sqlite3_bind_int64(sqlite.insert, 1, key);
  bind_contact(sqlite.insert, 2, packed);
  run(sqlite.insert);
}

Value sqlite_lookup(int64_t key) {
  sqlite3_bind_int64(sqlite.lookup, 1, key);
  Value contact;
  // A missing key gives no row, and the contact stays default-constructed.
  if (sqlite3_step(sqlite.lookup) == SQLITE_ROW) contact = column_contact(sqlite.lookup);
  sqlite3_reset(sqlite.lookup);
  return contact;
}

int64_t sqlite_read_all() {
  int64_t read = 0;
  while (sqlite3_step(sqlite.scan) == SQLITE_ROW) {
    if (column_contact(sqlite.scan).is_sequence()) ++read;
  }
  // Rewinds the scan, so that the next call starts again at the first key.
  sqlite3_reset(sqlite.scan);
  return read;
}

void sqlite_replace(int64_t key, int64_t, const Value& contact) {
  const std::string packed = store::pack_value(contact);
  // The UPDATE names the value before the key, so the parameters are in the reverse order of the
  // insert.
  bind_contact(sqlite.replace, 1, packed);
  sqlite3_bind_int64(sqlite.replace, 2, key);
  run(sqlite.replace);
}

void sqlite_remove(int64_t key) {
  sqlite3_bind_int64(sqlite.remove, 1, key);
  // Deleting a key that is not there still completes normally in SQLite, so it passes the check.
  run(sqlite.remove);
}

void sqlite_open(const std::string& path) {
  open_connection(path);
  prepare_statements();
}

void sqlite_close() {
  // The statements go first, because sqlite3_close refuses to close a connection that still has
  // unfinalized ones.
  for (sqlite3_stmt* statement :
       {sqlite.insert, sqlite.lookup, sqlite.scan, sqlite.replace, sqlite.remove}) {
    sqlite3_finalize(statement);
  }
  sqlite3_close(sqlite.db);
  sqlite = Sqlite{};
}

uint64_t sqlite_file_bytes(const std::string& path) {
  return std::filesystem::file_size(path);
}

// The journal mode WAL is stored in the database file, but the synchronous setting belongs to the
// connection, so it has to be applied at every opening.
void use_wal(const char* synchronous) {
  journal_pragma = "PRAGMA journal_mode=WAL";
  synchronous_pragma = synchronous;
}

void create_wal(const std::string& path) {
  use_wal("PRAGMA synchronous=OFF");
  sqlite_create(path);
}
void open_wal(const std::string& path) {
  use_wal("PRAGMA synchronous=OFF");
  sqlite_open(path);
}
void create_wal_full(const std::string& path) {
  use_wal("PRAGMA synchronous=FULL");
  sqlite_create(path);
}
void open_wal_full(const std::string& path) {
  use_wal("PRAGMA synchronous=FULL");
  sqlite_open(path);
}

}  // namespace

Engine sqlite_engine() {
  return Engine{"sqlite",       sqlite_create, sqlite_insert, sqlite_lookup, sqlite_read_all,
                sqlite_replace, sqlite_remove, sqlite_open,   sqlite_close,  sqlite_file_bytes};
}

Engine sqlite_wal_engine() {
  return Engine{"sqlite-wal",   create_wal,    sqlite_insert, sqlite_lookup, sqlite_read_all,
                sqlite_replace, sqlite_remove, open_wal,      sqlite_close,  sqlite_file_bytes};
}

Engine sqlite_wal_full_engine() {
  return Engine{"sqlite-wal-full", create_wal_full,  sqlite_insert, sqlite_lookup,
                sqlite_read_all,   sqlite_replace,   sqlite_remove, open_wal_full,
                sqlite_close,      sqlite_file_bytes};
}

}  // namespace nw::bench
