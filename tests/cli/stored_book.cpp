/*
 * Lets the tests look into a book's database file, or alter it, without going through the commands
 * under test. The store works on one open file at a time, so the functions given a path first open
 * it, then choose a table where they need one, and only then touch records. Records are addressed
 * by position, counted from 1.
 */
#include "stored_book.h"

#include <utility>
#include <vector>

#include <namewell/store.h>

namespace nw::cli_test {

namespace {

const Value table_name("Contact Information");

bool open_table(const std::string& path) {
  return store::db_open_file(path, store::lock_none) == store::status_ok &&
         store::db_choose_table(table_name) == store::status_ok;
}

}  // namespace

std::vector<contacts::Contact> stored_contacts(const std::string& path) {
  std::vector<contacts::Contact> found;
  // A file that does not open and a missing table both give an empty list, just as an empty table
  // does.
  if (!open_table(path)) return found;
  const int64_t count = store::db_table_size(table_name);
  for (int64_t i = 1; i <= count; ++i) {
    const Value data = store::db_record_data(Value(i), table_name);
    contacts::Contact contact;
    for (size_t k = 0; k < contacts::field_count; ++k) {
      // Sequence elements count from 1 and fields from 0, so fields[0] comes from element 1.
      text_to_bytes(data.element(k + 1), &contact.fields[k]);
    }
    found.push_back(contact);
  }
  return found;
}

bool has_key(const std::string& path, int64_t key) {
  return open_table(path) && store::db_find_key(Value(key), table_name) > 0;
}

bool edit_stored_contact(const std::string& path, const std::string& first, const std::string& last,
                         const contacts::Contact& edited) {
  bool done = false;
  if (open_table(path)) {
    const int64_t count = store::db_table_size(table_name);
    for (int64_t i = 1; i <= count && !done; ++i) {
      const Value data = store::db_record_data(Value(i), table_name);
      if (!equal(data.element(1), Value(first)) || !equal(data.element(2), Value(last))) continue;
      std::vector<Value> fields(edited.fields.begin(), edited.fields.end());
      // The whole record is replaced, nothing of the old one merged in, so `edited` must carry the
      // unchanged fields too.
      store::db_replace_data(Value(i), Value::sequence_of(std::move(fields)), table_name);
      done = true;
    }
  }
  store::db_close();
  return done;
}

std::vector<contacts::SyncEntry> stored_sync_entries(const std::string& path) {
  std::vector<contacts::SyncEntry> entries;
  if (store::db_open_file(path, store::lock_none) == store::status_ok) {
    // Takes no path: it reads from the file just opened, so it must run before the close.
    entries = contacts::read_sync_state().entries;
  }
  store::db_close();
  return entries;
}

std::vector<size_t> sync_record_lengths(const std::string& path) {
  std::vector<size_t> lengths;
  const Value table(contacts::sync_table_name);
  if (store::db_open_file(path, store::lock_none) == store::status_ok &&
      store::db_choose_table(table) == store::status_ok) {
    const int64_t count = store::db_table_size(table);
    for (int64_t i = 1; i <= count; ++i) {
      // The folder's record holds 1 text; a contact's holds 3 without details or stamps, 5 with
      // details.
      lengths.push_back(store::db_record_data(Value(i), table).length());
    }
  }
  store::db_close();
  return lengths;
}

bool with_book(const std::string& path, const std::function<bool()>& change) {
  // The order matters: `change` runs only once the exclusive open succeeded, and the sync only if
  // `change` returned true.
  const bool done = store::db_open_file(path, store::lock_exclusive) == store::status_ok &&
                    change() && store::db_sync() == store::status_ok;
  store::db_close();
  return done;
}

int64_t table_size(const std::string& path, const std::string& table) {
  int64_t size = -1;
  if (store::db_open_file(path, store::lock_none) == store::status_ok &&
      store::db_choose_table(Value(table)) == store::status_ok) {
    size = store::db_table_size(Value(table));
  }
  store::db_close();
  return size;
}

contacts::Contact make_contact(const std::string& first, const std::string& last,
                               const std::string& tag) {
  contacts::Contact contact;
  contact.fields = {first,       last,         tag + " Elm St",     tag + "ville", tag.substr(0, 2),
                    tag + "123", tag + "-555", tag + "@example.org"};
  // Without this, an empty tag would leave remnants such as " Elm St" and "ville".
  if (tag.empty()) contact.fields = {first, last, "", "", "", "", "", ""};
  return contact;
}

}  // namespace nw::cli_test
