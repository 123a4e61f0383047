// The byte I/O over the map and the tail buffer, the undo entries, the journal records of each
// store, and the operation scope.
#include "store/byte_io.h"

#include <cstring>

#include "platform/memory.h"
#include "platform/termination.h"
#include "store/durability.h"
#include "store/errors.h"
#include "store/format.h"
#include "store/state.h"

namespace nw::store {

namespace {

int operation_depth = 0;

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

ChangeMark mark_of(const DatabaseFile& f) {
  return ChangeMark{f.undo.size(), f.undo_bytes.size(), f.logical_size(), journal_mark(f.journal)};
}

// The running operation's first write: where it began, and in kill-safe mode the journal says
// an operation is under way before the first store. False (the operation refused) when the
// journal cannot be made.
bool begin_change(DatabaseFile& f) {
  if (f.changing) return true;
  if (!f.durable && !f.journal.active) {
    if (!f.journal.is_open() &&
        !start_journal(&f.journal, JournalMode::undo, f.journal.database_number, f.size)) {
      f.refusal = Refusal::write_failed;
      return false;
    }
    activate_undo(&f.journal, f.size);
  }
  f.operation_start = mark_of(f);
  f.changing = true;
  return true;
}

// In kill-safe mode, the bytes a store into the map overwrites go to the journal first.
bool journal_overwrite(DatabaseFile& f, uint64_t position, size_t n) {
  if (f.durable || append_record(&f.journal, position, f.map.data + position, n)) return true;
  f.refusal = Refusal::write_failed;
  return false;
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
    if (!append_record(&f.journal, position, f.map.data + position, in_map)) return false;
    position += in_map;
    n -= in_map;
  }
  return n == 0 || append_record(&f.journal, position, f.tail.data() + (position - f.size), n);
}

// Durable mode: every range changed since the mark, with its bytes now, and a commit record.
bool record_change(DatabaseFile& f, const ChangeMark& mark) {
  for (size_t k = mark.undo; k < f.undo.size(); ++k) {
    const DatabaseFile::UndoRecord& record = f.undo[k];
    const bool moved = record.moved_length > 0;
    if (!record_new_bytes(f, moved ? record.moved_to : record.position,
                          moved ? record.moved_length : record.length)) {
      return false;
    }
  }
  const uint64_t end = f.logical_size();
  if (end > mark.logical_size && !record_new_bytes(f, mark.logical_size, end - mark.logical_size)) {
    return false;
  }
  return append_commit(&f.journal, end);
}

// Kill-safe mode: the appended bytes reach the file in one write.
bool write_tail(DatabaseFile& f) {
  if (f.tail.empty()) return true;
  const uint64_t grown = f.size + f.tail.size();
  // The file grows first: a map can be extended only over bytes the file already holds.
  if (!platform::write_at(f.file, f.size, f.tail.data(), f.tail.size()) ||
      !platform::ensure_mapped(f.file, grown, &f.map)) {
    platform::set_file_size(f.file, f.size);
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

// Buffers that one large operation grew (a FreeList moved whole) go back to the system once they
// are empty, so the memory a file keeps between operations stays small.
void release_large_buffers(DatabaseFile& f) {
  constexpr size_t kept_bytes = size_t{1} << 16;
  const bool large_tail = f.tail.empty() && f.tail.capacity() > kept_bytes;
  const bool large_undo = f.undo_bytes.empty() && f.undo_bytes.capacity() > kept_bytes;
  if (!large_tail && !large_undo) return;
  if (large_tail) std::string().swap(f.tail);
  if (large_undo) std::vector<uint8_t>().swap(f.undo_bytes);
  platform::return_free_memory();
}

}  // namespace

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
  if (first != Refusal::none && state.after_roll_back != nullptr) state.after_roll_back();
  return first;
}

}  // namespace

bool operation_running() {
  return operation_depth > 0;
}

// Termination requests wait while an operation runs, so none can leave a file half-changed.
OperationScope::OperationScope() : active_(true) {
  platform::defer_termination();
  ++operation_depth;
}

OperationScope::~OperationScope() {
  finish();
}

Refusal OperationScope::finish() {
  if (!active_) return Refusal::none;
  active_ = false;
  Refusal refusal;
  if (--operation_depth > 0) {
    StoreState& state = store_state();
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
      record_error(write_failed, routine, details);
      return;
  }
}

int read_byte_after_map() {
  DatabaseFile& f = current_database();
  if (f.position >= f.size && f.position < f.logical_size()) {
    return static_cast<uint8_t>(f.tail[f.position++ - f.size]);
  }
  return -1;
}

uint32_t read_word_across_map_end() {
  uint32_t word = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int b = read_byte();
    word |= static_cast<uint32_t>(b < 0 ? 255 : b) << shift;
  }
  return word;
}

