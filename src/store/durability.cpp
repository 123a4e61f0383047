// db_sync and durable mode, checkpoints, and the journal's end at db_close and at the process's
// end.
#include "store/durability.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include <namewell/store.h>
#include "platform/termination.h"
#include "platform/whole_files.h"
#include "store/format.h"
#include "store/operation.h"

namespace nw::store {

namespace {

// How long the end of a session waits for readers' copies before it leaves its journal for them.
constexpr int copy_wait_milliseconds = 200;

// True when no reader is copying the file. A reader that began its copy before this session's
// last change would find nothing beside the file to tell it that the file changed under it were
// the journal gone: while one copies (a slow one, or one stopped inside its copy), the journal
// stays, holding nothing to apply, and the next writer's opening removes it.
bool copies_ended(const DatabaseFile& f) {
  return platform::copies_end_within(f.file, copy_wait_milliseconds);
}

bool has_pending_bytes(const DatabaseFile& f) {
  return f.dirty_page_count > 0 || !f.tail.empty();
}

// Calls visit(start, length) for each run of pages of the map set in the bitmap (count of them
// set), in the file's order.
template <typename Visit>
bool for_each_run(const DatabaseFile& f, const std::vector<uint64_t>& bitmap, uint64_t count,
                  Visit visit) {
  const uint64_t pages = (f.size + dirty_page_size - 1) / dirty_page_size;
  uint64_t page = 0;
  const auto set = [&bitmap](uint64_t p) {
    return p / 64 < bitmap.size() && (bitmap[p / 64] >> (p % 64) & 1) != 0;
  };
  while (page < pages && count > 0) {
    if (page % 64 == 0 && (page / 64 >= bitmap.size() || bitmap[page / 64] == 0)) {
      page += 64;
      continue;
    }
    if (!set(page)) {
      ++page;
      continue;
    }
    uint64_t last = page;
    while (last + 1 < pages && set(last + 1)) ++last;
    const uint64_t start = page * dirty_page_size;
    const uint64_t end = std::min(f.size, (last + 1) * dirty_page_size);
    if (!visit(start, end - start)) return false;
    page = last + 1;
  }
  return true;
}

// Calls visit(start, length) for each run of changed pages of the map, in the file's order.
template <typename Visit>
bool for_each_dirty_run(const DatabaseFile& f, Visit visit) {
  return for_each_run(f, f.dirty_pages, f.dirty_page_count, visit);
}

// The pages just written back keep this process's copies, which hold what the file now holds:
// dropping them at every write-back would cost a call, and a page fault and a copy at the next
// change of each. They go once there are more than the checkpoint limit's number of them. The
// page holding the file's end goes at once when bytes were appended after it: its copy reads
// zeros where the file now has them.
bool keep_copies_of_written_pages(DatabaseFile& f, uint64_t grown) {
  if (f.copied_pages.size() < f.dirty_pages.size()) f.copied_pages.resize(f.dirty_pages.size(), 0);
  for (size_t k = 0; k < f.dirty_pages.size(); ++k) {
    f.copied_page_count += std::popcount(f.dirty_pages[k] & ~f.copied_pages[k]);
    f.copied_pages[k] |= f.dirty_pages[k];
  }
  if (!f.tail.empty() && f.size % dirty_page_size != 0) {
    const uint64_t page = f.size / dirty_page_size;
    if (!noted(f, platform::forget_private_copies(f.file, grown, &f.map, page * dirty_page_size,
                                                  f.size - page * dirty_page_size))) {
      return false;
    }
    if (page / 64 < f.copied_pages.size() && (f.copied_pages[page / 64] >> (page % 64) & 1) != 0) {
      f.copied_pages[page / 64] &= ~(uint64_t{1} << (page % 64));
      --f.copied_page_count;
    }
  }
  if (f.copied_page_count <= store_state().checkpoint_limits.dirty_pages) return true;
  const bool forgotten = for_each_run(
      f, f.copied_pages, f.copied_page_count, [&f, grown](uint64_t start, uint64_t length) {
        return noted(f, platform::forget_private_copies(f.file, grown, &f.map, start, length));
      });
  std::fill(f.copied_pages.begin(), f.copied_pages.end(), 0);
  f.copied_page_count = 0;
  return forgotten;
}

// Writes the changed pages of the map and the tail into the file. Allocates nothing, so the
// termination cleanup may call it.
bool write_pending_bytes(DatabaseFile& f) {
  const bool pages_written = for_each_dirty_run(f, [&f](uint64_t start, uint64_t length) {
    return noted(f, platform::write_at(f.file, start, f.map.data + start, length));
  });
  return pages_written &&
         (f.tail.empty() ||
          noted(f, platform::write_at(f.file, f.size, f.tail.data(), f.tail.size())));
}

// Durable mode, once the journal holds every committed operation on stable storage: the file
// gets their bytes, and the map reads them from the file (or from copies that hold the same).
// Readers beside it take the committed state from the file and the journal, which holds every
// byte written here, also when a write-back fails half-way and leaves the file a mix of two
// states.
bool apply_to_file(DatabaseFile& f) {
  if (!has_pending_bytes(f)) return true;
  if (!write_pending_bytes(f)) return false;
  const uint64_t grown = f.logical_size();
  if (!keep_copies_of_written_pages(f, grown) ||
      !noted(f, platform::ensure_mapped(f.file, grown, &f.map))) {
    return false;
  }
  f.size = grown;
  f.tail.clear();
  std::fill(f.dirty_pages.begin(), f.dirty_pages.end(), 0);
  f.dirty_page_count = 0;
  f.file_unsynced = true;
  return true;
}

bool checkpoint(DatabaseFile& f) {
  if (f.journal.unsynced && !journal_kept(f, sync_journal(&f.journal))) return false;
  if (!apply_to_file(f)) return false;
  if (f.file_unsynced && !noted(f, platform::sync_file(f.file))) return false;
  f.file_unsynced = false;
  restart_redo(&f.journal, f.size);
  return journal_kept(f, sync_journal(&f.journal));
}

// Kill-safe to durable mode: the file as it stands goes to stable storage, the journal starts
// over in redo mode (on stable storage too, so no older content of it can ever be taken for
// it), and the map becomes copy-on-write.
bool enter_durable_mode(DatabaseFile& f) {
  if (!noted(f, platform::sync_file(f.file, &f.map))) return false;
  if (!journal_kept(f, start_journal(&f.journal, JournalMode::redo, f.size)) ||
      !journal_kept(f, sync_journal(&f.journal))) {
    f.journal.mode = JournalMode::undo;
    return false;
  }
  platform::FileMap private_map;
  if (!noted(f, platform::map_file_copy_on_write(f.file, f.size, max_file_size, &private_map))) {
    f.journal.mode = JournalMode::undo;
    return false;
  }
  platform::unmap_file(&f.map);
  f.map = private_map;
  f.durable = true;
  f.dirty_pages.clear();
  f.dirty_page_count = 0;
  f.copied_pages.clear();
  f.copied_page_count = 0;
  return true;
}

// Once the journal is on stable storage every committed operation is durable: a file that does
// not take their bytes now keeps them pending, for the next db_sync, checkpoint or db_close (or
// the next opening's recovery), so db_sync does not report a failure for it.
bool sync_durable(DatabaseFile& f) {
  if (f.journal.unsynced && !journal_kept(f, sync_journal(&f.journal))) return false;
  apply_to_file(f);
  return true;
}

// Durable mode at the end: every committed byte reaches the file and stable storage before the
// journal goes, and the journal's removal reaches stable storage too. On any failure the
// journal stays, so the next opening recovers. Allocates nothing.
void finish_durable(DatabaseFile& f) {
  if (f.journal.unsynced && !journal_kept(f, sync_journal(&f.journal))) return;
  if (!write_pending_bytes(f)) return;
  if (!noted(f, platform::sync_file(f.file))) return;
  if (!copies_ended(f)) {
    restart_redo(&f.journal, f.logical_size());
    close_journal_file(&f.journal);
    return;
  }
  remove_journal(&f.journal);
  platform::sync_folder_of(f.journal.path);
}

// At the process's end, or on a termination request between operations (one inside an operation
// waits for its end): an open batch is rolled back and every journal finished, so only the files
// are left, each as its last completed change left it. Allocates nothing.
void close_every_journal() {
  for (DatabaseFile& f : store_state().files) close_journal(f);
}

}  // namespace

DatabaseFile* database_between_operations() {
  if (store_state().current_file == -1 || operation_running()) return nullptr;
  return &current_database();
}

void finish_journal(DatabaseFile& f) {
  if (!f.journal.is_open()) return;
  if (f.durable) {
    finish_durable(f);
  } else if (copies_ended(f)) {
    remove_journal(&f.journal);
  } else {
    close_journal_file(&f.journal);
  }
}

void checkpoint_when_due(DatabaseFile& f) {
  if (f.in_batch) return;
  const CheckpointLimits& limits = store_state().checkpoint_limits;
  if (f.journal.end > limits.journal_bytes || f.dirty_page_count > limits.dirty_pages) {
    checkpoint(f);
  }
}

void close_journals_at_exit() {
  StoreState& state = store_state();
  if (state.exit_cleanup_registered) return;
  state.exit_cleanup_registered = true;
  std::atexit(close_every_journal);
  platform::also_at_termination(close_every_journal);
  platform::catch_termination();
}

bool db_batch_open() {
  const StoreState& state = store_state();
  return state.current_file != -1 && state.current->in_batch;
}

Status db_sync() {
  DatabaseFile* f = database_between_operations();
  if (f == nullptr || f->in_batch) return status_failed;
  platform::defer_termination();
  const bool synced = f->durable ? sync_durable(*f) : enter_durable_mode(*f);
  platform::allow_termination();
  return synced ? status_ok : status_failed;
}

}  // namespace nw::store
