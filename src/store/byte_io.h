// Positioned byte I/O on the current database file.
//
// Reads never go outside the file: reading at the end yields -1 (read_byte), fills missing bytes
// with 255 (read_word) or returns fewer bytes (read_bytes). Writes land in the file through the
// map or, beyond its end, in the pending tail; a write that would leave a gap after the end of the
// file or pass 4294967295 bytes is refused and marks the operation for roll-back. Every write
// belongs to an operation (operation.h), which keeps what it overwrites for the roll-back and
// the journal; a write outside any is an operation of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <namewell/value.h>
#include "store/format.h"
#include "store/state.h"

namespace nw::store {

std::string read_bytes(size_t n);
void write_byte(uint32_t b);
void write_word(uint32_t w);
void write_bytes(const void* data, size_t n);
inline void write_bytes(const std::string& bytes) {
  write_bytes(bytes.data(), bytes.size());
}
void write_zeros(size_t n);
// Moves n bytes of the file from one position to another (the ranges may overlap), leaving the
// file positioned after the moved bytes' new place.
void move_within(uint64_t from, uint64_t to, size_t n);
uint32_t current_position();
// Positions the current file; records error 901 without a current database and 902 when the
// position lies beyond the end of the file.
void safe_seek(int64_t position);
// What equal_string gives when the file ends before the stored string's 0 byte.
inline constexpr int status_read_error = -404;
// Compares the stored string at the current position with name: 1 equal, 0 different,
// status_read_error when the file ends before the 0 byte (error 900 recorded).
int equal_string(const Value& name);

// The reads and the positioning are inline: the key search and the scans make many small ones.
// Bytes beyond the map (appended during the running operation) take the out-of-line path.
int read_byte_after_map();
uint32_t read_word_across_map_end();

inline int read_byte() {
  DatabaseFile& f = current_database();
  if (f.position < f.size) return f.map.data[f.position++];
  return read_byte_after_map();
}

inline uint32_t read_word() {
  DatabaseFile& f = current_database();
  if (f.position + 4 > f.size) return read_word_across_map_end();
  const uint8_t* p = f.map.data + f.position;
  f.position += 4;
  return word_from_bytes(p);
}

// -1 positions at the end of the file; other negative positions are ignored.
inline void set_position(int64_t position) {
  DatabaseFile& f = current_database();
  if (position == -1) {
    f.position = f.logical_size();
  } else if (position >= 0) {
    f.position = static_cast<uint64_t>(position);
  }
}

// Bytes between the current position and the end of the file.
inline uint64_t bytes_left() {
  const DatabaseFile& f = current_database();
  const uint64_t end = f.logical_size();
  return f.position < end ? end - f.position : 0;
}

}  // namespace nw::store