std::string read_bytes(size_t n) {
  DatabaseFile& f = current_database();
  const uint64_t available = bytes_left();
  const size_t count = n < available ? n : static_cast<size_t>(available);
  std::string bytes(count, '\0');
  size_t done = 0;
  if (f.position < f.size) {
    const size_t from_map = std::min<uint64_t>(count, f.size - f.position);
    std::memcpy(bytes.data(), f.map.data + f.position, from_map);
    done = from_map;
  }
  if (done < count) {
    std::memcpy(bytes.data() + done, f.tail.data() + (f.position + done - f.size), count - done);
  }
  f.position += count;
  return bytes;
}

void write_bytes(const void* data, size_t n) {
  if (n == 0) return;
  if (operation_depth == 0) {
    // A write outside an operation is an operation of its own.
    OperationScope scope;
    write_bytes(data, n);
    return;
  }
  DatabaseFile& f = current_database();
  if (f.refusal != Refusal::none) return;
  uint64_t position = f.position;
  // A write that starts beyond the end of the file follows a damaged pointer: appends start at
  // the end.
  if (position > f.logical_size()) {
    f.refusal = Refusal::damaged;
    return;
  }
  if (position + n > max_file_size) {
    f.refusal = Refusal::too_large;
    return;
  }
  if (!begin_change(f)) return;
  const uint64_t existing = f.operation_start.logical_size;
  if (position < existing) keep_undo(f, position, std::min<uint64_t>(n, existing - position));
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (position < f.size) {
    const size_t in_map = std::min<uint64_t>(n, f.size - position);
    if (!journal_overwrite(f, position, in_map)) return;
    put_in_map(f, position, bytes, in_map);
    position += in_map;
    bytes += in_map;
    n -= in_map;
  }
  if (n > 0) {
    const size_t offset = position - f.size;
    if (offset + n > f.tail.size()) f.tail.resize(offset + n);
    std::memcpy(f.tail.data() + offset, bytes, n);
    position += n;
  }
  f.position = position;
}

void move_within(uint64_t from, uint64_t to, size_t n) {
  DatabaseFile& f = current_database();
  const uint64_t distance = from > to ? from - to : to - from;
  const bool overlapping_in_map = from + n <= f.size && to + n <= f.size && distance < n;
  if (n == 0 || f.refusal != Refusal::none || !overlapping_in_map || operation_depth == 0) {
    set_position(static_cast<int64_t>(from));
    const std::string bytes = read_bytes(n);
    set_position(static_cast<int64_t>(to));
    write_bytes(bytes);
    return;
  }
  if (!begin_change(f)) return;
  // A move can be cut short anywhere by a kill, so the journal keeps every byte it overwrites;
  // the roll-back in memory needs only the bytes that are not moved themselves.
  if (!journal_overwrite(f, to, n)) return;
  const uint64_t lost = from > to ? to : from + n;
  keep_undo(f, lost, distance);
  f.undo.back().moved_from = from;
  f.undo.back().moved_to = to;
  f.undo.back().moved_length = n;
  move_in_map(f, from, to, n);
  f.position = to + n;
}

void write_byte(uint32_t b) {
  const uint8_t byte = static_cast<uint8_t>(b);
  write_bytes(&byte, 1);
}

void write_word(uint32_t w) {
  uint8_t bytes[word_size];
  word_to_bytes(w, bytes);
  write_bytes(bytes, sizeof bytes);
}

void write_zeros(size_t n) {
  static constexpr uint8_t zeros[256] = {};
  // Refused as a whole, like any other write, before any run of it is collected.
  DatabaseFile& f = current_database();
  if (n > 0 && f.position <= f.logical_size() && f.position + n > max_file_size) {
    f.refusal = Refusal::too_large;
    return;
  }
  while (n > 0 && f.refusal == Refusal::none) {
    const size_t run = std::min(n, sizeof zeros);
    write_bytes(zeros, run);
    n -= run;
  }
}

uint32_t current_position() {
  return static_cast<uint32_t>(current_database().position);
}

void safe_seek(int64_t position) {
  StoreState& state = store_state();
  if (state.current_file == -1) {
    record_error(no_current_database, "safe_seek",
                 Value::sequence_of({Value(static_cast<long long>(position))}));
    return;
  }
  DatabaseFile& f = current_database();
  if (position < 0 || static_cast<uint64_t>(position) > f.logical_size()) {
    record_error(seek_failed, "safe_seek",
                 Value::sequence_of({Value(static_cast<long long>(position))}));
    return;
  }
  f.position = static_cast<uint64_t>(position);
}

int equal_string(const Value& name) {
  const size_t length = name.length();
  size_t matched = 0;
  for (;;) {
    const int c = read_byte();
    if (c == 0) return matched == length ? 1 : 0;
    if (c < 0) {
      record_error(missing_terminator, "equal_string",
                   Value::sequence_of({Value(current_position())}));
      return status_read_error;
    }
    ++matched;
    if (matched > length) return 0;
    const Value expected = name.element(matched);
    if (!expected.is_atom() || expected.as_double() != c) return 0;
  }
}

}  // namespace nw::store
