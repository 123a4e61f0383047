// The byte I/O over the map and the tail buffer, the undo journal and the operation scope.
#include "store/byte_io.h"

#include <cstring>

#include "platform/termination.h"
#include "store/errors.h"
#include "store/format.h"
#include "store/state.h"

namespace nw::store {

namespace {

int operation_depth = 0;

void journal(DatabaseFile& f, uint64_t position, size_t n) {
  f.undo.push_back(DatabaseFile::UndoRecord{position, static_cast<uint32_t>(n)});
  f.undo_bytes.insert(f.undo_bytes.end(), f.map.data + position, f.map.data + position + n);
}

void roll_back(DatabaseFile& f) {
  size_t end = f.undo_bytes.size();
  for (auto record = f.undo.rbegin(); record != f.undo.rend(); ++record) {
    if (record->moved_length > 0) {
      std::memmove(f.map.data + record->moved_from, f.map.data + record->moved_to,
                   record->moved_length);
    }
    end -= record->length;
    std::memcpy(f.map.data + record->position, f.undo_bytes.data() + end, record->length);
  }
  f.tail.clear();
  f.free_list.mark_stale();
  store_state().index_directory.fresh = false;
}

// Hands the appended bytes to the operating system; Refusal::none when the file holds every
// write, otherwise why it was restored.
Refusal commit(DatabaseFile& f) {
  if (f.refusal == Refusal::none && !f.tail.empty()) {
    const uint64_t grown = f.size + f.tail.size();
    // The file grows first: a map can be extended only over bytes the file already holds.
    if (platform::write_at(f.file, f.size, f.tail.data(), f.tail.size()) &&
        platform::ensure_mapped(f.file, grown, &f.map)) {
      f.size = grown;
      f.tail.clear();
    } else {
      f.refusal = Refusal::write_failed;
    }
  }
  const Refusal refusal = f.refusal;
  if (refusal != Refusal::none) roll_back(f);
  f.undo.clear();
  f.undo_bytes.clear();
  f.refusal = Refusal::none;
  return refusal;
}

// Ends the outermost operation: every file's appended bytes are written; a file whose
// operation was refused is restored and the table layer brings the selected table in step.
Refusal end_operation() {
  StoreState& state = store_state();
  Refusal first = Refusal::none;
  for (DatabaseFile& f : state.files) {
    const Refusal refusal = commit(f);
    if (first == Refusal::none) first = refusal;
  }
  if (first != Refusal::none && state.after_roll_back != nullptr) state.after_roll_back();
  return first;
}

}  // namespace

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

int status_of(Refusal refusal) {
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
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (position < f.size) {
    const size_t in_map = std::min<uint64_t>(n, f.size - position);
    if (operation_depth > 0) journal(f, position, in_map);
    std::memcpy(f.map.data + position, bytes, in_map);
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
  if (operation_depth == 0) commit(f);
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
  // Only the bytes that the move overwrites and that are not moved themselves are journalled.
  const uint64_t lost = from > to ? to : from + n;
  journal(f, lost, distance);
  f.undo.back().moved_from = from;
  f.undo.back().moved_to = to;
  f.undo.back().moved_length = n;
  std::memmove(f.map.data + to, f.map.data + from, n);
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
