// The operations every engine offers to the workloads, as a table of free functions. Each engine
// keeps its open database in its own source file; one engine is open at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <namewell/value.h>

namespace nw::bench {

struct Engine {
  const char* name;
  // Creates a fresh database at path (no such file exists yet) and leaves it open.
  void (*create)(const std::string& path);
  void (*insert)(int64_t key, const Value& contact);
  // Finds the key and returns its record's data.
  Value (*lookup)(int64_t key);
  // Reads every record's data in key order; returns how many were read.
  int64_t (*read_all)();
  // Gives record `record_number`, whose key is `key`, new data.
  void (*replace)(int64_t key, int64_t record_number, const Value& contact);
  void (*remove)(int64_t key);
  // Opens the database created last at path again and makes it ready for record operations.
  void (*open)(const std::string& path);
  void (*close)();
  // The bytes the database occupies on disk (main file only).
  uint64_t (*file_bytes)(const std::string& path);
};

Engine store_engine();
Engine store_sync_engine();
#ifdef NAMEWELL_BENCH_SQLITE
Engine sqlite_engine();
Engine sqlite_wal_engine();
Engine sqlite_wal_full_engine();
#endif
#ifdef NAMEWELL_BENCH_LMDB
Engine lmdb_engine();
Engine lmdb_sync_engine();
#endif

// The bytes the store's file layer copies into files (the database's map and appends, the
// journal) while counting is on: what the store's own engines' changes write, counted by the
// platform's file observer, which is set only while counting so that other workloads never pay
// for it.
void count_store_copies(bool on);
uint64_t store_copied_bytes();

// The store's batch (db_begin, db_commit): the rows that replace or delete every record in one
// batch, as an import or a sync's side of the book does, run on the store's engines only.
void store_batch_begin();
void store_batch_commit();

// Every engine built into this program, the store's first.
std::vector<Engine> available_engines();

}  // namespace nw::bench
