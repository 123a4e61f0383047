// The address book over the record store: the table that holds the contacts, the record layout of
// a contact, opening or creating the book's database file, and the scans by name.
//
// A contact record is a sequence of exactly eight texts (first name, last name, street, city,
// state, zip code, phone, e-mail) in the table "Contact Information", under a running integer
// key. Two contacts are the same when their first and last names are equal byte for byte.
//
// Guarantees:
// - Scans visit the records in key order and skip, without touching its elements, any record
//   whose data is not a contact or could not be read.
// - Every record operation names the selected table (a copy of its name, since the store may
//   change its own while a call runs), as the address book has always done.
// - open_book() never writes to a damaged file and never creates what it was not asked to. It
//   opens only a regular file (a FIFO or a device at the name is refused before any open, so it
//   never blocks), and a book it cannot open has the true cause in its state.
// - A change a person asks for is reported kept only once it is on stable storage; a refused
//   one leaves the file as it was, and the book stays usable (see keep_change()).
// - The book's own state lives in the Book that open_book() gives, never in this library: the
//   calls that need it take the Book.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <namewell/value.h>

#include "contact/contact.h"

namespace nw::contacts {

// The database name in the home folder; the store adds ".edb" to a name without a dot.
inline constexpr const char* default_database_name = "contacts";
inline constexpr const char* table_name = "Contact Information";
// The capacities a new book's file and table start with.
inline constexpr int new_file_table_slots = 5;
inline constexpr int new_file_free_slots = 5;
inline constexpr int new_table_record_slots = 50;
// How long a reader tries to read beside a writer that changes the book without pause (the
// store's bound for lock_read_only) before the book is `changing`.
inline constexpr int reading_bound_seconds = 2;

enum class BookState {
  opened,       // an existing sound file; its contacts table is selected
  created,      // no file was there: a new one with an empty contacts table
  damaged,      // the file failed the integrity check; it was left exactly as it was
  missing,      // no file, and creating one was not asked for
  not_created,  // no file was there, and none could be created
  in_use,       // the file exists but another program holds its lock
  read_only,    // this user may not write the file (its mode, or a read-only file system)
  // Changes were asked for, but the file's folder lets no journal be made beside it.
  folder_read_only,
  not_regular,    // a folder, a FIFO, a device or a socket has the name
  dangling_link,  // the name is a symbolic link to nothing
  unreachable,    // the name cannot be looked up (the Book's reason says why)
  not_database,   // a regular file that is no database file
  // The journal beside the file holds a change that could not be completed (the Book's reason,
  // when known, says why).
  needs_recovery,
  // Opened only to be read: the journal beside the file holds an unfinished change, which the
  // next opening for changes completes; the file was left exactly as it was (told by check).
  journal_pending,
  // Opened only to be read: a writer kept changing the file for the whole of a reader's bound.
  changing,
  // Something other than a regular file of the book's owner has the journal's name (a link, a
  // folder, another user's file): it is never read, and the book is not opened.
  journal_refused,
  // The journal beside the file is of a version of namewell's journal that this one does not
  // read: it may hold an unfinished change, so the book is not opened (the Book's reason names
  // the journal).
  journal_unreadable,
  // Another user owns the file or its folder, or may write or replace it (the reason says
  // which): not opened, unless the book is trusted (trust_book).
  not_ours,
};

// A book as opening left it, and the state kept while it is open.
struct Book {
  BookState state = BookState::not_created;
  // The file as the caller named it (the store adds ".edb" to a name without a dot).
  std::string path;
  // The system's reason when the state is unreachable, needs_recovery or not_created; why it is
  // not_ours ("another user owns it", ...).
  std::string reason;
  // The key that the next added contact gets: one past the record count at opening (the add
  // dialogue moves it past each key it uses).
  int64_t next_key = 1;
  // False when an opened file has no contacts table and none was made (it reads as empty).
  bool has_table = false;
  // The length of the store's error list when the book was opened, and when its open batch
  // began: commit_changes(), reads_were_sound() and finish_changes() tell new errors by them.
  size_t errors_at_opening = 0;
  size_t errors_at_batch_start = 0;
  // Room for the two names contact_named() reads from a record, kept from call to call so that a
  // scan by name allocates nothing per record.
  std::array<std::string, 2> names;
};

struct OpenRequest {
  bool create_file = true;   // create the file when it does not exist
  bool create_table = true;  // give an opened file that lacks it an empty contacts table
  bool changes = true;       // the caller will change the book: its folder must take a journal
};

// Opens the book at path (as the store names it) even when another user owns it or may change it:
// the user vouches for it by name (--trust-book). Books of other names keep being refused.
void trust_book(const std::string& path);

// The user's home folder: "HOMEPATH" on a Windows system (exactly "Windows_NT" in "OS"), "HOME"
// everywhere else; nothing when the variable is not set.
std::optional<std::string> home_folder();

// Opens the book's file under the exclusive lock (or creates it), and selects its table.
Book open_book(const std::string& path, OpenRequest request);
// Makes the database file at path current, and nothing more (no integrity check, no table): opened,
// or the true cause that it could not be. What the name stands for is looked at first, without
// opening it, so that a FIFO or a device is refused at once and a missing, read-only or foreign
// file is named as such. With changes the file is opened for reading and writing under the
// exclusive lock, and a journal left by a process that ended is applied first: a file this user may
// not write is read_only, and one whose folder lets no journal be made beside it folder_read_only.
// Without changes it is opened for reading only, waiting for no writer, and nothing is written to
// it or beside it: it reads the committed state (unfinished_change() then tells whether a killed
// writer's change lies beside it). *reason holds the system's reason for unreachable and
// needs_recovery. Creates nothing: a missing file is missing.
BookState open_database_file(const std::string& path, bool changes, std::string* reason);
// True when the book opened for reading only lies beside a killed writer's unfinished change,
// which the next opening for changes completes (store::db_unfinished_change).
bool unfinished_change();
// Opens a book beside an unfinished change for changes, which completes the change in its
// journal: opened, needs_recovery when this user may not write the file or beside it, or the
// cause it meets.
BookState complete_pending_change(const std::string& path, std::string* reason);

// The eight texts of a contact as a record, and back; nothing for data that is not a contact.
Value record_of(const Contact& contact);
std::optional<Contact> contact_of(const Value& record);
bool is_contact_record(const Value& data);

// The number of contacts' records in the selected table (0 when there is none).
int64_t record_count();
// The data of record number i (1-based).
Value record_data(int64_t record_number);
// Reads record i into *contact when it is a contact, reusing the strings' room; false otherwise
// (*contact then unspecified). Scans over every contact use it: it reads the packed bytes without
// unpacking the record where it can.
bool read_contact(int64_t record_number, Contact* contact);
// Appends the eight fields of record i, each followed by `separator`, to *joined when the record
// is a contact in its plain packed form (every contact the book writes); false otherwise, and
// then read_contact reads it. A search reads each contact this way in one copy.
bool read_joined_fields(int64_t record_number, char separator, std::string* joined);
// The data of record i when it is a contact of the given names. Other records are told apart by
// their names' packed bytes, without unpacking them.
std::optional<Value> contact_named(Book& book, int64_t record_number, const Value& first,
                                   const Value& last);
// Every contact in key order; records that are not contacts are left out. Linear in the table.
std::vector<Contact> read_contacts();
// True when some record is a contact of the given names: the dialogue's test, made once the
// names alone are typed.
bool contact_exists(Book& book, const Value& first, const Value& last);
// True when some record is the same person as the contact, by the one rule of a person
// (contact::same_person_key): the same names, or, for a contact without names, the same fields.
// Linear in the table.
bool holds_same_person(const Contact& contact);

struct StoredContact {
  bool stored;  // false when the store refused it (the file is full or damaged)
  int64_t key;  // the key tried last: the contact's key when stored
};
// Stores the contact under key, or under the next free key after it when the key is taken.
StoredContact store_contact(const Value& contact, int64_t key);
// Deletes a contact's record and its details. When the book has been synced, its sync entry is
// marked as deleted (see sync_state.h), so the next sync deletes its card. They go together or
// not at all; true when all were done.
bool delete_record(int64_t record_number);
// Deletes the record and its details and nothing else: for the sync, which writes the sync
// state itself. A refusal is in the store's error list.
void delete_record_alone(int64_t record_number);
// The integer key of record i; nothing when its key is not an integer or cannot be read.
std::optional<int64_t> record_key(int64_t record_number);
// The record number of the key, or 0 when no record has it.
int64_t record_number_of_key(int64_t key);
// True when the record now holds the contact.
bool replace_record(int64_t record_number, const Value& contact);
// True when every change since the book was opened succeeded (the store recorded no error) and
// is on stable storage (db_sync: a power cut from then on loses none of it). The first call
// after opening costs a few syncs, later ones one when something changed and none otherwise.
bool commit_changes(const Book& book);
// True when the store recorded no error since the book was opened but refused writes (909,
// each undone whole): everything read from it was read from sound structures.
bool reads_were_sound(const Book& book);
// The system's reason (e.g. "No space left on device") for the newest write or sync of the
// book's file that failed (the store's db_failure_reason). Empty when none failed.
std::string last_failure_reason();

// What became of one change a person asked for (an add, a deletion, an edit).
struct ChangeOutcome {
  bool kept = true;    // the change is in the book and on stable storage
  std::string reason;  // when not kept: last_failure_reason(), possibly empty
};
// Ends a change whose own call gave `done` (store_contact, delete_record, replace_record): kept
// when it was done and is then brought to stable storage (db_sync). A write the system refused
// was undone whole and the store reads on after it. After any other error the store refuses
// every later read of the file until it is opened again, so the file is then opened again at
// once (its lock let go for that moment) and the book reads on; book.state tells when that
// opening failed (the file damaged, say): the book is then closed.
ChangeOutcome keep_change(Book& book, bool done);

// A batch: the changes from begin_changes() to finish_changes() are kept as one atomic unit,
// against a refusal, a kill and (after the commit_changes() that follows) a power cut.
// begin_changes() is false when no book is open or a batch is open already.
bool begin_changes(Book& book);
// Keeps the batch when every change in it succeeded; otherwise, or when it cannot be written,
// undoes all of it and gives false.
bool finish_changes(const Book& book);
void discard_changes();

}  // namespace nw::contacts
