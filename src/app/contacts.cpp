#include "app/contacts.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/prompts.h"
#include "app/start_up.h"
#include "contacts/book.h"

namespace nw::app {

namespace {

using contacts::field_count;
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

// Brings a change whose own call gave `done` to stable storage, or says in one line that it was
// not kept: "I couldn't " + what, the system's reason when there is one, and a period.
void keep_or_report(contacts::Book& book, bool done, std::string_view what) {
  const contacts::ChangeOutcome outcome = contacts::keep_change(book, done);
  if (outcome.kept) return;
  std::string line = "I couldn't " + std::string(what);
  if (!outcome.reason.empty()) line += ": " + outcome.reason;
  write_text(line + ".\n");
  if (book.state != contacts::BookState::opened) exit_with_unusable_book(book.state, book.reason);
}

void store_new_contact(contacts::Book& book, const Value& contact) {
  const contacts::StoredContact stored = contacts::store_contact(contact, book.next_key);
  book.next_key = stored.key + 1;
  keep_or_report(book, stored.stored, "save this contact");
}

void show_contact(const Value& contact) {
  for (size_t k = 1; k <= field_count; ++k) {
    write_text(display_labels[k - 1]);
    write_stored_text(contact.element(k));
    write_text("\n");
  }
  write_text("Type the d key to delete this contact.\n");
  write_text("Type the e key to edit this contact.\n");
  write_text("Type any other key to continue.\n");
}

// Shows each field and reads its new value; Enter alone or end of input keeps the field.
void edit_contact(contacts::Book& book, Value contact, int64_t record_number) {
  for (size_t k = 1; k <= field_count; ++k) {
    write_text(edit_labels[k - 1]);
    write_stored_text(contact.element(k));
    write_text("\n");
    write_text("Press enter to leave unchanged.\n");
    std::optional<std::string> line = read_line();
    if (!line || *line == "\n") continue;
    if (line->back() == '\n') line->pop_back();
    contact.set_element(k, Value(*line));
  }
  keep_or_report(book, contacts::replace_record(record_number, contact), "change this contact");
}

}  // namespace

AddOutcome run_add_dialogue(contacts::Book& book) {
  const Value first_name = read_field("First Name:");
  const Value last_name = read_field("Last Name:");
  if (contacts::contact_exists(book, first_name, last_name)) {
    write_text("You already added this contact.\n");
    return AddOutcome::duplicate;
  }
  std::vector<Value> fields = {first_name, last_name};
  for (std::string_view prompt : further_add_prompts) fields.push_back(read_field(prompt));
  store_new_contact(book, Value::sequence_of(std::move(fields)));
  return AddOutcome::added;
}

void run_find_dialogue(contacts::Book& book) {
  const Value first_name = read_field("First Name:");
  const Value last_name = read_field("Last Name:");
  int64_t count = contacts::record_count();
  for (int64_t i = 1; i <= count; ++i) {
    std::optional<Value> contact = contacts::contact_named(book, i, first_name, last_name);
    if (!contact) continue;
    show_contact(*contact);
    command_key = read_key();
    if (command_key == key_delete) {
      const int64_t before = contacts::record_count();
      keep_or_report(book, contacts::delete_record(i), "delete this contact");
      // Once deleted, the next record moved into number i; examine it next, and the table is one
      // shorter. A refused deletion left the record where it was.
      if (contacts::record_count() < before) {
        --i;
        --count;
      }
    } else if (command_key == key_edit) {
      edit_contact(book, *contact, i);
    }
  }
}

}  // namespace nw::app
