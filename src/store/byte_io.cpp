#include "store/byte_io.h"

#include <cstring>

#include "platform/termination.h"
#include "store/format.h"
#include "store/state.h"
#include "store/tables.h"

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

// Hands the appended bytes to the operating system; true when the file holds every write.
bool commit(DatabaseFile& f) {
  if (!f.write_refused && !f.tail.empty()) {
    const uint64_t grown = f.size + f.tail.size();
    // The file grows first: a map can be extended only over bytes the file already holds.
    if (platform::write_at(f.file, f.size, f.tail.data(), f.tail.size()) &&
        platform::ensure_mapped(f.file, grown, &f.map)) {
      f.size = grown;
      f.tail.clear();
    } else {
      f.write_refused = true;
    }
  }
  const bool kept = !f.write_refused;
  if (!kept) roll_back(f);
  f.undo.clear();
  f.undo_bytes.clear();
  f.write_refused = false;
  return kept;
}

// Ends the outermost operation: every file's appended bytes are written; a file whose
// operation was refused is restored and the selected table's positions are read again.
bool end_operation() {
  StoreState& state = store_state();
  bool kept = true;
  for (DatabaseFile& f : state.files) kept = commit(f) && kept;
  if (!kept && state.selected_table_header > 0) {
    PositionList reloaded;
    if (load_record_positions(state.selected_table_header, &reloaded)) {
      state.record_positions = std::move(reloaded);
    }
  }
  return kept;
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

bool OperationScope::finish() {
  if (!active_) return true;
  active_ = false;
  bool kept;
  if (--operation_depth > 0) {
    StoreState& state = store_state();
    kept = state.current_file < 0 || !current_database().write_refused;
  } else {
    kept = end_operation();
  }
  platform::allow_termination();
  return kept;
}

void refuse_operation() {
  current_database().write_refused = true;
}

bool operation_refused() {
  return current_database().write_refused;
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
  if (f.write_refused) return;
  uint64_t position = f.position;
  if (position > f.logical_size() || position + n > max_file_size) {
    f.write_refused = true;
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
  if (n == 0 || f.write_refused || !overlapping_in_map || operation_depth == 0) {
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
  if (n > 0 && f.position + n > max_file_size) {
    f.write_refused = true;
    return;
  }
  while (n > 0 && !current_database().write_refused) {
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
    record_error(901, "no current database defined", "safe_seek",
                 Value::sequence_of({Value(static_cast<long long>(position))}));
    return;
  }
  DatabaseFile& f = current_database();
  if (position < 0 || static_cast<uint64_t>(position) > f.logical_size()) {
    record_error(902, "seek to position failed", "safe_seek",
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
      record_error(900, "string is missing 0 terminator", "equal_string",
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
