// The write path's life cycle: the undo entries and journal records each write leaves, the
// operation scope, completing a change or rolling it back, the refusals, and batches (db_begin,
// db_commit, db_rollback).
#include "store/operation.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/termination.h"
#include "store/durability.h"
#include "store/errors.h"
#include "store/state.h"

namespace nw::store {

namespace {

// Puts n bytes at a position below the database's length, in the map or the tail.
void restore_bytes(DatabaseFile& f, uint64_t position, const uint8_t* bytes, size_t n) {
  if (position < f.size) {
    const size_t in_map = std::min<uint64_t>(n, f.size - position);
    put_in_map(f, position, bytes, in_map);
    position += in_map;
    bytes += in_map;
    n -= in_map;
  }
  if (n > 0) std::memcpy(f.tail.data() + (position - f.size), bytes, n);
}

// The fingerprint, computed in one pass the first time a write needs it after opening.
uint64_t known_fingerprint(DatabaseFile& f) {
  if (!f.fingerprint.known()) f.fingerprint.compute(f.content());
  return f.fingerprint.value(f.content());
}

ChangeMark mark_of(const DatabaseFile& f) {
  return ChangeMark{f.undo.size(), f.undo_bytes.size(), f.logical_size(), journal_mark(f.journal)};
}

void mark_dirty(DatabaseFile& f, uint64_t position, uint64_t n) {
  const uint64_t end = std::min(position + n, f.size);
  if (n == 0 || position >= end) return;
  const uint64_t last = (end - 1) / dirty_page_size;
  if (f.dirty_pages.size() <= last / 64) f.dirty_pages.resize(last / 64 + 1, 0);
  for (uint64_t page = position / dirty_page_size; page <= last; ++page) {
    uint64_t& word = f.dirty_pages[page / 64];
    const uint64_t bit = uint64_t{1} << (page % 64);
    if ((word & bit) == 0) ++f.dirty_page_count;
    word |= bit;
  }
}

// Durable mode: the new bytes of a range, as one record or two where it crosses into the tail.
bool record_new_bytes(DatabaseFile& f, uint64_t position, uint64_t n) {
  mark_dirty(f, position, n);
  if (position < f.size) {
    const uint64_t in_map = std::min(n, f.size - position);
    if (!journal_kept(f, append_record(&f.journal, position, f.map.data + position, in_map))) {
      return false;
    }
    position += in_map;
    n -= in_map;
  }
  return n == 0 || journal_kept(f, append_record(&f.journal, position,
                                                 f.tail.data() + (position - f.size), n));
}

// Durable mode: every range changed since the mark, with its bytes now, and a commit record.
// The records of one commit all hold the bytes as the commit leaves them, so their order does
// not matter and ranges written more than once (the FreeList's tail moved twice by a deletion,
// a word stored into a moved run) go to the journal once: the ranges are sorted and joined
// where they overlap or touch.
bool record_change(DatabaseFile& f, const ChangeMark& mark) {
  struct Range {
    uint64_t start;
    uint64_t end;
  };
  std::vector<Range> ranges;
  ranges.reserve(f.undo.size() - mark.undo + 1);
  for (size_t k = mark.undo; k < f.undo.size(); ++k) {
    const DatabaseFile::UndoRecord& record = f.undo[k];
    const bool moved = record.moved_length > 0;
    const uint64_t start = moved ? record.moved_to : record.position;
    ranges.push_back(Range{start, start + (moved ? record.moved_length : record.length)});
  }
  const uint64_t end = f.logical_size();
  if (end > mark.logical_size) ranges.push_back(Range{mark.logical_size, end});
  std::sort(ranges.begin(), ranges.end(),
            [](const Range& x, const Range& y) { return x.start < y.start; });
  for (size_t k = 0; k < ranges.size();) {
    Range joined = ranges[k];
    for (++k; k < ranges.size() && ranges[k].start <= joined.end; ++k) {
      joined.end = std::max(joined.end, ranges[k].end);
    }
    if (joined.end > joined.start &&
        !record_new_bytes(f, joined.start, joined.end - joined.start)) {
      return false;
    }
  }
  return journal_kept(f, append_commit(&f.journal, end, known_fingerprint(f)));
}

// Kill-safe mode: the appended bytes reach the file in one write.
bool write_tail(DatabaseFile& f) {
  if (f.tail.empty()) return true;
  const uint64_t grown = f.size + f.tail.size();
  // The file grows first: a map can be extended only over bytes the file already holds.
  if (!noted(f, platform::write_at(f.file, f.size, f.tail.data(), f.tail.size())) ||
      !noted(f, platform::ensure_mapped(f.file, grown, &f.map))) {
    platform::cut_back_mapped_file(f.file, f.size, &f.map);
    return false;
  }
  f.size = grown;
  f.tail.clear();
  return true;
}

void forget_undo(DatabaseFile& f) {
  f.undo.clear();
  f.undo_bytes.clear();
}

// Buffers that one large operation grew (a FreeList moved whole, a batch's FreeList kept in
// memory) go back to the system once they are empty, so the memory a file keeps between
// operations stays small.
void release_large_buffers(DatabaseFile& f) {
  constexpr size_t kept_bytes = size_t{1} << 16;
  const bool large_tail = f.tail.empty() && f.tail.capacity() > kept_bytes;
  const bool large_undo = f.undo_bytes.empty() && f.undo_bytes.capacity() > kept_bytes;
  std::vector<FreeEntry>& entries = f.deferred_free_list.entries;
  const bool large_list = entries.empty() && entries.capacity() * sizeof(FreeEntry) > kept_bytes;
  if (!large_tail && !large_undo && !large_list) return;
  if (large_tail) std::string().swap(f.tail);
  if (large_undo) std::vector<uint8_t>().swap(f.undo_bytes);
  if (large_list) std::vector<FreeEntry>().swap(entries);
  platform::return_free_memory();
}

}  // namespace

// Stores n bytes into the map at position: in kill-safe mode through the platform, since they
// reach the file; in durable mode into this process's copy.
void put_in_map(DatabaseFile& f, uint64_t position, const void* data, size_t n) {
  if (f.durable) {
    std::memcpy(f.map.data + position, data, n);
  } else {
    platform::store_to_map(f.file, &f.map, position, data, n);
  }
}

void move_in_map(DatabaseFile& f, uint64_t from, uint64_t to, size_t n) {
  if (f.durable) {
    std::memmove(f.map.data + to, f.map.data + from, n);
  } else {
    platform::move_in_map(f.file, &f.map, from, to, n);
  }
}

// Keeps the n bytes at position (below the length the operation started with) for a roll-back.
void keep_undo(DatabaseFile& f, uint64_t position, size_t n) {
  f.undo.push_back(DatabaseFile::UndoRecord{position, static_cast<uint32_t>(n)});
  if (position < f.size) {
    const size_t in_map = std::min<uint64_t>(n, f.size - position);
    f.undo_bytes.insert(f.undo_bytes.end(), f.map.data + position, f.map.data + position + in_map);
    position += in_map;
    n -= in_map;
  }
  if (n > 0) {
    const auto* tail = reinterpret_cast<const uint8_t*>(f.tail.data()) + (position - f.size);
    f.undo_bytes.insert(f.undo_bytes.end(), tail, tail + n);
  }
}

// The running operation's first write: where it began, and in kill-safe mode the journal says
// an operation is under way before the first store. False (the operation refused) when the
// journal cannot be made.
bool begin_change(DatabaseFile& f) {
  if (f.changing) return true;
  // Every store from here on is announced to the fingerprint, so it must be known first.
  if (!f.fingerprint.known()) f.fingerprint.compute(f.content());
  if (!f.durable && !f.journal.active) {
    if (!f.journal.is_open() &&
        !journal_kept(f, start_journal(&f.journal, JournalMode::undo, f.size))) {
      f.refusal = Refusal::write_failed;
      return false;
    }
    activate_undo(&f.journal, f.size, known_fingerprint(f));
  }
  f.operation_start = mark_of(f);
  f.changing = true;
  return true;
}

// In kill-safe mode, the bytes a store into the map overwrites go to the journal first.
bool journal_overwrite(DatabaseFile& f, uint64_t position, size_t n) {
  if (f.durable || journal_kept(f, append_record(&f.journal, position, f.map.data + position, n))) {
    return true;
  }
  f.refusal = Refusal::write_failed;
  return false;
}

// The stores and moves of a roll-back are not announced to the fingerprint, so it is forgotten:
// the next write computes it again from the content (roll-backs are rare: a refused operation,
// db_rollback).
void roll_back_to(DatabaseFile& f, const ChangeMark& mark) {
  size_t end = f.undo_bytes.size();
  for (size_t k = f.undo.size(); k-- > mark.undo;) {
    const DatabaseFile::UndoRecord& record = f.undo[k];
    if (record.moved_length > 0) {
      move_in_map(f, record.moved_to, record.moved_from, record.moved_length);
    }
    end -= record.length;
    restore_bytes(f, record.position, f.undo_bytes.data() + end, record.length);
  }
  f.undo.resize(mark.undo);
  f.undo_bytes.resize(mark.undo_bytes);
  f.tail.resize(mark.logical_size - f.size);
  f.fingerprint.forget();
  f.free_list.mark_stale();
}

Refusal complete_change(DatabaseFile& f, const ChangeMark& mark) {
  bool kept;
  if (f.durable) {
    kept = record_change(f, mark);
    if (!kept) drop_records_after(&f.journal, mark.journal);
  } else {
    kept = write_tail(f);
  }
  if (!kept) roll_back_to(f, mark);
  if (!f.durable && f.journal.active) end_undo(&f.journal);
  forget_undo(f);
  release_large_buffers(f);
  if (!kept) return Refusal::write_failed;
  if (f.durable) checkpoint_when_due(f);
  return Refusal::none;
}

namespace {

// Ends the running operation on one file: a refused one is rolled back (and within a batch its
// journal records dropped); a completed one outside a batch is committed.
Refusal finish_operation(DatabaseFile& f) {
  const Refusal refusal = f.refusal;
  f.refusal = Refusal::none;
  if (refusal != Refusal::none) {
    f.deferred_free_list.undo_operation();
  } else {
    f.deferred_free_list.end_operation();
  }
  if (!f.changing) {
    if (refusal != Refusal::none) f.free_list.mark_stale();
    return refusal;
  }
  f.changing = false;
  if (refusal != Refusal::none) {
    roll_back_to(f, f.operation_start);
    if (f.in_batch) {
      drop_records_after(&f.journal, f.operation_start.journal);
    } else {
      if (!f.durable && f.journal.active) end_undo(&f.journal);
      forget_undo(f);
    }
    return refusal;
  }
  if (f.in_batch) return Refusal::none;
  return complete_change(f, f.operation_start);
}

// Ends the outermost operation on every file; when one was rolled back, the table layer brings
// the selected table in step.
Refusal end_operation() {
  StoreState& state = store_state();
  Refusal first = Refusal::none;
  for (DatabaseFile& f : state.files) {
    const Refusal refusal = finish_operation(f);
    if (first == Refusal::none) first = refusal;
  }
  if (first != Refusal::none) selection_after_roll_back(RolledBack::operation);
  return first;
}

void roll_back_batch(DatabaseFile& f) {
  f.deferred_free_list.forget();
  f.deferred_free_list.moved_bytes = 0;
  roll_back_to(f, f.batch_start);
  f.undo.clear();
  f.undo_bytes.clear();
  if (!f.durable && f.journal.active) end_undo(&f.journal);
  f.in_batch = false;
}

}  // namespace

// Termination requests wait while an operation runs, so none can leave a file half-changed.
OperationScope::OperationScope() : active_(true) {
  platform::defer_termination();
  ++store_state().operation_depth;
}

OperationScope::~OperationScope() {
  finish();
}

Refusal OperationScope::finish() {
  if (!active_) return Refusal::none;
  active_ = false;
  Refusal refusal;
  StoreState& state = store_state();
  if (--state.operation_depth > 0) {
    refusal = state.current_file < 0 ? Refusal::none : current_database().refusal;
  } else {
    refusal = end_operation();
  }
  platform::allow_termination();
  return refusal;
}

void refuse_as_damaged() {
  DatabaseFile& f = current_database();
  if (f.refusal == Refusal::none) f.refusal = Refusal::damaged;
}

bool operation_refused() {
  return current_database().refusal != Refusal::none;
}

Status status_of(Refusal refusal) {
  switch (refusal) {
    case Refusal::none:
      return status_ok;
    case Refusal::too_large:
      return status_full;
    case Refusal::damaged:
      return status_damaged;
    case Refusal::write_failed:
      break;
  }
  return status_failed;
}

// A write refusal's details: the call's, then the system's reason for the failure.
Value with_failure_reason(const Value& details) {
  Value extended = details;
  extended.append(Value(db_failure_reason()));
  return extended;
}

void record_refusal(Refusal refusal, const char* routine, const Value& details) {
  switch (refusal) {
    case Refusal::none:
      return;
    case Refusal::too_large:
      record_error(file_too_large, routine, details);
      return;
    case Refusal::damaged:
      record_error(damaged_file, routine, details);
      return;
    case Refusal::write_failed:
      record_error(write_failed, routine, with_failure_reason(details));
      return;
  }
}

void close_journal(DatabaseFile& f) {
  if (f.in_batch) roll_back_batch(f);
  finish_journal(f);
}

Status db_begin() {
  DatabaseFile* f = database_between_operations();
  if (f == nullptr || f->in_batch) return status_failed;
  // A termination request waits, so its roll-back never meets a batch without its start.
  platform::defer_termination();
  f->batch_start = ChangeMark{0, 0, f->logical_size(), journal_mark(f->journal)};
  f->in_batch = true;
  f->deferred_free_list.forget();
  f->deferred_free_list.moved_bytes = 0;
  platform::allow_termination();
  return status_ok;
}

Status db_commit() {
  DatabaseFile* f = database_between_operations();
  if (f == nullptr || !f->in_batch) return status_failed;
  platform::defer_termination();
  // A FreeList the batch kept in memory goes into the file first, as the batch's last change.
  if (f->deferred_free_list.active && !store_state().write_back_free_list()) {
    roll_back_batch(*f);
    selection_after_roll_back(RolledBack::batch);
    platform::allow_termination();
    return status_failed;
  }
  f->in_batch = false;
  const Refusal refusal = complete_change(*f, f->batch_start);
  if (refusal != Refusal::none) selection_after_roll_back(RolledBack::batch);
  platform::allow_termination();
  return refusal == Refusal::none ? status_ok : status_failed;
}

Status db_rollback() {
  DatabaseFile* f = database_between_operations();
  if (f == nullptr || !f->in_batch) return status_failed;
  platform::defer_termination();
  roll_back_batch(*f);
  selection_after_roll_back(RolledBack::batch);
  platform::allow_termination();
  return status_ok;
}

}  // namespace nw::store
