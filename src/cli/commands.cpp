#include "cli/commands.h"

#include "cli/output.h"

namespace nw::cli {

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"add",
       "--first F --last L [--street S] [--city C] [--state T] [--zip Z] [--phone P] [--email E]",
       "add a contact, unless one of the same first and last name is present", run_add},
      {"remove", "--first F --last L", "remove the contacts of the first and last name",
       run_remove},
      {"check", "", "check the database file for damage (writes nothing)", run_check},
  };
  return table;
}

std::optional<contacts::OpenedBook> open_book_for_command(const CommandContext& context,
                                                          contacts::OpenRequest request,
                                                          int* status) {
  const contacts::OpenedBook book = contacts::open_book(context.path, request);
  *status = exit_failed;
  switch (book.state) {
    case contacts::BookState::opened:
    case contacts::BookState::created:
      *status = exit_ok;
      return book;
    case contacts::BookState::damaged:
      print_error(context.path + " is damaged; run namewell recover to save what can be read");
      *status = exit_damaged;
      break;
    case contacts::BookState::missing:
      print_error("no address book at " + context.path);
      break;
    case contacts::BookState::in_use:
      print_error(context.path + " is in use by another program");
      break;
    case contacts::BookState::not_created:
      print_error("cannot open or create " + context.path);
      break;
  }
  return std::nullopt;
}

}  // namespace nw::cli
