// The program's entry point. With a subcommand, --help or --version it runs the command line;
// otherwise the interactive address book: start-up (app/start_up.h) and the command loop.
// Start-up failures write their lines and end the program with status 1; "q" ends it with 0.
// Without -f the book is the configuration file's (config/config.h), or contacts.edb in the home
// folder; a configuration file that cannot be read is a start-up failure of one line.

#include <optional>
#include <string>

#include "app/command_loop.h"
#include "app/start_up.h"
#include "cli/command_line.h"
#include "cli/output.h"
#include "config/config.h"
#include "contacts/book.h"
#include "platform/terminal.h"

namespace nw::app {

namespace {

int run_address_book(std::optional<std::string> file, bool trust_book) {
  if (!file) {
    const config::ReadSettings settings = config::read_settings();
    if (!settings.error.empty()) {
      cli::print_error(cli::shown(settings.error));
      return 1;
    }
    file = settings.settings.book;
  }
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
