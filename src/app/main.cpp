// The program's entry point. With a subcommand, --help or --version it runs the command line;
// otherwise the interactive address book: it opens the contacts database (in the home folder, or
// the file named by -f) or creates it with its table, greets the user and runs the command loop.
// Start-up failures (and a damaged database file, which is left untouched) write their lines
// and end the program with status 1; "q" ends it with 0.

#include <cstdlib>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/command_loop.h"
#include "app/prompts.h"
#include "cli/command_line.h"
#include "contacts/book.h"
#include "platform/environment.h"
#include "platform/terminal.h"

namespace nw::app {

namespace {

[[noreturn]] void exit_after(const char* reason) {
  write_text(reason);
  write_text("I will now exit.\n");
  std::exit(1);
}

void enter_home_folder() {
  const std::optional<std::string> home = contacts::home_folder();
  if (!home || !platform::change_folder(*home)) {
    exit_after("I can't change to your home directory.\n");
  }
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

// The file named by -f, or "contacts" in the home folder, made the current folder.
std::string database_to_use(const std::optional<std::string>& file) {
  if (file) return *file;
  enter_home_folder();
  return contacts::default_database_name;
}

// The opened book, after greeting the user; a book that cannot be used ends the program.
contacts::Book start_up(const std::optional<std::string>& file) {
  contacts::Book book = contacts::open_book(database_to_use(file), {});
  switch (book.state) {
    case contacts::BookState::damaged:
      // A damaged file is the user's data all the same: leave it exactly as it is, for
      // namewell recover to save what it still holds.
      write_text("The database file is damaged.\n");
      exit_after("Run namewell recover to save the contacts that can still be read.\n");
    case contacts::BookState::created:
      first_run = true;
      break;
    case contacts::BookState::opened:
      break;
    default:
      exit_after("I couldn't create the database.\n");
  }
  greet();
  return book;
}

int run_address_book(const std::optional<std::string>& file) {
  platform::start_console();
  contacts::Book book = start_up(file);
  run_command_loop(book);
  return 0;
}

}  // namespace

}  // namespace nw::app

int main(int argc, char** argv) {
  const nw::cli::ParsedInvocation parsed = nw::cli::parse_invocation(argc, argv);
  if (nw::cli::wants_address_book(parsed)) return nw::app::run_address_book(parsed.invocation.file);
  return nw::cli::run_invocation(parsed);
}
