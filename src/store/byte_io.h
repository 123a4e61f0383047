// Positioned byte I/O on the current database file.
//
// Reads never go outside the file: reading at the end yields -1 (read_byte), fills missing bytes
// with 255 (read_word) or returns fewer bytes (read_bytes). Writes land in the file through the
// map or, beyond its end, in the pending tail; a write that would leave a gap after the end of the
// file or pass 4294967295 bytes is refused and marks the operation for roll-back.
//
// Every db_ operation that may write holds an OperationScope: when it ends, the appended bytes go
// to the operating system in one write (or, when a write was refused, every change of the
// operation is undone and the selected table's positions are reloaded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "value/value.h"

namespace nw::store {

int read_byte();
uint32_t read_word();
std::string read_bytes(size_t n);
void write_byte(uint32_t b);
void write_word(uint32_t w);
void write_bytes(const void* data, size_t n);
inline void write_bytes(const std::string& bytes) {
  write_bytes(bytes.data(), bytes.size());
}
void write_zeros(size_t n);
// -1 positions at the end of the file.
void set_position(int64_t position);
uint32_t current_position();
// Positions the current file; records error 901 without a current database and 902 when the
// position lies beyond the end of the file.
void safe_seek(int64_t position);
// Compares the stored string at the current position with name: 1 equal, 0 different,
// status_read_error when the file ends before the 0 byte (error 900 recorded).
int equal_string(const Value& name);
// Bytes between the current position and the end of the file.
uint64_t bytes_left();

// Marks the running operation as failed: when its OperationScope ends, every change it made is
// undone. Used when a damaged file makes an operation impossible to complete soundly.
void refuse_operation();
// True once the running operation has been refused: nothing it writes from then on is kept.
bool operation_refused();

struct OperationScope {
  OperationScope();
  ~OperationScope();
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;
  // Ends the operation now; true when every write was kept, false when it was rolled back.
  bool finish();

 private:
  bool active_;
};

}  // namespace nw::store
