// The subcommands of the command line and what they share: the database file a command works
// on, opening it (a writer waits a little for another), and the table of commands that
// dispatch, the parser and --help read. Each command's definition (name, summary, syntax, run) is
// made beside its run function.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "config/config.h"
#include "contacts/book.h"

namespace nw::cli {

// How long a command that writes waits, by default, for another writer to let the book go.
inline constexpr double default_wait_seconds = 5;

struct CommandContext {
  std::string path;  // the database file, as the store names it
  // How long opening the book for a change tries again (every 50 ms) while another writer
  // holds it (--wait SECONDS; 0: not at all). Readers never need to: they open beside a writer.
  double wait_seconds = default_wait_seconds;
  // The configuration file's settings (config/config.h): defaults that a command's options win
  // over.
  config::Settings settings{};
};

// The option of every command that writes: how long it waits for another writer.
inline constexpr OptionRule wait_option{
    .name = "wait",
    .value = "SECONDS",
    .help = "wait up to SECONDS for another writer (default 5)"};
// The seconds --wait gives (a number from 0 to 86400), or nothing when its value is none.
std::optional<double> wait_seconds_of(std::string_view value);
// Sleeps 50 ms before another try of an opening that found the book in use, counting the tries
// in *retries; false, without sleeping, once they have waited the context's wait.
bool wait_to_retry(const CommandContext& context, int* retries);

// A subcommand: the one definition its help text and its parser are both made from.
struct Command {
  std::string_view name{};
  std::string_view summary{};  // one line for --help
  CommandSyntax syntax{};      // its options and its operand
  // More for its own --help, after a blank line: lines ending in "\n"; empty: nothing more.
  std::string details{};
  // Runs it on words its syntax accepted; returns the exit status.
  int (*run)(const CommandContext& context, const ParsedOptions& options) = nullptr;
};

// Every subcommand, in the order --help lists them.
const std::vector<Command>& commands();

// How the commands that only read open the book: never created or changed. The integrity check
// still runs first: without it a damaged record would be skipped as "not a contact" and a
// listing would silently come out short. They also ask contacts::reads_were_sound(book) after
// reading, so nothing is printed from a read the store refused.
inline constexpr contacts::OpenRequest read_only{false, false, false};

// Reports in one line that the book is damaged, pointing to namewell recover.
void report_damaged(const CommandContext& context);
// Reports in one line the true cause that the context's file cannot be used as a book in this
// state (not opened or created); returns the exit status to end with. reason: the system's, for
// unreachable.
int report_unusable(const CommandContext& context, contacts::BookState state,
                    const std::string& reason);
// ": " and the system's reason for the book's last refused write, or nothing when the store gave
// none: the tail of a message that a change was not kept.
std::string failure_reason();

// Opens the book as open_book_for_command() does, waiting as long for another writer, and
// reports nothing: for the browser, which shows the state on its own screen.
contacts::Book open_book_waiting(const CommandContext& context, contacts::OpenRequest request);
// Opens the context's book for a command. One that changes it tries again while another writer
// holds it, for the context's wait. On failure it reports why in one line and gives nothing;
// *status then holds the exit status to end with.
std::optional<contacts::Book> open_book_for_command(const CommandContext& context,
                                                    contacts::OpenRequest request, int* status);

Command check_command();
Command recover_command();
Command add_command();
Command add_email_command();
Command edit_command();
Command remove_command();
Command show_command();
Command birthdays_command();
Command list_command();
Command search_command();
Command query_command();
Command export_command();
Command import_command();
Command sync_command();
Command browse_command();

}  // namespace nw::cli
