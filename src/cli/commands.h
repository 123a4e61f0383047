// The subcommands of the command line and what they share: the database file a command works
// on, opening it with the lock, and the table of commands that dispatch and --help read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/book.h"

namespace nw::cli {

struct CommandContext {
  std::string path;  // the database file, as the store names it
};

struct Command {
  std::string_view name;
  std::string_view usage;    // the words after the command's name
  std::string_view summary;  // one line for --help
  int (*run)(const CommandContext& context, const std::vector<std::string>& arguments);
};

// Every subcommand, in the order --help lists them.
const std::vector<Command>& commands();

// How the commands that only read open the book: never created or changed. The integrity check
// still runs first: without it a damaged record would be skipped as "not a contact" and a
// listing would silently come out short. They also ask contacts::reads_were_sound() after
// reading, so nothing is printed from a read the store refused.
inline constexpr contacts::OpenRequest read_only{false, false};

// Reports in one line that the book is damaged, pointing to namewell recover.
void report_damaged(const CommandContext& context);

// Opens the context's book for a command. On failure it reports why in one line and gives
// nothing; *status then holds the exit status to end with.
std::optional<contacts::OpenedBook> open_book_for_command(const CommandContext& context,
                                                          contacts::OpenRequest request,
                                                          int* status);

int run_check(const CommandContext& context, const std::vector<std::string>& arguments);
int run_recover(const CommandContext& context, const std::vector<std::string>& arguments);
int run_add(const CommandContext& context, const std::vector<std::string>& arguments);
int run_remove(const CommandContext& context, const std::vector<std::string>& arguments);
int run_list(const CommandContext& context, const std::vector<std::string>& arguments);
int run_search(const CommandContext& context, const std::vector<std::string>& arguments);
int run_query(const CommandContext& context, const std::vector<std::string>& arguments);
int run_export(const CommandContext& context, const std::vector<std::string>& arguments);
int run_import(const CommandContext& context, const std::vector<std::string>& arguments);
int run_sync(const CommandContext& context, const std::vector<std::string>& arguments);

}  // namespace nw::cli
