/*
 * Holds the table of subcommands and the shared way they open a book and explain a failure.
 * open_book_for_command() opens through open_book_waiting(), which repeats the attempt while
 * another writer holds the file, then has report_unusable() turn the resulting state into a
 * message and an exit status. The wait comes from the CommandContext, whose --wait value
 * wait_seconds_of() has checked.
 */
#include "cli/commands.h"

#include <charconv>
#include <chrono>
#include <system_error>
#include <thread>

#include "cli/output.h"

namespace nw::cli {

namespace {

constexpr int retry_milliseconds = 50;
constexpr double longest_wait_seconds = 86400;

}  // namespace

// Built on the first call and not changed afterwards, so a pointer into it, such as find_command()
// returns, stays valid while commands run.
const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      list_command(),  search_command(),    query_command(),   browse_command(),
      show_command(),  birthdays_command(), add_command(),     add_email_command(),
      edit_command(),  remove_command(),    export_command(),  import_command(),
      check_command(), sync_command(),      recover_command(),
  };
  return table;
}

void report_damaged(const CommandContext& context) {
  print_error(context.path + " is damaged; run namewell recover to save what can be read");
}

// Cases that break share exit_failed; damaged and in_use return statuses of their own. There is no
// default, so a state added without a case would end in exit_failed with no message.
int report_unusable(const CommandContext& context, contacts::BookState state,
                    const std::string& reason) {
  const std::string& path = context.path;
  switch (state) {
    case contacts::BookState::opened:
    case contacts::BookState::created:
      return exit_ok;
    case contacts::BookState::damaged:
      report_damaged(context);
      return exit_damaged;
    case contacts::BookState::missing:
      print_error("no address book at " + path);
      break;
    case contacts::BookState::not_created:
      print_error("cannot create " + path + (reason.empty() ? "" : ": " + reason));
      break;
    case contacts::BookState::in_use:
      print_error(path + " is in use by another program");
      return exit_refused;
    case contacts::BookState::read_only:
      print_error(path + " is read-only");
      break;
    case contacts::BookState::folder_read_only:
      print_error("the folder of " + path + " is read-only: no journal can be made beside it");
      break;
    case contacts::BookState::not_regular:
      print_error(path + " is not a regular file");
      break;
    case contacts::BookState::dangling_link:
      print_error(path + " is a symbolic link to a file that does not exist");
      break;
    case contacts::BookState::unreachable:
      print_error("cannot reach " + path + ": " + reason);
      break;
    case contacts::BookState::not_database:
      print_error(path + " is not a database file");
      break;
    case contacts::BookState::journal_pending:
      print_error(path +
                  " needs recovery: its journal holds an unfinished change, which the next "
                  "command that changes the book completes");
      break;
    case contacts::BookState::not_ours:
      print_error(path + " is not yours alone: " + reason +
                  "; it is refused unless you name it with --trust-book");
      break;
    case contacts::BookState::journal_refused:
      print_error(path +
                  "-journal is not a regular file of the book's owner: it is never read; "
                  "remove it to go on");
      break;
    case contacts::BookState::journal_unreadable:
      // Here the reason opens the sentence instead of ending it, so it has to name the journal.
      print_error(reason +
                  " was written by a version of namewell that this one cannot read, and may hold "
                  "an unfinished change of the book, which is not opened: complete it with that "
                  "version, or remove the journal to keep the book as it is");
      break;
    case contacts::BookState::needs_recovery:
      print_error(path +
                  " needs recovery: the unfinished change in its journal could not be "
                  "completed" +
                  (reason.empty() ? "" : ": " + reason));
      break;
    case contacts::BookState::changing:
      print_error(path + " could not be read: a change has been under way for " +
                  std::to_string(contacts::reading_bound_seconds) + " s; try again");
      break;
  }
  return exit_failed;
}

std::optional<double> wait_seconds_of(std::string_view value) {
  double seconds = 0;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, seconds);
  // The whole text must be a number: "5s" stops before the end and "" does not parse. The range
  // test is written as a negated "inside" so that nan, which compares false with everything, is
  // refused too.
  if (error != std::errc() || stop != end || !(seconds >= 0 && seconds <= longest_wait_seconds)) {
    return std::nullopt;
  }
  return seconds;
}

bool wait_to_retry(const CommandContext& context, int* retries) {
  // Counts sleeps, not the time the openings take. With a wait of 5 s, 100 sleeps are allowed, as
  // 100 * 50 reaches 5000; with 0 the first call already returns false. A wait of 0.12 s rounds up
  // to three sleeps, 150 ms.
  if (*retries * retry_milliseconds >= context.wait_seconds * 1000) return false;
  ++*retries;
  std::this_thread::sleep_for(std::chrono::milliseconds(retry_milliseconds));
  return true;
}

std::string failure_reason() {
  const std::string reason = contacts::last_failure_reason();
  return reason.empty() ? "" : ": " + reason;
}

contacts::Book open_book_waiting(const CommandContext& context, contacts::OpenRequest request) {
  contacts::Book book = contacts::open_book(context.path, request);
  // The order of the tests matters: wait_to_retry() sleeps and counts, so it comes last, reached
  // only for a change that found the book in use. Other states end the loop at once, and when the
  // wait runs out the in_use book is returned for the caller to report.
  for (int retries = 0; request.changes && book.state == contacts::BookState::in_use &&
                        wait_to_retry(context, &retries);) {
    book = contacts::open_book(context.path, request);
  }
  return book;
}

std::optional<contacts::Book> open_book_for_command(const CommandContext& context,
                                                    contacts::OpenRequest request, int* status) {
  contacts::Book book = open_book_waiting(context, request);
  *status = report_unusable(context, book.state, book.reason);
  // A newly created book passes as well as an opened one; otherwise the message is already printed
  // and the caller only returns *status.
  if (*status != exit_ok) return std::nullopt;
  return book;
}

}  // namespace nw::cli
