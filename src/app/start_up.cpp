#include "app/start_up.h"

#include <cstdlib>

#include "app/app_state.h"
#include "app/prompts.h"
#include "platform/environment.h"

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

}  // namespace

void exit_with_unusable_book(contacts::BookState state, const std::string& reason) {
  switch (state) {
    case contacts::BookState::damaged:
      // A damaged file is the user's data all the same: leave it exactly as it is, for
      // namewell recover to save what it still holds.
      write_text("The database file is damaged.\n");
      exit_after("Run namewell recover to save the contacts that can still be read.\n");
    case contacts::BookState::in_use:
      exit_after("The database file is in use by another program.\n");
    case contacts::BookState::read_only:
    case contacts::BookState::folder_read_only:
      exit_after("The database file is read-only.\n");
    case contacts::BookState::not_regular:
    case contacts::BookState::dangling_link:
      exit_after("The database file is not a regular file.\n");
    case contacts::BookState::needs_recovery:
      if (!reason.empty()) {
        exit_after(("I couldn't complete the last change to the database file: " + reason + ".\n")
                       .c_str());
      }
      exit_after("I couldn't complete the last change to the database file.\n");
    case contacts::BookState::not_ours:
      exit_after("The database file is not yours alone: another user could read or change it.\n");
    case contacts::BookState::journal_refused:
      exit_after("The database file's journal is not a regular file of yours.\n");
    case contacts::BookState::journal_unreadable:
      exit_after("The database file's journal was written by another version of namewell.\n");
    default:
      exit_after("I couldn't create the database.\n");
  }
}

contacts::Book start_up(const std::optional<std::string>& file, bool trust_book) {
  const std::string name = database_to_use(file);
  if (trust_book) contacts::trust_book(name);
  contacts::Book book = contacts::open_book(name, {});
  switch (book.state) {
    case contacts::BookState::created:
      // A new book is kept only whole: a file without its table, or one not on stable storage,
      // is a creation that failed.
      if (!book.has_table || !contacts::commit_changes(book)) {
        exit_with_unusable_book(contacts::BookState::not_created);
      }
      first_run = true;
      break;
    case contacts::BookState::opened:
      // Durable mode from the start. Nothing has changed yet, so a failure here is the first
      // change's to report: its own commit tries again.
      contacts::commit_changes(book);
      break;
    default:
      exit_with_unusable_book(book.state, book.reason);
  }
  greet();
  return book;
}

}  // namespace nw::app
