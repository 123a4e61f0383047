// The record store: one database file of named tables, each a set of (key, data) records kept in
// ascending key order under nw::compare. Keys and data are any Values.
//
// This is the whole interface for clients. Files made here follow the database file format to
// the byte, so any other implementation of the format can read them and the other way round.
//
// Rules a client must know:
// - One current database per process, and one selected table in it. db_new_file and
//   db_open_file make a database current; db_close ends it. Opening another file without
//   db_close leaves the earlier one open and locked until the process ends, but nothing reaches
//   it any more: call db_close first. Record operations name their table and select it first.
// - No thread safety: the store keeps its state in one process-wide instance with no locking.
//   Use it from one thread at a time (one thread, or one at a time under the client's own lock).
//   pack_value and unpack_value touch no store state and may run on any thread, on Values that
//   thread alone holds.
// - Expected outcomes are status codes; misuse and damaged files are recorded in the error list
//   (never printed) and the operation returns its failure value. The error list only grows; it
//   keeps every entry for the life of the process.
// - Sticky errors: once an error has been recorded while a database is current (one recorded
//   with none current marks nothing, and neither does 909: a write the system refused was
//   rolled back whole, so nothing read is in doubt), that database refuses to find tables by
//   name and to read or delete records, until db_close; the next database made current starts
//   clean. In detail:
//   - Any table but the selected one is refused: db_choose_table returns status_failed, and a
//     record operation records 903 and returns its failure value (db_find_key 0, db_table_size,
//     db_record_data and db_record_key -1, db_add_record status_failed; db_delete_record and
//     db_replace_data change nothing). The selection is kept.
//   - Records are not read nor deleted, in the selected table too: db_record_data and
//     db_record_key return -1, db_record_texts and db_record_texts_joined false, and
//     db_delete_record changes nothing, each recording nothing (a record number out of range
//     still records 905).
//   - db_new_table returns status_failed and writes nothing: it cannot tell whether the name is
//     in use. The selection is kept.
//   - db_rollback (and a db_commit that cannot write its batch) finds the selected table again by
//     its name, which is refused: no table is selected after it.
//   - Selecting the selected table again, by the name it was selected under, checks nothing (it
//     costs one comparison), and so does a record operation's resolution of it: db_choose_table
//     returns status_ok, and db_find_key, db_table_size, db_add_record and db_replace_data work
//     on it as always, their changes reaching the file.
//   - Everything else works as always: db_check_integrity, db_integrity_report, db_salvage_file,
//     db_sync, db_begin, db_commit, pack_value, unpack_value, selected_table_name, error_list,
//     db_file_name, db_close, db_new_file and db_open_file.
// - Every operation that writes is all-or-nothing against a process kill at any instant: after
//   the next db_open_file the file holds it wholly or not at all, holds every operation that had
//   returned, and is sound. The store keeps a journal beside the file for this (db_journal_name,
//   bound to the file's content: applied beside the file or a copy of it made with the journal,
//   never beside another file, however it was put there, nor when torn); db_open_file applies a
//   journal left by a killed process before anything reads the file. A journal is read only
//   when it is a regular file of the database file's owner, never through a link, and is made
//   afresh (mode 0600) after removing whatever has its name. A clean db_close, and the normal
//   end of the process or its end by a termination request (both close every database as
//   db_close does), leave only the database file (or, while a reader copies the file, a
//   journal that holds nothing to apply, which the next writer removes). An operation that cannot
//   complete changes neither the file nor the store's state.
// - db_sync() makes every operation that had returned durable against a power cut, and from
//   then until db_close the database stays in durable mode: a power cut at any moment leaves a
//   file that recovers to a sound state holding every operation before the last db_sync and
//   each later one wholly or not at all. In durable mode the file itself lags behind the
//   journal until the next db_sync (or checkpoint); the store's reads always see every change.
// - db_begin() ... db_commit() make the operations between one atomic unit (db_rollback()
//   undoes them all). Inside a batch the operations see each other's changes; a refused one is
//   undone alone. db_close rolls back an open batch, and so do the normal end of the process and
//   its end by a termination request (SIGINT, SIGTERM, SIGHUP; the store catches them, but for
//   those the process was started to ignore); a process killed inside one leaves the journal,
//   so the next opening rolls it back.
// - A database file never grows beyond 4294967295 bytes: an operation that would need more
//   returns status_full (db_add_record, db_new_table) or records error 907 (db_replace_data,
//   db_delete_record).
// - Damaged files never crash the store and never make it read or write outside the file. What
//   each operation does on one: db_open_file opens it (only the first byte is checked; gate it
//   with db_check_integrity); a table whose index cannot be read is not found (status_failed);
//   db_find_key returns 0 and db_record_data -1 when a key or datum cannot be decoded (error 906);
//   db_add_record and db_new_table return status_damaged, and db_replace_data and
//   db_delete_record record error 908, when the structures they must change are damaged. A
//   refused change is rolled back whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <namewell/value.h>

