// A contact's details in the table "Contact Details" (details.h says what each guarantees).
#include "contacts/details.h"

#include <string>
#include <utility>

#include <namewell/store.h>
#include <namewell/value.h>

#include "contacts/table_selection.h"

namespace nw::contacts {

namespace {

constexpr int64_t new_table_record_slots = 50;
constexpr size_t texts_per_property = 4;

const Value& table() {
  static const Value name(details_table_name);
  return name;
}

Value record_of_details(const std::vector<contact::Property>& details) {
  std::vector<Value> texts;
  texts.reserve(details.size() * texts_per_property);
  for (const contact::Property& property : details) {
    texts.emplace_back(property.group);
    texts.emplace_back(property.name);
    texts.emplace_back(contact::params_text(property.params));
    texts.emplace_back(property.value);
  }
  return Value::sequence_of(std::move(texts));
}

// The details a record holds; empty when it is not of the layout.
std::vector<contact::Property> details_of(const Value& data) {
  std::vector<contact::Property> details;
  if (!data.is_sequence() || data.length() % texts_per_property != 0) return details;
  const size_t count = data.length() / texts_per_property;
  details.resize(count);
  std::string params;
  for (size_t i = 0; i < count; ++i) {
    contact::Property& property = details[i];
    for (size_t k = 0; k < texts_per_property; ++k) {
      if (!is_text(data.element(i * texts_per_property + k + 1))) return {};
    }
    text_to_bytes(data.element(i * texts_per_property + 1), &property.group);
    text_to_bytes(data.element(i * texts_per_property + 2), &property.name);
    text_to_bytes(data.element(i * texts_per_property + 3), &params);
    text_to_bytes(data.element(i * texts_per_property + 4), &property.value);
    property.params = contact::params_of(params);
  }
  return details;
}

bool select_or_create_table() {
  if (store::db_choose_table(table()) == store::status_ok) return true;
  return store::db_new_table(table(), new_table_record_slots) == store::status_ok;
}

}  // namespace

bool has_details_table() {
  const SelectionKeeper keeper;
  return store::db_choose_table(table()) == store::status_ok;
}

void visit_details(
    const std::function<bool(int64_t key, std::vector<contact::Property>& details)>& visit) {
  const SelectionKeeper keeper;
  if (store::db_choose_table(table()) != store::status_ok) return;
  const int64_t count = store::db_table_size(table());
  for (int64_t number = 1; number <= count; ++number) {
    const Value key = store::db_record_key(Value(number), table());
    if (!key.is_integer()) continue;
    std::vector<contact::Property> details =
        details_of(store::db_record_data(Value(number), table()));
    if (!visit(key.as_integer(), details)) return;
  }
}

std::vector<contact::Property> read_details(int64_t key) {
  const SelectionKeeper keeper;
  if (store::db_choose_table(table()) != store::status_ok) return {};
  const int64_t number = store::db_find_key(Value(key), table());
  if (number <= 0) return {};
  return details_of(store::db_record_data(Value(number), table()));
}

bool write_details(int64_t key, const std::vector<contact::Property>& details) {
  if (details.empty()) return delete_details(key);
  const SelectionKeeper keeper;
  const size_t errors = store::error_list().size();
  if (!select_or_create_table()) return false;
  const Value data = record_of_details(details);
  const int64_t number = store::db_find_key(Value(key), table());
  if (number > 0) {
    store::db_replace_data(Value(number), data, table());
    return store::error_list().size() == errors;
  }
  return store::db_add_record(Value(key), data, table()) == store::status_ok;
}

bool delete_details(int64_t key) {
  const SelectionKeeper keeper;
  if (store::db_choose_table(table()) != store::status_ok) return true;
  const int64_t number = store::db_find_key(Value(key), table());
  if (number <= 0) return true;
  const int64_t before = store::db_table_size(table());
  store::db_delete_record(Value(number), table());
  return store::db_table_size(table()) == before - 1;
}

}  // namespace nw::contacts
