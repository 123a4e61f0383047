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
