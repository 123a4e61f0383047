// The address book's entry point and start-up: it finds the home folder, opens the contacts
// database there or creates it with its table, greets the user and runs the command loop.
// Start-up failures (and a damaged database file, which is left untouched) write two lines and
// end the program with status 1; "q" ends it with 0.

#include <cstdlib>
#include <optional>
#include <string>

#include <namewell/store.h>
#include "app/app_state.h"
#include "app/command_loop.h"
#include "app/prompts.h"
#include "platform/environment.h"
#include "platform/terminal.h"

namespace nw::app {

namespace {

constexpr const char* database_name = "contacts";
constexpr const char* table_name = "Contact Information";
constexpr int table_slots = 5;
constexpr int free_slots = 5;
constexpr int record_slots = 50;

[[noreturn]] void exit_after(const char* reason) {
  write_text(reason);
  write_text("I will now exit.\n");
  std::exit(1);
}

// "HOMEPATH" on a Windows system (exactly "Windows_NT" in "OS"), "HOME" everywhere else.
const char* home_folder_variable() {
  const std::optional<std::string> system = platform::environment_variable("OS");
  return system && *system == "Windows_NT" ? "HOMEPATH" : "HOME";
}

void enter_home_folder() {
  const std::optional<std::string> home = platform::environment_variable(home_folder_variable());
  if (!home || !platform::change_folder(*home)) {
    exit_after("I can't change to your home directory.\n");
  }
}

void create_contacts_table() {
  store::db_new_table(Value(table_name), record_slots);
  next_key = 1;
  store::db_choose_table(Value(table_name));
}

// An existing database; one that lacks the table gets it, empty, without the first-run lines.
void use_existing_database() {
  if (store::db_choose_table(Value(table_name)) != store::status_ok) {
    create_contacts_table();
    return;
  }
  const Value selected = store::selected_table_name();
  next_key = store::db_table_size(selected) + 1;
}

void create_database() {
  if (store::db_new_file(database_name, store::lock_exclusive, table_slots, free_slots) !=
      store::status_ok) {
    exit_after("I couldn't create the database.\n");
  }
  create_contacts_table();
  first_run = true;
}

void greet() {
  write_text("Namewell address book\n");
  if (first_run) {
    write_text("It looks like You are using Namewell for the first time.\n");
    write_text("Type n to add a new contact.\n");
  } else {
    write_text("Type the questionmark for help.\n");
  }
}

void start_up() {
  enter_home_folder();
  if (store::db_open_file(database_name, store::lock_exclusive) == store::status_ok) {
    // A damaged file is the user's data all the same: leave it exactly as it is.
    if (!store::db_check_integrity()) exit_after("The database file is damaged.\n");
    use_existing_database();
  } else {
    create_database();
  }
  greet();
}

}  // namespace

}  // namespace nw::app

int main() {
  nw::platform::start_console();
  nw::app::start_up();
  nw::app::run_command_loop();
  return 0;
}
