#include "app/contacts.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <namewell/store.h>
#include "app/app_state.h"
#include "app/prompts.h"

namespace nw::app {

namespace {

constexpr size_t field_count = 8;
constexpr size_t first_name_field = 1;
constexpr size_t last_name_field = 2;
constexpr int key_delete = 'd';
constexpr int key_edit = 'e';

// Prompts of the add dialogue for the fields after the two names.
constexpr std::array<std::string_view, field_count - 2> further_add_prompts = {
    "Street Address:", "City:", "State:", "zip Code:", "Phone:", "Email:"};
constexpr std::array<std::string_view, field_count> display_labels = {
    "First Name: ", "Last Name: ", "Street: ", "City: ",
    "State: ",      "zip Code: ",  "Phone: ",  "Email: "};
constexpr std::array<std::string_view, field_count> edit_labels = {
    "First Name: ", "Last name: ",     "Street: ", "City: ",
    "State: ",      "zip_code Code: ", "Phone: ",  "Email: "};

// A copy of the selected table's name: the store may change its own while a call runs.
Value contacts_table() {
  return store::selected_table_name();
}

bool is_contact(const Value& data) {
  if (!data.is_sequence() || data.length() != field_count) return false;
  for (size_t k = 1; k <= field_count; ++k) {
    if (!is_text(data.element(k))) return false;
  }
  return true;
}

bool has_names(const Value& contact, const Value& first_name, const Value& last_name) {
  return equal(contact.element(first_name_field), first_name) &&
         equal(contact.element(last_name_field), last_name);
}

// The data of record i when it is a contact of the given names.
std::optional<Value> matching_contact(int64_t i, const Value& first_name, const Value& last_name) {
  Value data = store::db_record_data(Value(i), contacts_table());
  if (!is_contact(data) || !has_names(data, first_name, last_name)) return std::nullopt;
  return data;
}

bool contact_exists(const Value& first_name, const Value& last_name) {
  const int64_t count = store::db_table_size(contacts_table());
  for (int64_t i = 1; i <= count; ++i) {
    if (matching_contact(i, first_name, last_name)) return true;
  }
  return false;
}

void store_contact(const Value& contact) {
  int64_t key = next_key;
  while (store::db_add_record(Value(key), contact, contacts_table()) == store::status_exists) {
    ++key;
  }
  next_key = key + 1;
}

void show_contact(const Value& contact) {
  for (size_t k = 1; k <= field_count; ++k) {
    write_text(display_labels[k - 1]);
    write_text_value(contact.element(k));
    write_text("\n");
  }
  write_text("Type the d key to delete this contact.\n");
  write_text("Type the e key to edit this contact.\n");
  write_text("Type any other key to continue.\n");
}

// Shows each field and reads its new value; Enter alone or end of input keeps the field.
void edit_contact(Value contact, int64_t record_number) {
  for (size_t k = 1; k <= field_count; ++k) {
    write_text(edit_labels[k - 1]);
    write_text_value(contact.element(k));
    write_text("\n");
    write_text("Press enter to leave unchanged.\n");
    std::optional<std::string> line = read_line();
    if (!line || *line == "\n") continue;
    if (line->back() == '\n') line->pop_back();
    contact.set_element(k, Value(*line));
  }
  store::db_replace_data(Value(record_number), contact, contacts_table());
}

}  // namespace

AddOutcome run_add_dialogue() {
  const Value first_name = read_field("First Name:");
  const Value last_name = read_field("Last Name:");
  if (contact_exists(first_name, last_name)) {
    write_text("You already added this contact.\n");
    return AddOutcome::duplicate;
  }
  std::vector<Value> fields = {first_name, last_name};
  for (std::string_view prompt : further_add_prompts) fields.push_back(read_field(prompt));
  store_contact(Value::sequence_of(std::move(fields)));
  return AddOutcome::added;
}

void run_find_dialogue() {
  const Value first_name = read_field("First Name:");
  const Value last_name = read_field("Last Name:");
  int64_t count = store::db_table_size(contacts_table());
  for (int64_t i = 1; i <= count; ++i) {
    std::optional<Value> contact = matching_contact(i, first_name, last_name);
    if (!contact) continue;
    show_contact(*contact);
    command_key = read_key();
    if (command_key == key_delete) {
      store::db_delete_record(Value(i), contacts_table());
      // The next record moved into number i; examine it next, and the table is one shorter.
      --i;
      --count;
    } else if (command_key == key_edit) {
      edit_contact(*contact, i);
    }
  }
}

}  // namespace nw::app