namespace nw::store {

// Status codes.
enum Status : int {
  status_ok = 0,
  status_failed = -1,
  status_exists = -2,
  status_lock_refused = -3,
  status_full = -5,     // the file would exceed 4294967295 bytes
  status_damaged = -6,  // refused: a structure to change is damaged
  // db_open_file for writing: something other than a regular file of the database file's owner
  // has the journal's name (a link, a folder, another user's file): it is never read, the file
  // is not opened, and nothing is written. Remove it to go on.
  status_journal_refused = -7,
  // db_open_file: the journal beside the file is of a version of the journal's format that this
  // build does not read (the current one and the one before it are read): it may hold an
  // unfinished change of the file, which cannot be told, so the file is not opened and nothing
  // is written. Complete the change with the build that wrote it, or remove the journal to keep
  // the file as it is.
  status_journal_unreadable = -10,
  // db_open_file with lock_read_only: for 2 s every copy of the file met a change that had begun
  // after the copy's first look at the journal (a writer that changes the file without pause):
  // nothing was opened. Try again later.
  status_changing = -9,
};

// Lock modes of db_new_file and db_open_file: one writer at a time, any number of readers beside
// it. No opening and no operation ever waits for another process, whatever it does or holds (a
// writer stopped inside a change, a reader stopped inside its copy, another program's lock on
// the file), except for these bounds: a reader tries for at most 2 s (status_changing), and a
// writer that ends its session (db_close, or the process's end) or completes a killed writer's
// journal waits at most 200 ms for readers' copies to end (past that it leaves its journal,
// holding nothing to apply, for the next writer to remove).
// - lock_exclusive: the writer. No other process (nor another opening in this one) may open the
//   file with lock_exclusive while it is open, nor while another program holds a lock on the
//   file's bytes: status_lock_refused at once, without waiting. Readers are never kept out.
// - lock_none: no lock; a journal is applied only when the writer's lock can be had for the
//   length of the recovery (otherwise its owner is still at work). lock_shared is taken as
//   lock_exclusive.
// - lock_read_only (db_open_file only): a reader. It keeps no writer out and sees one state the
//   file really had: every operation (and batch) wholly or not at all, as of one instant during
//   db_open_file. The file is copied whole into memory then (one read of the file; its cost
//   and memory are the file's size), so nothing a writer does later shows in it. The committed
//   state comes from the file and its journal: a journal that recovery would apply (a writer
//   stopped, slow or killed inside a change; in durable mode the commits since the last
//   write-back) is applied to the copy, never to the file, and db_unfinished_change() tells
//   when no writer held the file then (a writer was killed inside a change: the next opening
//   with another mode completes it). A journal that is not a regular file of the database
//   file's owner is never read and does not stop a reader: no writer can change the file
//   beside it. Nothing is ever written to the file or beside it: every operation that would
//   write is refused as one that cannot write the file (status_failed, or error 909), and
//   db_sync returns status_failed.
enum LockMode : int {
  lock_none = 0,
  lock_shared = 1,
  lock_exclusive = 2,
  lock_read_only = 3,
};

// Error codes of the error list (904 is not used), with their messages.
enum ErrorCode : int {
  error_missing_terminator = 900,   // "string is missing 0 terminator"
  error_no_current_database = 901,  // "no current database defined"
  error_seek_failed = 902,          // "seek to position failed"
  // "invalid table name given": the named table is not the selected one and cannot be selected.
  error_bad_table = 903,
  error_bad_record_number = 905,  // "bad record number"
  error_damaged_value = 906,      // "damaged packed value"
  error_file_too_large = 907,     // "database file would exceed 4 GiB"
  error_damaged_file = 908,       // "database file is damaged"
  error_write_failed = 909,       // "database file could not be written"
};

// One recorded error: its code, message, the routine that found it and that routine's details.
struct ErrorEntry {
  ErrorCode code;
  Value message;
  Value routine;
  Value details;
};

// Creates a database file ("name" gets ".edb" when it holds no dot) with room for table_slots
// tables and free_slots free-list entries, and makes it current. status_ok, status_exists (the
// file exists; it is not touched), status_failed (also for lock_read_only) or
// status_lock_refused. The new file may be read and written by its owner only (mode 0600).
// The file that db_new_file and db_open_file use for name: a name without any dot (also in a
// folder name) gets ".edb"; any other name is used as it is.
std::string db_file_name(const std::string& name);
// The journal's name for the database file at name: "FILE-journal" beside the file itself, also
// when name is a symbolic link to it (the link is resolved whole), so that a change made through
// the link is found and completed by an opening through the file's own name, and the other way
// round.
std::string db_journal_name(const std::string& name);
// A journal in the same folder left under another name by the database file at name (renamed
// after a process was killed inside a change: NAME-journal where nothing is called NAME any
// more) that recovery would apply to this file: its name, or empty. It reads only regular files
// of the file's owner and writes nothing; costs a listing of the folder. A client gives it the
// file's journal name (db_journal_name) so that the next opening completes the change.
std::string db_journal_left_by_another_name(const std::string& name);
Status db_new_file(const std::string& path, LockMode lock_mode, int table_slots, int free_slots);
// Opens an existing database file and makes it current. status_ok, status_failed (cannot be
// opened, or not a database file, or a journal beside it cannot be read or applied: then
// db_failure_reason tells why), status_lock_refused, status_journal_refused (not with
// lock_read_only), status_journal_unreadable, or with lock_read_only status_changing.
// lock_shared is taken as lock_exclusive.
Status db_open_file(const std::string& path, LockMode lock_mode);
// True when the current database was opened with lock_read_only beside a journal of a writer
// killed inside a change (see lock_read_only): it reads the state that completing it gives.
bool db_unfinished_change();
// Ends the current database: rolls back an open batch, brings every completed operation into
// the file (in durable mode onto stable storage too), removes the journal, closes the file, which
// releases its lock, and forgets everything the store held for it (selection, record positions,
// mirrors, the sticky-error mark), so that another file can be created or opened. The error
// list keeps its entries. Without a current database it does nothing.
void db_close();

// Makes every operation on the current database that had returned durable (and enters durable
// mode, see above). Costs one sync of the journal (the first call on a database a few more).
// status_ok, or status_failed (no current database, a batch is open, or a sync failed).
Status db_sync();
// Starts a batch on the current database. status_ok, or status_failed (no current database, or
// a batch is open already).
Status db_begin();
// Ends the batch keeping its operations, as one atomic unit; costs no sync (db_sync after it
// costs one). status_ok, or status_failed (no batch is open, or the file could not be written:
// the batch is then rolled back).
Status db_commit();
// Ends the batch undoing its operations. status_ok, or status_failed (no batch is open).
Status db_rollback();
// True while the current database has a batch open. Allocates nothing and makes no system call,
// so a termination cleanup may ask it (a request that came during db_commit ends the process
// once the batch is kept).
bool db_batch_open();

// Creates a table in the current database and selects it (after an error, see Sticky errors).
// status_ok, status_exists, status_failed (no current database, or the file could not be
// written), status_full or status_damaged.
Status db_new_table(const Value& name, int64_t record_slots);
// Selects a table by name. status_ok or status_failed (no such table, or after an error any but
// the selected one; the selection is kept).
Status db_choose_table(const Value& name);

// The record number of key (1-based, key order), or -p when the key is absent and a new record
// with it would become record p, or 0 when the table cannot be resolved.
int64_t db_find_key(const Value& key, const Value& table_name);
// The number of records, or -1 when the table cannot be resolved.
int64_t db_table_size(const Value& table_name);
// The data of a record by record number (a float is truncated), or -1 on failure.
Value db_record_data(const Value& record_number, const Value& table_name);
// The key of a record by record number, or -1 on failure (recorded as for db_record_data). A
// client walks a table's keys and data together in one pass this way.
Value db_record_key(const Value& record_number, const Value& table_name);

// The texts of a record read straight from its packed bytes, for scans that look at a few texts
// of many records without unpacking them. When table_name is the selected table's name, the
// record exists and its data is a sequence of exactly `count` elements whose first texts.size()
// (or all `count`, when fewer) are texts each of at most 255 bytes below 240 (the packed form
// every such text takes), those texts are copied into texts and the result is true; the later
// elements are not read, so a scan that compares two names reads only those. Otherwise the
// result is false and nothing is recorded or changed: db_record_data then tells the data, or
// records why it cannot.
bool db_record_texts(const Value& record_number, const Value& table_name, size_t count,
                     std::span<std::string> texts);
// All `count` texts, each followed by `separator`, appended to *joined (for a scan that searches
// every text of a record at once) when db_record_texts would be true for all of them; false,
// with *joined and everything else unchanged, otherwise.
bool db_record_texts_joined(const Value& record_number, const Value& table_name, size_t count,
                            char separator, std::string* joined);
// Adds a record. status_ok, status_exists (the key is present; nothing changes), status_failed
// (the table cannot be resolved, or the file could not be written), status_damaged (a key on
// the search path or the index to change is damaged) or status_full.
Status db_add_record(const Value& key, const Value& data, const Value& table_name);
// Deletes a record by record number (a float is truncated). Failures are recorded: 903, 905,
// 907, 908 or 909 (the file could not be written: its details are the call's details followed by
// the system's reason, as db_failure_reason gives it); the file is then unchanged.
void db_delete_record(const Value& record_number, const Value& table_name);
// Gives a record new data, keeping its key (a float record number is truncated). Failures are
// recorded like those of db_delete_record.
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

// What could still be read from a database file, however damaged: every record whose
// RecordEntry and data decode, with the name of its table where the TableDirectory still leads
// to it (the empty sequence where the record was found by scanning the file), each once and in
// the order found. from_index tells the two apart: the empty text is a table name like any
// other, so a record of a table of that name has the same table as one the scan found.
struct SalvagedRecord {
  Value table;
  Value key;
  Value data;
  bool from_index = false;  // reached through its table's index, so table is its table's name
};
struct SalvageResult {
  Status status;  // status_ok, status_failed (cannot be opened or read) or status_lock_refused
  std::vector<SalvagedRecord> records;
  // Records that the file shows but that could not be read: RecordEntries reached whose key or
  // data does not decode, and the records a table counts beyond those found.
  uint64_t unreadable;
};
// Reads what can be read from the database file at path without writing to it: the file is
// read whole under a shared lock, apart from the current database and the error list, which
// stay as they were. Records come through each table's index as far as it holds; when any
// index is damaged, the rest of the file is scanned for well-formed RecordEntries outside the
// free blocks the FreeList still names, and a record found so is kept when its blocks overlap
// none already kept (a table's index gives each key once; the scan, which cannot tell the
// table, may give a key that a record of the index or of the scan also has). Any bytes are safe:
// the work and the memory are bounded by a small multiple of the file's size. A deleted record
// whose bytes remain in a free block may come back when both the index and the FreeList are
// damaged.
SalvageResult db_salvage_file(const std::string& path);

// The name under which the selected table was selected; empty while none is.
const Value& selected_table_name();
// Every error recorded since the program started, oldest first.
const std::vector<ErrorEntry>& error_list();
// The system's reason in its own words (e.g. "No space left on device") for the last call into
// the operating system that failed while the current database or its journal was written or
// synced: why an operation refused with status_failed or error 909 could not be written, or why
// db_sync or db_commit failed. With no database current, the reason of the call that failed
// during the last db_open_file or db_new_file (a journal that could not be applied on a full
// disk, a folder that does not exist, say). Empty
// when none failed. Ask right after the failure: a later one replaces it.
std::string db_failure_reason();

// The packed form of a Value: the tagged, self-delimiting bytes the store keeps for every key and
// datum, for clients that hold stored values elsewhere.
std::string pack_value(const Value& value);
// Decodes bytes that hold exactly one packed value into *out. False, *out unchanged, when they
// hold no packed value, end early or go on after it. Records nothing, touches no database.
bool unpack_value(std::string_view bytes, Value* out);

}  // namespace nw::store
