#include "contacts/sync_state.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <namewell/store.h>
#include <namewell/value.h>

#include "contacts/table_selection.h"

namespace nw::contacts {

namespace {

constexpr int64_t new_table_record_slots = 50;

struct StateRecord {
  Value key;
  Value data;
};

const Value& table() {
  static const Value name(sync_table_name);
  return name;
}

// The texts of a sequence of `count` to `count + optional` texts (the last ones optional, read as
// empty when absent).
bool texts_of(const Value& data, size_t count, std::vector<std::string>* out, size_t optional = 1) {
  if (!data.is_sequence() || data.length() < count || data.length() > count + optional)
    return false;
  out->assign(count + optional, std::string());
  for (size_t k = 0; k < data.length(); ++k) {
    if (!is_text(data.element(k + 1))) return false;
    text_to_bytes(data.element(k + 1), &(*out)[k]);
  }
  return true;
}

bool is_folder_key(const Value& key) {
  return key.is_sequence() && key.length() == 0;
}

// Reads one record into the state; false when it is not of the layout.
bool add_record_to(const Value& key, const Value& data, SyncState* state) {
  std::vector<std::string> texts;
  if (is_folder_key(key)) {
    if (!texts_of(data, 1, &texts)) return false;
    state->folder = texts[0];
    state->token = texts[1];
    return true;
  }
  if (!texts_of(data, 3, &texts, 4)) return false;
  SyncEntry entry{0, texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6]};
  if (key.is_integer() && key.as_integer() > 0) {
    entry.key = key.as_integer();
  } else {
    std::string file;
    if (!is_text(key) || (text_to_bytes(key, &file), file != entry.file)) return false;
  }
  state->entries.push_back(std::move(entry));
  return true;
}

// An entry's record holds the texts it needs: the ETag only for a CardDAV card, the details'
// hash only for a card that holds more than its fields, the stamp only for a card known by it
// (each text before a present one written, empty where it has none), so an entry without them
// is what it always was.
Value entry_data(const SyncEntry& entry) {
  std::vector<Value> texts = {Value(entry.uid), Value(entry.file), Value(entry.hash)};
  const bool book_stamped = !entry.book_stamp.empty();
  const bool stamped = book_stamped || !entry.card_stamp.empty();
  const bool with_details = stamped || !entry.details_hash.empty();
  if (with_details || !entry.etag.empty()) texts.emplace_back(entry.etag);
  if (with_details) texts.emplace_back(entry.details_hash);
  if (stamped) texts.emplace_back(entry.card_stamp);
  if (book_stamped) texts.emplace_back(entry.book_stamp);
  return Value::sequence_of(std::move(texts));
}

// The number of records the state is kept in: the folder's, then one an entry.
size_t record_count_of(const SyncState& state) {
  return state.entries.size() + 1;
}

Value record_key(const SyncState& state, size_t at) {
  if (at == 0) return Value::empty_sequence();
  const SyncEntry& entry = state.entries[at - 1];
  return entry.key > 0 ? Value(static_cast<long long>(entry.key)) : Value(entry.file);
}

// The record at this place, made when it is written: a record's values take several times its
// bytes, so the records of a large state are never all held at once.
StateRecord record_at(const SyncState& state, size_t at) {
  if (at == 0) {
    return {Value::empty_sequence(),
            state.token.empty() ? Value::sequence_of({Value(state.folder)})
                                : Value::sequence_of({Value(state.folder), Value(state.token)})};
  }
  return {record_key(state, at), entry_data(state.entries[at - 1])};
}

bool select_or_create_table() {
  if (store::db_choose_table(table()) == store::status_ok) return true;
  return store::db_new_table(table(), new_table_record_slots) == store::status_ok;
}

bool delete_key(const Value& key) {
  const int64_t number = store::db_find_key(key, table());
  if (number <= 0) return false;
  const int64_t before = store::db_table_size(table());
  store::db_delete_record(Value(static_cast<long long>(number)), table());
  // The deletion is judged by its effect: a table of 12 records must have 11 afterwards.
  return store::db_table_size(table()) == before - 1;
}

bool put_record(const StateRecord& record, bool present) {
  if (!present) return store::db_add_record(record.key, record.data, table()) == store::status_ok;
  const int64_t number = store::db_find_key(record.key, table());
  if (number <= 0) return false;
  // Counted right before the replacement, so that errors listed earlier do not pass for its
  // failure.
  const size_t errors = store::error_list().size();
  store::db_replace_data(Value(static_cast<long long>(number)), record.data, table());
  return store::error_list().size() == errors;
}

}  // namespace

SyncState read_sync_state() {
  SelectionKeeper keep;
  SyncState state;
  if (store::db_choose_table(table()) != store::status_ok) return state;
  const int64_t count = store::db_table_size(table());
  for (int64_t i = 1; i <= count; ++i) {
    const Value number(static_cast<long long>(i));
    add_record_to(store::db_record_key(number, table()), store::db_record_data(number, table()),
                  &state);
  }
  return state;
}

bool write_sync_state(const SyncState& state) {
  SelectionKeeper keep;
  if (!select_or_create_table()) return false;
  // The records there now, by their packed key: one pass, then a lookup per new record.
  std::unordered_map<std::string, std::string> stored;
  const int64_t count = store::db_table_size(table());
  stored.reserve(static_cast<size_t>(count > 0 ? count : 0));
  for (int64_t i = 1; i <= count; ++i) {
    const Value number(static_cast<long long>(i));
    stored.emplace(store::pack_value(store::db_record_key(number, table())),
                   store::pack_value(store::db_record_data(number, table())));
  }
  const size_t records = record_count_of(state);
  std::unordered_map<std::string, bool> wanted;
  wanted.reserve(records);
  for (size_t at = 0; at < records; ++at) {
    wanted.emplace(store::pack_value(record_key(state, at)), true);
  }
  for (const auto& [packed_key, packed_data] : stored) {
    Value key;
    if (wanted.contains(packed_key) || !store::unpack_value(packed_key, &key)) continue;
    if (!delete_key(key)) return false;
  }
  for (size_t at = 0; at < records; ++at) {
    const StateRecord record = record_at(state, at);
    const auto found = stored.find(store::pack_value(record.key));
    const bool present = found != stored.end();
    if (present && found->second == store::pack_value(record.data)) continue;
    if (!put_record(record, present)) return false;
  }
  return true;
}

bool note_contact_deleted(int64_t key) {
  SelectionKeeper keep;
  if (store::db_choose_table(table()) != store::status_ok) return true;
  const Value contact_key(static_cast<long long>(key));
  const int64_t number = store::db_find_key(contact_key, table());
  if (number <= 0) return true;
  SyncState found;
  const Value data = store::db_record_data(Value(static_cast<long long>(number)), table());
  // The key is an integer, so success means that one entry was added and front() below exists.
  if (!add_record_to(contact_key, data, &found)) return true;
  // Deleted first: a crash between the two steps loses the entry, and the next sync then takes
  // the card for a new one and brings it back, which loses nothing.
  return delete_key(contact_key) &&
         store::db_add_record(Value(found.entries.front().file), data, table()) == store::status_ok;
}

}  // namespace nw::contacts
