// namewell check: the integrity check of the database file, opened as a reader (beside a writer
// too: it checks one committed state) and without writing. One line: the table and record counts
// when sound, what is damaged, in the user's words, and at which byte of the file when not. Exit 0
// sound, 4 damaged, and when the file cannot be opened the status every command gives it (the
// error names why: missing, not a database file, in use, read-only, not a regular file, ...; a
// FIFO or a device at the name is refused without opening it).
#include <string>
#include <string_view>

#include <namewell/store.h>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "contacts/book.h"

namespace nw::cli {

namespace {

// The store's name for each problem its check finds, and what the user is told of it.
struct ProblemWords {
  std::string_view problem;
  std::string_view said;
};
constexpr ProblemWords problem_words[] = {
    {"FreeList block outside the file", "the list of free space lies outside the file"},
    {"FreeList count exceeds its block", "the list of free space is longer than its room"},
    {"FreeList entry out of range", "the list of free space names space outside the file"},
    {"FreeList entries out of order or touching", "the list of free space is out of order"},
    {"free block beyond the file end", "free space is listed past the end of the file"},
    {"IndexDirectory outside the file", "a table's index lies outside the file"},
    {"IndexBlock outside the file", "a part of a table's index lies outside the file"},
    {"IndexBlock count does not fit its IndexDirectory", "a table's index is longer than its room"},
    {"IndexBlock count does not fit its block",
     "a part of a table's index is longer than its room"},
    {"IndexBlock counts exceed the record count", "a table's index names more records than it has"},
    {"IndexBlock counts differ from the record count",
     "a table's index names fewer records than it has"},
    {"more IndexBlocks than the file has room for", "a table's index is longer than the file"},
    {"TableDirectory outside the file", "the list of tables lies outside the file"},
    {"table count does not fit the TableDirectory", "the list of tables is longer than its room"},
    {"table name outside the file", "a table's name lies outside the file"},
    {"table name without its 0 terminator", "a table's name has no end"},
    {"more records than the file has room for", "a table counts more records than the file holds"},
    {"RecordEntry outside the file", "a record lies outside the file"},
    {"RecordEntry too small for a key", "a record is too short to hold its key"},
    {"record data outside the file", "a record's contents lie outside the file"},
    {"record data does not decode", "a record's contents cannot be read"},
    {"key does not decode", "a record's key cannot be read"},
    {"keys out of order", "a table's records are out of order"},
    {"blocks overlap", "two parts of the file overlap"},
    {"bytes in no block and not free", "bytes belong to nothing and are not free"},
    {"shorter than the header", "the file is shorter than its header"},
};

// What check tells of a problem the store's check found.
std::string_view said_of(std::string_view problem) {
  for (const ProblemWords& words : problem_words) {
    if (words.problem == problem) return words.said;
  }
  return problem;
}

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
  if (opened != contacts::BookState::opened) return report_unusable(context, opened, reason);
  const store::IntegrityReport report = store::db_integrity_report();
  if (!report.sound) {
    print(context.path + ": damaged: " + std::string(said_of(report.problem)) + " (at byte " +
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
