// namewell check: the integrity check of the database file, opened as a reader (beside a writer
// too: it checks one committed state) and without writing. One line: the table and record counts
// when sound, the first problem found and its file offset when not. Exit 0 sound, 1 damaged, 2 when
// the file cannot be opened (the error names why: missing, in use, read-only, not a regular file,
// ...; a FIFO or a device at the name is refused without opening it).
#include <string>

#include <namewell/store.h>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "contacts/book.h"

namespace nw::cli {

namespace {

std::string counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int run_check(const CommandContext& context, const ParsedOptions&) {
  std::string reason;
  contacts::BookState opened = contacts::open_database_file(context.path, false, &reason);
  // A killed writer's change is reported, never completed: check writes nothing.
  if (opened == contacts::BookState::opened && contacts::unfinished_change()) {
    store::db_close();
    opened = contacts::BookState::journal_pending;
  }
  // A journal the file left under the name it had before it was renamed.
  if (opened == contacts::BookState::opened) {
    const std::string left = store::db_journal_left_by_another_name(context.path);
    if (!left.empty()) {
      store::db_close();
      print_error(context.path + " needs recovery: " + left +
                  " holds an unfinished change of it, which namewell recover completes");
      return exit_failed;
    }
  }
  if (opened == contacts::BookState::not_database) {
    print(context.path + ": damaged: not a database file\n");
    return exit_damaged;
  }
  if (opened != contacts::BookState::opened) return report_unusable(context, opened, reason);
  const store::IntegrityReport report = store::db_integrity_report();
  if (!report.sound) {
    print(context.path + ": damaged: " + report.problem + " (at offset " +
          std::to_string(report.offset) + ")\n");
    return exit_damaged;
  }
  print(context.path + ": sound, " + counted(report.tables, "table", "tables") + ", " +
        counted(report.records, "record", "records") + "\n");
  return exit_ok;
}

}  // namespace

Command check_command() {
  return {.name = "check",
          .summary = "check the database file for damage (writes nothing)",
          .run = run_check};
}

}  // namespace nw::cli
