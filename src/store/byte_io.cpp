// The byte I/O over the map and the tail buffer: reads, writes and moves at the current position
// of the current file, each write inside an operation (operation.h).
#include "store/byte_io.h"

#include <cstring>

#include "store/errors.h"
#include "store/format.h"
#include "store/operation.h"
#include "store/state.h"

namespace nw::store {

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
  if (!operation_running()) {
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
  const uint64_t start = position;
  const size_t length = n;
  // The fingerprint is known from the operation's first write on (begin_change).
  f.fingerprint.before_store(f.content(), start, length);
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
  f.fingerprint.after_store(f.content(), start, length);
  f.position = position;
}

void move_within(uint64_t from, uint64_t to, size_t n) {
  DatabaseFile& f = current_database();
  const uint64_t distance = from > to ? from - to : to - from;
  const bool overlapping_in_map = from + n <= f.size && to + n <= f.size && distance < n;
  if (n == 0 || f.refusal != Refusal::none || !overlapping_in_map || !operation_running()) {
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
  f.fingerprint.before_move(f.content(), from, to, n);
  move_in_map(f, from, to, n);
  f.fingerprint.after_move(f.content(), from, to, n);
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
