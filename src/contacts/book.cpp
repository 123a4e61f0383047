// The contact book over the store: opening a book's file with the true cause of a refusal,
// creating it with its table, the record layout of a contact, the scans by name, and changes
// kept only once they are on stable storage (book.h says what each guarantees).
#include "contacts/book.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <namewell/store.h>

#include "contact/card.h"
#include "contacts/details.h"
#include "contacts/sync_state.h"
#include "platform/environment.h"
#include "platform/path_kind.h"

namespace nw::contacts {

namespace {

Value contacts_table() {
  return store::selected_table_name();
}

bool create_table_in_current_database() {
  if (store::db_new_table(Value(table_name), new_table_record_slots) != store::status_ok) {
    return false;
  }
  return store::db_choose_table(Value(table_name)) == store::status_ok;
}

void use_opened_file(OpenRequest request, Book* book) {
  book->state = BookState::opened;
  if (!store::db_check_integrity()) {
    book->state = BookState::damaged;
    return;
  }
  if (store::db_choose_table(Value(table_name)) == store::status_ok) {
    book->has_table = true;
    book->next_key = store::db_table_size(contacts_table()) + 1;
  } else if (!reads_were_sound(*book)) {
    // Not a missing table: its header or index could not be read.
    book->state = BookState::damaged;
  } else if (request.create_table) {
    book->has_table = create_table_in_current_database();
  }
}

void create_file(const std::string& path, Book* book) {
  const int status =
      store::db_new_file(path, store::lock_exclusive, new_file_table_slots, new_file_free_slots);
  if (status != store::status_ok) {
    book->state = BookState::not_created;
    book->reason = store::db_failure_reason();
    return;
  }
  book->state = BookState::created;
  book->has_table = create_table_in_current_database();
}

std::string& trusted_book() {
  static std::string path;
  return path;
}

// Why a file is not this user's alone, in words; empty when it is.
std::string not_ours_because(platform::Ownership ownership) {
  switch (ownership) {
    case platform::Ownership::ours:
      break;
    case platform::Ownership::owned_by_another:
      return "another user owns it";
    case platform::Ownership::others_may_write:
      return "other users may write it";
    case platform::Ownership::folder_of_another:
      return "another user owns its folder";
    case platform::Ownership::others_may_replace:
      return "other users may replace it in its folder";
  }
  return "";
}

// The cause found from the name alone, or opened when the store may try to open it. A book to
// be changed is opened for reading and writing, so a file this user may not write is refused
// here; one only to be read needs no more than reading.
BookState state_before_opening(const std::string& name, bool changes, std::string* reason) {
  const platform::PathKind kind = platform::path_kind(name);
  switch (kind.type) {
    case platform::PathType::missing:
      return BookState::missing;
    case platform::PathType::folder:
    case platform::PathType::special:
      return BookState::not_regular;
    case platform::PathType::dangling_link:
      return BookState::dangling_link;
    case platform::PathType::unreachable:
      *reason = kind.reason;
      return BookState::unreachable;
    case platform::PathType::regular:
      break;
  }
  // A book another user could read along or change is refused, as ssh refuses such a key.
  if (kind.ownership != platform::Ownership::ours && name != trusted_book()) {
    *reason = not_ours_because(kind.ownership);
    return BookState::not_ours;
  }
  if (changes && !kind.writable) return BookState::read_only;
  if (changes && !kind.folder_writable) return BookState::folder_read_only;
  return BookState::opened;
}

// Why the store did not open a regular file it may write: the journal beside it could not be
// applied (*reason: the system's reason, when one call failed), or the file is no database (its
// first byte, or its size, says so).
BookState cause_of_failed_open(const std::string& name, std::string* reason) {
  const std::string journal = store::db_journal_name(name);
  if (platform::path_kind(journal).type == platform::PathType::missing) {
    return BookState::not_database;
  }
  *reason = store::db_failure_reason();
  return BookState::needs_recovery;
}

}  // namespace

void trust_book(const std::string& path) {
  trusted_book() = store::db_file_name(path);
}

std::optional<std::string> home_folder() {
  const std::optional<std::string> system = platform::environment_variable("OS");
  const bool windows = system && *system == "Windows_NT";
  return platform::environment_variable(windows ? "HOMEPATH" : "HOME");
}

BookState open_database_file(const std::string& path, bool changes, std::string* reason) {
  const std::string name = store::db_file_name(path);
  const BookState before = state_before_opening(name, changes, reason);
  if (before != BookState::opened) return before;
  const int status =
      store::db_open_file(path, changes ? store::lock_exclusive : store::lock_read_only);
  switch (status) {
    case store::status_ok:
      return BookState::opened;
    case store::status_lock_refused:
      return BookState::in_use;
    case store::status_changing:
      return BookState::changing;
    case store::status_journal_refused:
      return BookState::journal_refused;
    case store::status_journal_unreadable:
      *reason = store::db_journal_name(path);
      return BookState::journal_unreadable;
    default:
      return cause_of_failed_open(name, reason);
  }
}

bool unfinished_change() {
  return store::db_unfinished_change();
}

BookState complete_pending_change(const std::string& path, std::string* reason) {
  const BookState state = open_database_file(path, true, reason);
  const bool unwritable = state == BookState::read_only || state == BookState::folder_read_only;
  return unwritable ? BookState::needs_recovery : state;
}

Book open_book(const std::string& path, OpenRequest request) {
  Book book;
  book.path = path;
  book.errors_at_opening = store::error_list().size();
  book.state = open_database_file(path, request.changes, &book.reason);
  // A book only to be read that holds a killed writer's unfinished change is completed first
  // where this user may, as the next opening for changes would do, and then read as a reader
  // again, so no writer is kept out while it is read. Where it cannot be completed (a full disk,
  // a folder this user may not write, a writer that took the book first) the reader reads the
  // state completing it gives all the same: it needs nothing written.
  if (book.state == BookState::opened && !request.changes && unfinished_change()) {
    store::db_close();
    std::string ignored;
    if (complete_pending_change(path, &ignored) == BookState::opened) store::db_close();
    book.state = open_database_file(path, request.changes, &book.reason);
  }
  if (book.state == BookState::opened) {
    use_opened_file(request, &book);
  } else if (book.state == BookState::missing && request.create_file) {
    create_file(path, &book);
  }
  return book;
}

Value record_of(const Contact& contact) {
  std::vector<Value> fields;
  fields.reserve(field_count);
  for (const std::string& field : contact.fields) fields.emplace_back(field);
  return Value::sequence_of(std::move(fields));
}

bool is_contact_record(const Value& data) {
  if (!data.is_sequence() || data.length() != field_count) return false;
  for (size_t k = 1; k <= field_count; ++k) {
    if (!is_text(data.element(k))) return false;
  }
  return true;
}

std::optional<Contact> contact_of(const Value& record) {
  if (!is_contact_record(record)) return std::nullopt;
  Contact contact;
  for (size_t k = 0; k < field_count; ++k) text_to_bytes(record.element(k + 1), &contact.fields[k]);
  return contact;
}

int64_t record_count() {
  const int64_t count = store::db_table_size(contacts_table());
  return count < 0 ? 0 : count;
}

Value record_data(int64_t record_number) {
  return store::db_record_data(Value(record_number), contacts_table());
}

// The packed reads name the store's own selected name: they change nothing, so it cannot change
// while they run.
bool read_contact(int64_t record_number, Contact* contact) {
  if (store::db_record_texts(Value(record_number), store::selected_table_name(), field_count,
                             contact->fields)) {
    return true;
  }
  const std::optional<Contact> read = contact_of(record_data(record_number));
  if (read) *contact = *read;
  return read.has_value();
}

bool read_joined_fields(int64_t record_number, char separator, std::string* joined) {
  return store::db_record_texts_joined(Value(record_number), store::selected_table_name(),
                                       field_count, separator, joined);
}

std::optional<Value> contact_named(Book& book, int64_t record_number, const Value& first,
                                   const Value& last) {
  // Most records are not the one looked for: their two names, read from the packed bytes, say
  // so without unpacking the record. Byte texts equal a stored text exactly when their bytes do.
  if (first.is_byte_text() && last.is_byte_text()) {
    std::array<std::string, 2>& names = book.names;
    if (store::db_record_texts(Value(record_number), store::selected_table_name(), field_count,
                               names) &&
        (names[0] != first.text_bytes() || names[1] != last.text_bytes())) {
      return std::nullopt;
    }
  }
  Value data = record_data(record_number);
  if (!is_contact_record(data)) return std::nullopt;
  if (!equal(data.element(Field::first_name + 1), first) ||
      !equal(data.element(Field::last_name + 1), last)) {
    return std::nullopt;
  }
  return data;
}

bool contact_exists(Book& book, const Value& first, const Value& last) {
  const int64_t count = record_count();
  for (int64_t i = 1; i <= count; ++i) {
    if (contact_named(book, i, first, last)) return true;
  }
  return false;
}

bool holds_same_person(const Contact& contact) {
  const std::string person = contact::same_person_key(contact);
  const int64_t count = record_count();
  Contact stored;
  for (int64_t i = 1; i <= count; ++i) {
    if (read_contact(i, &stored) && contact::same_person_key(stored) == person) return true;
  }
  return false;
}

std::vector<Contact> read_contacts() {
  const int64_t count = record_count();
  std::vector<Contact> contacts;
  contacts.reserve(static_cast<size_t>(count));
  for (int64_t i = 1; i <= count; ++i) {
    contacts.emplace_back();
    if (!read_contact(i, &contacts.back())) contacts.pop_back();
  }
  return contacts;
}

StoredContact store_contact(const Value& contact, int64_t key) {
  int status = store::db_add_record(Value(key), contact, contacts_table());
  while (status == store::status_exists) {
    ++key;
    status = store::db_add_record(Value(key), contact, contacts_table());
  }
  return StoredContact{status == store::status_ok, key};
}

bool delete_record(int64_t record_number) {
  const size_t errors = store::error_list().size();
  const Value key = store::db_record_key(Value(record_number), contacts_table());
  const int64_t count = record_count();
  // The deletion and the sync state's note of it go together or not at all; inside a caller's
  // batch they are part of it.
  const bool own_batch = store::db_begin() == store::status_ok;
  delete_record_alone(record_number);
  const bool deleted = record_count() == count - 1;
  const bool noted = !key.is_integer() || !deleted || note_contact_deleted(key.as_integer());
  const bool done = deleted && noted && store::error_list().size() == errors;
  if (!own_batch) return done;
  if (!done) {
    store::db_rollback();
    return false;
  }
  return store::db_commit() == store::status_ok;
}

void delete_record_alone(int64_t record_number) {
  const Value key = store::db_record_key(Value(record_number), contacts_table());
  store::db_delete_record(Value(record_number), contacts_table());
  if (key.is_integer()) delete_details(key.as_integer());
}

std::optional<int64_t> record_key(int64_t record_number) {
  const Value key = store::db_record_key(Value(record_number), contacts_table());
  if (!key.is_integer()) return std::nullopt;
  return key.as_integer();
}

int64_t record_number_of_key(int64_t key) {
  const int64_t number = store::db_find_key(Value(key), contacts_table());
  return number > 0 ? number : 0;
}

bool replace_record(int64_t record_number, const Value& contact) {
  const size_t errors = store::error_list().size();
  store::db_replace_data(Value(record_number), contact, contacts_table());
  return store::error_list().size() == errors;
}

namespace {

// Closes the book's file and opens it again as an existing book, keeping the running key.
void open_again(Book& book) {
  store::db_close();
  Book again = open_book(book.path, OpenRequest{.create_file = false, .create_table = false});
  again.next_key = book.next_key;
  book = std::move(again);
}

}  // namespace

bool commit_changes(const Book& book) {
  const bool no_error = store::error_list().size() == book.errors_at_opening;
  return store::db_sync() == store::status_ok && no_error;
}

// A refused write (909) was undone whole and leaves the store reading on: only other errors
// make a read doubtful.
bool reads_were_sound(const Book& book) {
  const std::vector<store::ErrorEntry>& errors = store::error_list();
  return std::all_of(
      errors.begin() + static_cast<std::ptrdiff_t>(book.errors_at_opening), errors.end(),
      [](const store::ErrorEntry& entry) { return entry.code == store::error_write_failed; });
}

std::string last_failure_reason() {
  return store::db_failure_reason();
}

ChangeOutcome keep_change(Book& book, bool done) {
  ChangeOutcome outcome;
  outcome.kept = done && store::db_sync() == store::status_ok;
  if (!outcome.kept) outcome.reason = last_failure_reason();
  if (!reads_were_sound(book)) open_again(book);
  return outcome;
}

bool begin_changes(Book& book) {
  book.errors_at_batch_start = store::error_list().size();
  return store::db_begin() == store::status_ok;
}

bool finish_changes(const Book& book) {
  if (store::error_list().size() != book.errors_at_batch_start) {
    store::db_rollback();
    return false;
  }
  return store::db_commit() == store::status_ok;
}

void discard_changes() {
  store::db_rollback();
}

}  // namespace nw::contacts
