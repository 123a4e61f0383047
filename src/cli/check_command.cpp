// namewell check: the integrity check of the database file, under the exclusive lock and
// without writing. One line: the table and record counts when sound, the first problem found
// and its file offset when not. Exit 0 sound, 1 damaged, 2 when the file cannot be opened.
#include <string>

#include <namewell/store.h>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "platform/whole_files.h"

namespace nw::cli {

namespace {

std::string counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int run_check(const CommandContext& context, const ParsedOptions&) {
  const int status = store::db_open_file(context.path, store::lock_exclusive);
  if (status == store::status_lock_refused) {
    print_error(context.path + " is in use by another program");
    return exit_failed;
  }
  if (status != store::status_ok) {
    if (const platform::IoResult readable = platform::can_open_for_reading(context.path);
        !readable) {
      print_error("cannot open " + context.path + ": " + platform::reason(readable));
      return exit_failed;
    }
    print(context.path + ": damaged: not a database file\n");
    return exit_damaged;
  }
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
