#include "cli/commands.h"

#include "cli/output.h"

namespace nw::cli {

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"list", "[--format table|tsv|json]",
       "every contact in key order (a table on a terminal, else tsv)", run_list},
      {"search", "TEXT [--format table|tsv|json]",
       "the contacts with TEXT in any field, ignoring case; status 1 when none", run_search},
      {"query", "TEXT",
       "mutt's query_command: \"address<TAB>name<TAB>phone\" per match with an e-mail", run_query},
      {"add",
       "--first F --last L [--street S] [--city C] [--state T] [--zip Z] [--phone P] [--email E]",
       "add a contact, unless one of the same first and last name is present", run_add},
      {"remove", "--first F --last L", "remove the contacts of the first and last name",
       run_remove},
      {"export",
       "[--format vcard|csv] [--vcard-version 3.0|4.0] [--encoding NAME] [-o FILE | --vdir DIR]",
       "every contact as vCard (3.0 by default) or CSV, to standard output, FILE or a vdir",
       run_export},
      {"import", "FILE|DIR|- [--format vcard|csv] [--replace] [--encoding NAME]",
       "contacts from vCard 2.1/3.0/4.0 or CSV; present names are skipped unless --replace",
       run_import},
      {"check", "", "check the database file for damage (writes nothing)", run_check},
      {"sync", "--vdir DIR [--prefer vdir|book] [--force-delete]",
       "two-way sync with a vdir (a folder of vCards, as vdirsyncer keeps one)", run_sync},
      {"recover", "",
       "save the contacts a damaged file still holds in a new sound file (the damaged one is kept)",
       run_recover},
  };
  return table;
}

void report_damaged(const CommandContext& context) {
  print_error(context.path + " is damaged; run namewell recover to save what can be read");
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
