// namewell recover: a new sound book from what a damaged file still holds, the damaged file kept
// beside it.
//
// On a sound file it says so and changes nothing. On a damaged one it salvages every record
// that still reads as a contact (and names those it could not bring back whose names can still
// be read) (the store reads the file without writing to it), writes them
// under their own keys to a new file in the same folder, syncs it, renames the damaged file to
// NAME.damaged-YYYYMMDD-HHMMSS (local time; a number is added when that name is taken, so no
// file is ever replaced) and gives the new file the original name. Until that last rename the
// original name still holds the damaged file; a failure before it removes the new file, so
// nothing half-written is left. The kept file is the damaged one renamed, its mode unchanged;
// the new file is made by the record store, with the mode it gives every database file.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <namewell/store.h>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "contacts/book.h"
#include "platform/environment.h"
#include "platform/whole_files.h"

namespace nw::cli {

namespace {

// Enough for every name a person could leave beside a book; past it the folder is full of them.
constexpr int most_name_tries = 1000;

struct Salvaged {
  std::vector<store::SalvagedRecord> contacts;
  uint64_t unreadable = 0;
  // The names of the records of the contacts table that are no longer contacts but whose first
  // two fields still read as texts: the people the report names as not brought back.
  std::vector<std::string> lost_names;
};

// "Ann Lee" from a record whose first two members are still texts; nothing otherwise.
std::optional<std::string> names_in(const Value& data) {
  if (!data.is_sequence() || data.length() < 2) return std::nullopt;
  std::string first;
  std::string last;
  if (!text_to_bytes(data.element(1), &first) || !text_to_bytes(data.element(2), &last)) {
    return std::nullopt;
  }
  if (first.empty() && last.empty()) return std::nullopt;
  return first.empty() || last.empty() ? first + last : first + " " + last;
}

struct KeyLess {
  bool operator()(const Value& a, const Value& b) const { return compare(a, b) < 0; }
};

// The records that read as contacts, each key once: those of the contacts table first, then
// those of any other table or of none (a table name that damage changed still holds the book's
// contacts, and the scan cannot tell a record's table). A record of the contacts table that is
// no contact counts as not readable; those of other tables (the sync state) are not contacts.
Salvaged contacts_of(store::SalvageResult salvage) {
  Salvaged out;
  out.unreadable = salvage.unreadable;
  const Value table(contacts::table_name);
  std::stable_partition(salvage.records.begin(), salvage.records.end(),
                        [&table](const store::SalvagedRecord& r) { return equal(r.table, table); });
  std::set<Value, KeyLess> keys;
  for (store::SalvagedRecord& record : salvage.records) {
    if (!contacts::is_contact_record(record.data)) {
      if (!equal(record.table, table)) continue;
      ++out.unreadable;
      if (const std::optional<std::string> names = names_in(record.data)) {
        out.lost_names.push_back(*names);
      }
    } else if (keys.insert(record.key).second) {
      out.contacts.push_back(std::move(record));
    }
  }
  return out;
}

std::string numbered(const std::string& name, int n) {
  return n == 1 ? name : name + "-" + std::to_string(n);
}

// ": " and the system's reason for a failed call, or nothing when the call that failed gave none.
std::string because(platform::IoResult failure) {
  return failure ? std::string() : ": " + platform::reason(failure);
}

// Writes the contacts to a new file beside path, under a name no file has; the new file's name,
// or nothing (and no new file) when it could not be written whole and synced. *failure then
// holds the system's reason where the failing call gave one.
std::optional<std::string> write_new_book(const std::string& path,
                                          const std::vector<store::SalvagedRecord>& records,
                                          platform::IoResult* failure) {
  const Value table(contacts::table_name);
  for (int n = 1; n <= most_name_tries; ++n) {
    const std::string name = numbered(path + ".recovering", n);
    const int status = store::db_new_file(
        name, store::lock_exclusive, contacts::new_file_table_slots, contacts::new_file_free_slots);
    if (status == store::status_exists) continue;
    if (status != store::status_ok) return std::nullopt;
    bool written = store::db_new_table(table, contacts::new_table_record_slots) == store::status_ok;
    for (size_t k = 0; written && k < records.size(); ++k) {
      written = store::db_add_record(records[k].key, records[k].data, table) == store::status_ok;
    }
    written = written && store::db_check_integrity();
    store::db_close();
    if (written) {
      *failure = platform::sync_file(name);
      if (*failure) return name;
    }
    platform::remove_file(name);
    return std::nullopt;
  }
  return std::nullopt;
}

// Renames the damaged file to its kept name; that name, or nothing when it could not be renamed
// (*failure then holds why).
std::optional<std::string> keep_damaged_file(const std::string& path, platform::IoResult* failure) {
  const std::string kept = path + ".damaged-" + platform::local_time_stamp();
  for (int n = 1; n <= most_name_tries; ++n) {
    *failure = platform::rename_without_replacing(path, numbered(kept, n));
    if (*failure) return numbered(kept, n);
    if (!platform::already_exists(*failure)) return std::nullopt;
  }
  return std::nullopt;
}

enum class FileState { sound, damaged, not_database };

// The integrity check, read as a reader does (beside a writer too) and closed again before any
// file is renamed; the salvage that follows keeps every writer out while it reads. exit_ok and
// *state, or the status to end with once the error is reported: a file that is missing, in use,
// read-only, not a regular file or has a journal that could not be applied is never replaced.
int check_file(const std::string& path, FileState* state) {
  // A journal the file left under its old name before it was renamed goes back to the file's
  // journal name, so that the opening below completes its change.
  const std::string journal = store::db_journal_name(path);
  if (!platform::file_exists(journal)) {
    const std::string left = store::db_journal_left_by_another_name(path);
    if (!left.empty()) platform::rename_without_replacing(left, journal);
  }
  std::string reason;
  contacts::BookState opened = contacts::open_database_file(path, false, &reason);
  // An unfinished change is completed first: the file is then what its last command left.
  if (opened == contacts::BookState::opened && contacts::unfinished_change()) {
    store::db_close();
    opened = contacts::complete_pending_change(path, &reason);
  }
  if (opened == contacts::BookState::not_database) {
    *state = FileState::not_database;
    return exit_ok;
  }
  if (opened != contacts::BookState::opened) {
    return report_unusable(CommandContext{path}, opened, reason);
  }
  *state = store::db_check_integrity() ? FileState::sound : FileState::damaged;
  store::db_close();
  return exit_ok;
}

int replace_damaged_file(const std::string& path, const Salvaged& salvaged) {
  platform::IoResult failure;
  const std::optional<std::string> new_book = write_new_book(path, salvaged.contacts, &failure);
  if (!new_book) {
    print_error("cannot write a new file beside " + path + because(failure) +
                "; nothing was changed");
    return exit_failed;
  }
  const std::optional<std::string> kept = keep_damaged_file(path, &failure);
  if (!kept) {
    platform::remove_file(*new_book);
    print_error("cannot rename " + path + because(failure) + "; nothing was changed");
    return exit_failed;
  }
  if (const platform::IoResult renamed = platform::rename_without_replacing(*new_book, path);
      !renamed) {
    print_error("cannot rename " + *new_book + " to " + path + ": " + platform::reason(renamed) +
                "; the damaged file is kept as " + *kept + " and the recovered contacts are in " +
                *new_book);
    return exit_failed;
  }
  platform::sync_folder_of(path);
  std::string lost;
  for (const std::string& name : salvaged.lost_names) lost += (lost.empty() ? "" : ", ") + name;
  const uint64_t unnamed = salvaged.unreadable - salvaged.lost_names.size();
  if (!lost.empty()) {
    lost = " (" + lost +
           (unnamed > 0 ? " and " + std::to_string(unnamed) + " without a name" : "") + ")";
  }
  print("Recovered " + std::to_string(salvaged.contacts.size()) + " contacts; " +
        std::to_string(salvaged.unreadable) + " records could not be read" + shown(lost) +
        "; the damaged file is kept as " + *kept + ".\n");
  return exit_ok;
}

int run_recover(const CommandContext& context, const ParsedOptions&) {
  FileState state = FileState::sound;
  if (const int status = check_file(context.path, &state); status != exit_ok) return status;
  if (state == FileState::sound) {
    print(context.path + " is sound; nothing to recover.\n");
    return exit_ok;
  }
  store::SalvageResult salvage = store::db_salvage_file(context.path);
  for (int retries = 0;
       salvage.status == store::status_lock_refused && wait_to_retry(context, &retries);) {
    salvage = store::db_salvage_file(context.path);
  }
  if (salvage.status == store::status_lock_refused) {
    print_error(context.path + " is in use by another program");
    return exit_refused;
  }
  if (salvage.status != store::status_ok) {
    print_error("cannot read " + context.path);
    return exit_failed;
  }
  // A file that is no database at all (its first byte says so) and holds no record is left
  // alone: it is not an address book to replace.
  if (state == FileState::not_database && salvage.records.empty()) {
    print_error(context.path + " is not a database file; nothing to recover");
    return exit_failed;
  }
  return replace_damaged_file(context.path, contacts_of(salvage));
}

}  // namespace

Command recover_command() {
  return {
      .name = "recover",
      .summary =
          "save the contacts a damaged file still holds in a new sound file (the damaged one is "
          "kept)",
      .syntax = {.options = {wait_option}},
      .run = run_recover};
}

}  // namespace nw::cli
