// Shared helpers of the record store tests: a fixture that gives every test a fresh store state
// in its own temporary folder, and an independent reader of database files, so that tests check
// what lies on disk without going through the store's own reading code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <namewell/store.h>
#include <namewell/value.h>

namespace nw::store::test {

// The whole content of a file, or an empty string when it cannot be read.
std::string file_bytes(const std::string& path);
// Overwrites bytes of a file behind the store's back (to damage it on purpose).
void patch_file(const std::string& path, uint64_t position, const std::string& bytes);
// The little-endian word at pos.
uint32_t word_at(const std::string& bytes, size_t pos);
// Four bytes of w, least significant first.
std::string word_bytes(uint32_t w);
// Builds bytes from a list of byte values: bytes_of({0x4D, 0x04}).
std::string bytes_of(std::initializer_list<int> list);
// Readable hexadecimal, for failure messages.
std::string hex(const std::string& bytes);

// Decodes one packed value at *pos of bytes; false when the bytes end early.
bool decode_packed(const std::string& bytes, size_t* pos, Value* out);

// A table as it stands in a file.
struct DiskTable {
  uint32_t header = 0;  // position of the TableHeader
  std::string name;
  uint32_t record_count = 0;
  uint32_t block_count = 0;
  uint32_t directory = 0;                              // IndexDirectory address
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // (records, IndexBlock address)
  std::vector<uint32_t> positions;                     // used IndexBlock slots in directory order
};

// Table number k (1-based, creation order) of the file.
DiskTable disk_table(const std::string& bytes, size_t k);
// The valid FreeList entries (address, size).
std::vector<std::pair<uint32_t, uint32_t>> free_entries(const std::string& bytes);
// The key and data of the record whose RecordEntry is at entry.
Value disk_key(const std::string& bytes, uint32_t entry);
Value disk_data(const std::string& bytes, uint32_t entry);

// A text of n characters 'x': packs into n + 2 bytes for n <= 255.
Value text_of_length(size_t n);

// The selected table's record positions as a plain vector.
std::vector<uint32_t> selected_positions();

// Empties the error list and lifts the current database's sticky-error mark, so that a test can
// go on past an error it caused on purpose.
void clear_errors();

// Checks one entry of the error list.
void expect_error(const ErrorEntry& e, int code, const std::string& message,
                  const std::string& routine, const Value& details);

// Every test starts at program-start state in an empty temporary folder of its own, which is
// the current folder during the test.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates "t.edb" without a lock and makes it current.
  void make_database(int table_slots = 5, int free_slots = 5);
  // Creates a table and checks the status.
  void make_table(const Value& name, int64_t record_slots);
  // Adds (key, data) records and checks each status.
  void add_records(const Value& table, const std::vector<std::pair<Value, Value>>& records);
  std::string db_bytes() const { return file_bytes("t.edb"); }
  // Appends bytes at the end of the current database and returns the position of the first.
  uint32_t append_bytes(const std::string& bytes);

  std::filesystem::path folder_;
  std::filesystem::path previous_folder_;
};

}  // namespace nw::store::test
