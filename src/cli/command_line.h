// The command line of namewell: global options, --help, --version and the dispatch of
// subcommands. Without a subcommand the caller runs the interactive address book.
#pragma once

#include <string>

#include "cli/commands.h"
#include "cli/options.h"

namespace nw::cli {

// True when the words ask for the interactive address book (no subcommand, no help, no version).
bool wants_address_book(const ParsedInvocation& parsed);
// Runs what the words ask for other than the address book; returns the exit status.
int run_invocation(const ParsedInvocation& parsed);
// A command's own --help: its usage line, summary, one line per option, and its details.
std::string command_help(const Command& command);
// The database file named by -f, or contacts.edb in the home folder; nothing when there is no
// home folder to find.
std::optional<std::string> book_path(const Invocation& invocation);

}  // namespace nw::cli
