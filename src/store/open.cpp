// Creating, opening and closing database files: the empty database written in one operation, the
// lock protocol's openings (a writer's, which recovers a killed writer's journal, and a reader's,
// which copies the file as one committed state), the map, making the file the current database,
// and ending it.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <namewell/store.h>
#include "platform/termination.h"
#include "platform/whole_files.h"
#include "store/byte_io.h"
#include "store/durability.h"
#include "store/format.h"
#include "store/journal.h"
#include "store/operation.h"
#include "store/state.h"
#include "store/tables.h"

namespace nw::store {

// A name without any dot gets the database extension; any dot (also in a folder name) keeps it.
std::string db_file_name(const std::string& path) {
  return path.find('.') == std::string::npos ? path + ".edb" : path;
}

namespace {

// The file that db_new_file and db_open_file use for a name. A link is resolved whole: the
// journal then lies beside the file itself, where an opening by the file's own name (or through
// another link) finds it.
std::string database_file_of(const std::string& path) {
  std::string name = db_file_name(path);
  std::string target;
  if (platform::is_link(name) && platform::full_path(name, &target)) return target;
  return name;
}

// When the file `name` was reached as `path`, a symbolic link: the link's name, beside which
// builds before the journal followed the file left their journal (LINK-journal); otherwise
// empty. Such a journal is read after the file's own and judged by content like any other, so
// it is applied only to the file it belongs to; no writer makes one any more.
std::string link_of(const std::string& path, const std::string& name) {
  std::string link = db_file_name(path);
  return link == name ? "" : link;
}

// Maps an open file as a writer's database and names its journal; false when the platform
// cannot map it. (A reader's database is its copy of the file, which no store ever reaches: no
// journal can be made for it, so every write is refused before it stores.)
bool map_database(platform::File file, const std::string& path, uint64_t size,
                  DatabaseFile* database) {
  database->file = file;
  database->size = size;
  database->path = path;
  database->journal.path = journal_path_of(path);
  return static_cast<bool>(platform::map_file(file, size, max_file_size, &database->map));
}

Status status_after(Recovery recovery) {
  switch (recovery) {
    case Recovery::refused:
      return status_journal_refused;
    case Recovery::unreadable:
      return status_journal_unreadable;
    case Recovery::needed:
    case Recovery::failed:
      return status_failed;
    case Recovery::none:
    case Recovery::recovered:
    case Recovery::ignored:
      break;
  }
  return status_ok;
}

// A writer's opening: the writer's lock, taken without waiting (a writer at work, or another
// program's lock on the file, refuses it at once: status_lock_refused with lock_exclusive, left
// to its work with lock_none), then a journal left by a killed writer is applied. Readers need
// no lock kept from them for that: they read the committed state from the file and the journal
// (open_for_reading_only). With lock_none the writer's lock is held only for the recovery.
Status open_for_writing(const std::string& path, const std::string& name, LockMode lock_mode,
                        platform::File* file, platform::IoResult* failure) {
  if (*failure = platform::open_for_update(name, file); !*failure) return status_failed;
  if (!platform::lock_for_writing(*file)) {
    return lock_mode == lock_exclusive ? status_lock_refused : status_ok;
  }
  Status status = status_after(recover_database(name, *file, RecoveryWork::recover, failure));
  if (const std::string link = link_of(path, name); status == status_ok && !link.empty()) {
    status = status_after(recover_database(link, *file, RecoveryWork::recover, failure));
  }
  if (lock_mode != lock_exclusive) platform::unlock_for_writing(*file);
  return status;
}

// How long a reader tries to copy one committed state beside a writer that keeps changing the
// file, before it gives up with status_changing.
constexpr auto reading_bound = std::chrono::seconds(2);

enum class Copy { made, changed, failed, unreadable };

// One try of a reader: a look at the journal, a copy of the file, a second look. The same
// journal both times means that the copy holds a committed state, or one from which the journal
// leads to it (a writer stopped or slow inside a change, or killed there, or between a durable
// commit and its write-back); the journal is then applied to the copy, never to the file.
// Copy::changed when the journal changed (try again), failed when the file cannot be read,
// unreadable when the journal is of a version this build does not read. A journal beside the
// link the file was reached by (`link`, when not empty) is looked at the same way and applied
// when the file's own has nothing to apply, as a writer's opening would.
Copy copy_committed_state(const std::string& name, const std::string& link,
                          const platform::File& file, uint64_t* room, DatabaseFile* database,
                          bool* unfinished) {
  const JournalView before = view_journal(name, file, false);
  const JournalView link_before = link.empty() ? JournalView{} : view_journal(link, file, false);
  if (before.found == Recovery::failed || link_before.found == Recovery::failed) {
    return Copy::changed;
  }
  uint64_t size = 0;
  if (!platform::file_size(file, &size)) return Copy::failed;
  size = std::min<uint64_t>(size, max_file_size);
  if (size == 0 && before.found == Recovery::none) return Copy::failed;
  platform::FileMap copy;
  const platform::IoResult copied = platform::copy_into_memory(file, size, &copy, *room);
  if (!copied) return platform::ended_early(copied) ? Copy::changed : Copy::failed;
  const JournalView after = view_journal(name, file, true);
  const JournalView link_after = link.empty() ? JournalView{} : view_journal(link, file, true);
  const bool same = same_journal(before, after) && same_journal(link_before, link_after);
  Recovery applied = Recovery::none;
  if (same) applied = apply_to_copy(after, &copy, &size, room);
  if (same && applied == Recovery::none) applied = apply_to_copy(link_after, &copy, &size, room);
  if (applied == Recovery::unreadable) {
    platform::unmap_file(&copy);
    return Copy::unreadable;
  }
  if (!same || applied == Recovery::failed || size == 0) {
    platform::unmap_file(&copy);
    return size == 0 ? Copy::failed : Copy::changed;
  }
  *unfinished = applied == Recovery::recovered && platform::test_writer_lock(file);
  database->file = file;
  database->size = size;
  database->path = name;
  database->journal.path = journal_path_of(name);
  database->journal.read_only = true;
  database->map = copy;
  return Copy::made;
}

// A reader's opening: it keeps no writer out and waits for none. The copy lock, shared, tells a
// writer that ends its session that a copy is under way (so it leaves its journal for the copy's
// second look); a file whose copy lock another program holds is read all the same.
Status open_for_reading_only(const std::string& name, const std::string& link, platform::File* file,
                             DatabaseFile* database, bool* unfinished) {
  if (!platform::open_for_reading(name, file)) return status_failed;
  const bool copy_locked = static_cast<bool>(platform::hold_copy_lock(*file));
  const auto give_up = std::chrono::steady_clock::now() + reading_bound;
  uint64_t room = 0;
  Copy copy = Copy::changed;
  for (int tries = 0; copy == Copy::changed; ++tries) {
    if (tries > 1 && std::chrono::steady_clock::now() >= give_up) break;
    if (tries > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    copy = copy_committed_state(name, link, *file, &room, database, unfinished);
  }
  if (copy_locked) platform::release_copy_lock(*file);
  if (copy == Copy::changed) return status_changing;
  if (copy == Copy::unreadable) return status_journal_unreadable;
  return copy == Copy::made ? status_ok : status_failed;
}

// Makes the file the current database with no table selected.
void make_current(DatabaseFile database) {
  save_record_positions();
  StoreState& state = store_state();
  state.files.push_back(std::move(database));
  state.current_file = static_cast<int>(state.files.size() - 1);
  state.current = &state.files.back();
  state.selected_table_header = -1;
  state.selected_table_name = Value::empty_sequence();
  close_journals_at_exit();
}

// The empty database of T table slots and F free slots: 27 + 16 T + 8 F bytes, zeros but for
// the DatabaseHeader, the TableDirectory's size word and count, and the FreeList's size word.
struct EmptyDatabase {
  uint64_t size;
  std::vector<Piece> pieces;
};

std::string word_string(uint64_t w) {
  uint8_t bytes[word_size];
  word_to_bytes(static_cast<uint32_t>(w), bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

EmptyDatabase empty_database(uint64_t table_slots, uint64_t free_slots) {
  const uint64_t directory_bytes = table_header_size * table_slots;
  std::string head = {static_cast<char>(magic_byte), static_cast<char>(format_version_major),
                      static_cast<char>(format_version_minor)};
  head += word_string(header_size + size_word_size);                 // the TableDirectory
  head += word_string(0);                                            // the free count
  head += word_string(empty_database_fixed_size + directory_bytes);  // the FreeList
  head += word_string(table_directory_overhead + directory_bytes);   // the directory's size word
  head += word_string(0);                                            // its table count
  const uint64_t free_list_size_at = head.size() + directory_bytes;
  return EmptyDatabase{
      empty_database_fixed_size + directory_bytes + free_entry_size * free_slots,
      {Piece{0, head},
       Piece{free_list_size_at, word_string(free_entry_size * free_slots + size_word_size)}}};
}

// True when the call succeeded; otherwise its failure is the reason db_failure_reason gives for
// the opening or creation under way.
bool opening_noted(platform::IoResult result) {
  if (!result) store_state().opening_failure = result;
  return static_cast<bool>(result);
}

// Writes the empty database into an empty file.
bool write_empty_database(const platform::File& file, const EmptyDatabase& empty) {
  if (!opening_noted(platform::set_file_size(file, empty.size))) return false;
  for (const Piece& piece : empty.pieces) {
    if (!opening_noted(
            platform::write_at(file, piece.position, piece.bytes.data(), piece.bytes.size()))) {
      return false;
    }
  }
  return true;
}

// Where the file system can neither rename without replacing nor make a second name (network
// file systems, FAT, FUSE): the file is made at its own name, exclusively, while a creation
// journal beside it names its whole content, so that a process killed on the way leaves no file
// or one that the next opening finishes. The file is locked while it is being written; a file
// locked by another process before this one could lock it is that process's to finish.
Status create_in_place(const std::string& name, LockMode lock_mode, const EmptyDatabase& empty,
                       platform::File* file) {
  Journal journal;
  journal.path = journal_path_of(name);
  if (!start_creation_journal(&journal, empty.size, empty.pieces)) {
    opening_noted(journal.failure);
    return status_failed;
  }
  const platform::IoResult created = platform::create_new_file(name, file);
  if (!platform::already_exists(created)) opening_noted(created);
  if (created && !platform::lock_for_writing(*file)) {
    platform::close_file(file);
    close_journal_file(&journal);
    return status_lock_refused;
  }
  // A reader that opens the file while it is being written completes it in its copy from the
  // creation journal.
  const bool written = created && write_empty_database(*file, empty);
  if (written && lock_mode != lock_exclusive) platform::unlock_for_writing(*file);
  if (created && !written) {
    platform::close_file(file);
    platform::remove_file(name);
  }
  remove_journal(&journal);
  if (written) return status_ok;
  return platform::already_exists(created) ? status_exists : status_failed;
}

// Makes the new file complete under a name of its own (the journal's, which no live database
// uses: the file does not exist) and then gives it its name, so that a process killed on the
// way never leaves a file that is not a database under the database's name. Whatever has the
// draft's name (a journal left beside a vanished file, a link) goes by its name, and the draft
// is made exclusively, mode 0600. When the rename fails for any reason but the name being taken
// (the file system has no rename that refuses to replace, nor hard links), the file is made in
// place instead.
Status create_database_file(const std::string& name, LockMode lock_mode, uint64_t tables,
                            uint64_t frees, platform::File* file) {
  const EmptyDatabase empty = empty_database(tables, frees);
  const std::string draft = journal_path_of(name);
  if (!opening_noted(platform::remove_file(draft)) ||
      !opening_noted(platform::create_new_file(draft, file))) {
    return status_failed;
  }
  Status status = status_ok;
  bool in_place = false;
  if (lock_mode == lock_exclusive && !platform::lock_for_writing(*file)) {
    status = status_lock_refused;
  } else if (!write_empty_database(*file, empty)) {
    status = status_failed;
  } else {
    const platform::IoResult renamed = platform::rename_without_replacing(draft, name);
    if (renamed) return status_ok;
    status = platform::already_exists(renamed) ? status_exists : status_failed;
    in_place = !platform::already_exists(renamed);
    if (in_place) opening_noted(renamed);
  }
  platform::close_file(file);
  platform::remove_file(draft);
  return in_place ? create_in_place(name, lock_mode, empty, file) : status;
}

}  // namespace

Status db_new_file(const std::string& path, LockMode lock_mode, int table_slots, int free_slots) {
  if (lock_mode == lock_read_only) return status_failed;
  const uint64_t tables = table_slots > 0 ? static_cast<uint64_t>(table_slots) : 0;
  const uint64_t frees = free_slots > 0 ? static_cast<uint64_t>(free_slots) : 0;
  if (empty_database_fixed_size + table_header_size * tables + free_entry_size * frees >
      max_file_size) {
    return status_failed;
  }
  const std::string name = database_file_of(path);
  store_state().opening_failure = {};
  if (platform::can_open_for_reading(name)) return status_exists;
  platform::File file;
  const Status status = create_database_file(name, lock_mode, tables, frees, &file);
  if (status != status_ok) return status;
  uint64_t size = 0;
  DatabaseFile database;
  if (!opening_noted(platform::file_size(file, &size)) ||
      !map_database(file, name, size, &database)) {
    platform::close_file(&file);
    return status_failed;
  }
  store_state().opening_failure = {};
  make_current(std::move(database));
  return status_ok;
}

Status db_open_file(const std::string& path, LockMode lock_mode) {
  const std::string name = database_file_of(path);
  if (lock_mode == lock_shared) lock_mode = lock_exclusive;
  platform::File file;
  DatabaseFile database;
  bool unfinished = false;
  platform::IoResult failure;
  const Status opened =
      lock_mode == lock_read_only
          ? open_for_reading_only(name, link_of(path, name), &file, &database, &unfinished)
          : open_for_writing(path, name, lock_mode, &file, &failure);
  store_state().opening_failure = failure;
  if (opened != status_ok) {
    platform::unmap_file(&database.map);
    platform::close_file(&file);
    return opened;
  }
  // Bytes beyond the largest position a word can name are not part of the database.
  if (lock_mode != lock_read_only) {
    uint64_t size = 0;
    const platform::IoResult sized = platform::file_size(file, &size);
    size = std::min<uint64_t>(size, max_file_size);
    if (!sized || size == 0 || !map_database(file, name, size, &database)) {
      platform::close_file(&file);
      return status_failed;
    }
  }
  if (database.map.data[0] != magic_byte) {
    platform::unmap_file(&database.map);
    platform::close_file(&file);
    return status_failed;
  }
  database.unfinished_change = unfinished;
  make_current(std::move(database));
  return status_ok;
}

std::string db_journal_left_by_another_name(const std::string& path) {
  const std::string name = database_file_of(path);
  platform::File file;
  if (!platform::open_for_reading(name, &file)) return "";
  std::string found = journal_left_by_another_name(name, file);
  platform::close_file(&file);
  return found;
}

std::string db_journal_name(const std::string& path) {
  return journal_path_of(database_file_of(path));
}

bool db_unfinished_change() {
  const StoreState& state = store_state();
  return state.current_file != -1 && state.current->unfinished_change;
}

void save_record_positions() {
  StoreState& state = store_state();
  if (state.selected_table_header <= 0) return;
  for (PositionCacheEntry& entry : state.position_cache) {
    if (entry.file == state.current_file && entry.table_header == state.selected_table_header) {
      entry.positions = state.record_positions;
      return;
    }
  }
  state.position_cache.push_back(
      PositionCacheEntry{state.current_file, state.selected_table_header, state.record_positions});
}

// Handles are indexes into files: the file's slot goes, so what refers to later files by handle
// moves down by one.
void db_close() {
  StoreState& state = store_state();
  if (state.current_file == -1) return;
  const int closed = state.current_file;
  DatabaseFile& f = current_database();
  // A termination request waits, so its cleanup never meets a half-closed journal.
  platform::defer_termination();
  close_journal(f);
  platform::unmap_file(&f.map);
  platform::close_file(&f.file);
  state.files.erase(state.files.begin() + closed);
  std::erase_if(state.position_cache,
                [closed](const PositionCacheEntry& entry) { return entry.file == closed; });
  for (PositionCacheEntry& entry : state.position_cache) {
    if (entry.file > closed) --entry.file;
  }
  state.current_file = -1;
  state.current = nullptr;
  state.selected_table_header = -1;
  state.selected_table_name = Value::empty_sequence();
  state.record_positions = RecordPositions{};
  platform::allow_termination();
}

void reset_store_state() {
  StoreState& state = store_state();
  for (DatabaseFile& file : state.files) {
    close_journal(file);
    platform::unmap_file(&file.map);
    platform::close_file(&file.file);
  }
  const bool exit_cleanup_registered = state.exit_cleanup_registered;
  state = StoreState{};
  state.exit_cleanup_registered = exit_cleanup_registered;
}

}  // namespace nw::store
