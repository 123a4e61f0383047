#include "cli/commands.h"

#include "cli/output.h"

namespace nw::cli {

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      list_command(),   search_command(), query_command(), add_command(),  remove_command(),
      export_command(), import_command(), check_command(), sync_command(), recover_command(),
  };
  return table;
}

void report_damaged(const CommandContext& context) {
  print_error(context.path + " is damaged; run namewell recover to save what can be read");
}

std::optional<contacts::Book> open_book_for_command(const CommandContext& context,
                                                    contacts::OpenRequest request, int* status) {
  contacts::Book book = contacts::open_book(context.path, request);
  *status = exit_failed;
  switch (book.state) {
    case contacts::BookState::opened:
    case contacts::BookState::created:
      *status = exit_ok;
      return book;
    case contacts::BookState::damaged:
      report_damaged(context);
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
