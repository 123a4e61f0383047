// The program's entry point. With a subcommand, --help or --version it runs the command line;
// otherwise the interactive address book: start-up (app/start_up.h) and the command loop.
// Start-up failures write their lines and end the program with status 1; "q" ends it with 0.

#include <optional>
#include <string>

#include "app/command_loop.h"
#include "app/start_up.h"
#include "cli/command_line.h"
#include "contacts/book.h"
#include "platform/terminal.h"

namespace nw::app {

namespace {

int run_address_book(const std::optional<std::string>& file, bool trust_book) {
  platform::start_console();
  contacts::Book book = start_up(file, trust_book);
  run_command_loop(book);
  return 0;
}

}  // namespace

}  // namespace nw::app

int main(int argc, char** argv) {
  const nw::cli::ParsedInvocation parsed = nw::cli::parse_invocation(argc, argv);
  if (nw::cli::wants_address_book(parsed)) {
    return nw::app::run_address_book(parsed.invocation.file, parsed.invocation.trust_book);
  }
  return nw::cli::run_invocation(parsed);
}
