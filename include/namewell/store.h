// The record store: one database file of named tables, each a set of (key, data) records kept in
// ascending key order under nw::compare. Keys and data are any Values.
//
// This is the whole interface for clients. One database is current at a time and one of its
// tables is selected; record operations name their table and select it first. Files made here
// follow the database file format to the byte, so any other implementation of the format can read
// them and the other way round.
//
// Guarantees:
// - Expected outcomes are status codes; misuse and damaged files are recorded in the error list
//   (never printed) and the operation returns its failure value. The error list only grows.
// - Every byte an operation writes has reached the operating system when the operation returns:
//   a process that is killed between two operations loses nothing and leaves a sound file.
// - A database file never grows beyond 4294967295 bytes. An operation that would need more changes
//   neither the file nor the store's state: db_add_record and db_new_table return status_full;
//   db_replace_data and db_delete_record record error 907 ("database file would exceed 4 GiB").
// - Damaged files never crash the store and never make it read outside the file; a packed value
//   that cannot be decoded records error 906 ("damaged packed value") and the read fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <namewell/value.h>

namespace nw::store {

// Status codes.
inline constexpr int status_ok = 0;
inline constexpr int status_failed = -1;
inline constexpr int status_exists = -2;
inline constexpr int status_lock_refused = -3;
inline constexpr int status_full = -5;
inline constexpr int status_read_error = -404;

// Lock modes of db_new_file and db_open_file.
inline constexpr int lock_none = 0;
inline constexpr int lock_shared = 1;
inline constexpr int lock_exclusive = 2;

// One recorded error: its code, message, the routine that found it and that routine's details.
struct ErrorEntry {
  int code;
  Value message;
  Value routine;
  Value details;
};

// Creates a database file ("name" gets ".edb" when it holds no dot) with room for table_slots
// tables and free_slots free-list entries, and makes it current. status_ok, status_exists (the
// file exists; it is not touched), status_failed or status_lock_refused.
// The file that db_new_file and db_open_file use for name: a name without any dot (also in a
// folder name) gets ".edb"; any other name is used as it is.
std::string db_file_name(const std::string& name);
int db_new_file(const std::string& path, int lock_mode, int table_slots, int free_slots);
// Opens an existing database file and makes it current. status_ok, status_failed (cannot be
// opened, or not a database file) or status_lock_refused.
int db_open_file(const std::string& path, int lock_mode);

// Creates a table in the current database and selects it. status_ok, status_exists or status_full.
int db_new_table(const Value& name, int64_t record_slots);
// Selects a table by name. status_ok or status_failed (no such table; the selection is kept).
int db_choose_table(const Value& name);

// The record number of key (1-based, key order), or -p when the key is absent and a new record
// with it would become record p, or 0 when the table cannot be resolved.
int64_t db_find_key(const Value& key, const Value& table_name);
// The number of records, or -1 when the table cannot be resolved.
int64_t db_table_size(const Value& table_name);
// The data of a record by record number (a float is truncated), or -1 on failure.
Value db_record_data(const Value& record_number, const Value& table_name);
// Adds a record. status_ok, status_exists (the key is present; nothing changes), status_failed
// (the table cannot be resolved or the file is damaged) or status_full.
int db_add_record(const Value& key, const Value& data, const Value& table_name);
// Deletes a record by record number (a float is truncated).
void db_delete_record(const Value& record_number, const Value& table_name);
// Gives a record new data, keeping its key (a float record number is truncated).
void db_replace_data(const Value& record_number, const Value& data, const Value& table_name);

// True when the current database is sound: the header's pointers, every block inside the file
// and the blocks in use and the free blocks covering every byte after the header exactly once;
// the TableDirectory, the TableHeaders and their 0-terminated names; each table's IndexDirectory
// and IndexBlocks with a spare entry and a spare slot, their counts adding up to the record
// count; keys unpacking inside their RecordEntries in strictly ascending order and data
// unpacking inside their blocks; the FreeList's entries within its capacity, ascending and
// neither touching nor overlapping. False when no database is current.
// It only reads: the file, the selection and the error list stay as they were, so it can gate
// the use of a file right after db_open_file. Its cost is one pass over the file.
bool db_check_integrity();

// What the integrity check found: when sound, how many tables and records the file holds; when
// not, the first problem found and the file offset where it lies (a word that points wrong, or
// the first byte of a block that is wrong). It only reads, like db_check_integrity().
struct IntegrityReport {
  bool sound;
  uint64_t tables;
  uint64_t records;
  std::string problem;
  uint64_t offset;
};
IntegrityReport db_integrity_report();

// The name under which the selected table was selected; empty while none is.
const Value& selected_table_name();
// Every error recorded since the program started, oldest first.
const std::vector<ErrorEntry>& error_list();

}  // namespace nw::store
