/*
 * Gives each store test a clean store state in a folder of its own, and takes database files apart
 * without using the store's own reading code. On the reading side, file_bytes loads the file,
 * word_at and decode_packed decode words and values, and the disk helpers follow the stored
 * positions from the file's start to tables, records and free blocks. The other helpers work on
 * the store itself and its global state. SetUp must therefore run before them, and TearDown can be
 * followed by another SetUp when a test wants a fresh start for each case.
 */
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "store/byte_io.h"
#include "store/operation.h"
#include "store/state.h"

namespace nw::store::test {

std::string file_bytes(const std::string& path) {
  // A file that cannot be opened gives an empty string, not a test failure.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void patch_file(const std::string& path, uint64_t position, const std::string& bytes) {
  // Opening for output alone would empty the file; with input added, the other bytes stay and a
  // missing file is an error.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  ASSERT_TRUE(f.is_open()) << path;
  f.seekp(static_cast<std::streamoff>(position));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good());
}

uint32_t word_at(const std::string& bytes, size_t pos) {
  // A position outside the bytes fails the test and yields 0, so a wrong pointer in a file never
  // leads to a read beyond the string.
  if (pos + 4 > bytes.size()) {
    ADD_FAILURE() << "word at " << pos << " lies outside the " << bytes.size() << " bytes";
    return 0;
  }
  uint32_t w = 0;
  // The lowest byte is stored first, so the loop starts at the highest: 18 00 00 00 gives 24.
  // Without the cast, a signed char of FF would count as -1.
  for (int i = 3; i >= 0; --i) w = w * 256 + static_cast<uint8_t>(bytes[pos + i]);
  return w;
}

std::string word_bytes(uint32_t w) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((w >> (8 * i)) & 0xFF);
  return out;
}

std::string bytes_of(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would index before the digits.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

namespace {

// Reads n bytes, lowest first, and moves the position only when all of them are there.
bool take(const std::string& bytes, size_t* pos, size_t n, uint64_t* u) {
  if (*pos + n > bytes.size()) return false;
  *u = 0;
  for (size_t i = n; i-- > 0;) *u = *u * 256 + static_cast<uint8_t>(bytes[*pos + i]);
  *pos += n;
  return true;
}

}  // namespace

// Decodes one value and leaves the position just behind it. On failure the output is untouched,
// but the position may already have moved.
bool decode_packed(const std::string& bytes, size_t* pos, Value* out) {
  if (*pos >= bytes.size()) return false;
  const int b = static_cast<uint8_t>(bytes[(*pos)++]);
  uint64_t u = 0;
  // Small integers take a single byte with an offset of 9: byte 0 is -9, byte 9 is 0 and byte 248
  // is 239.
  if (b <= 248) {
    *out = Value(b - 9);
  } else if (b == 249) {
    // The integer forms store the number plus an offset, so the bytes are unsigned: here 0 stands
    // for -32768 and 65535 for 32767.
    if (!take(bytes, pos, 2, &u)) return false;
    *out = Value(static_cast<long long>(u) - 32768);
  } else if (b == 250) {
    if (!take(bytes, pos, 3, &u)) return false;
    *out = Value(static_cast<long long>(u) - 8388608);
  } else if (b == 251) {
    if (!take(bytes, pos, 4, &u)) return false;
    *out = Value(static_cast<double>(static_cast<long long>(u) - 2147483648LL));
  } else if (b == 252) {
    if (!take(bytes, pos, 4, &u)) return false;
    const auto bits = static_cast<uint32_t>(u);
    float f;
    // The bits are copied, not converted: 3F800000 has to become 1.0, not 1065353216.
    std::memcpy(&f, &bits, 4);
    *out = Value(static_cast<double>(f));
  } else if (b == 253) {
    if (!take(bytes, pos, 8, &u)) return false;
    double d;
    std::memcpy(&d, &u, 8);
    *out = Value(d);
  } else {
    // Tag 254 has a one-byte count and tag 255 a four-byte one; the elements follow, each packed
    // in the same way.
    if (!take(bytes, pos, b == 254 ? 1 : 4, &u)) return false;
    std::vector<Value> elements;
    for (uint64_t i = 0; i < u; ++i) {
      Value e;
      // Every element needs at least one byte, so a count larger than the data ends here and
      // cannot loop on.
      if (!decode_packed(bytes, pos, &e)) return false;
      elements.push_back(e);
    }
    *out = Value::sequence_of(std::move(elements));
  }
  return true;
}

DiskTable disk_table(const std::string& bytes, size_t k) {
  DiskTable t;
  const uint32_t dir = word_at(bytes, 3);
  // Tables count from 1 and headers take 16 bytes after a leading word, so table 2 lies at dir +
  // 20.
  t.header = dir + 4 + 16 * static_cast<uint32_t>(k - 1);
  const uint32_t name_at = word_at(bytes, t.header);
  for (size_t i = name_at; i < bytes.size() && bytes[i] != '\0'; ++i) t.name += bytes[i];
  t.record_count = word_at(bytes, t.header + 4);
  t.block_count = word_at(bytes, t.header + 8);
  t.directory = word_at(bytes, t.header + 12);
  for (uint32_t b = 0; b < t.block_count; ++b) {
    const uint32_t count = word_at(bytes, t.directory + 8 * b);
    const uint32_t block = word_at(bytes, t.directory + 8 * b + 4);
    t.entries.emplace_back(count, block);
    // The limit stops a damaged count from running on for long; the entry above still keeps the
    // count as stored.
    for (uint32_t s = 0; s < count && s < 100000; ++s) {
      t.positions.push_back(word_at(bytes, block + 4 * s));
    }
  }
  return t;
}

std::vector<std::pair<uint32_t, uint32_t>> free_entries(const std::string& bytes) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  const uint32_t count = word_at(bytes, 7);
  const uint32_t list = word_at(bytes, 11);
  for (uint32_t i = 0; i < count; ++i) {
    // Each entry is an address followed by a size, 8 bytes together: with the list at 107, the
    // second entry starts at 115.
    out.emplace_back(word_at(bytes, list + 8 * i), word_at(bytes, list + 8 * i + 4));
  }
  return out;
}

Value disk_key(const std::string& bytes, uint32_t entry) {
  // A RecordEntry starts with the position of its data, and the packed key follows these four
  // bytes.
  size_t pos = entry + 4;
  Value v(-999999);
  EXPECT_TRUE(decode_packed(bytes, &pos, &v)) << "key of the RecordEntry at " << entry;
  return v;
}

Value disk_data(const std::string& bytes, uint32_t entry) {
  size_t pos = word_at(bytes, entry);
  Value v(-999999);
  EXPECT_TRUE(decode_packed(bytes, &pos, &v)) << "data of the RecordEntry at " << entry;
  return v;
}

Value text_of_length(size_t n) {
  return Value(std::string(n, 'x'));
}

std::vector<uint32_t> selected_positions() {
  return store_state().record_positions.to_vector();
}

void clear_errors() {
  StoreState& state = store_state();
  state.errors.clear();
  // The error mark belongs to the current database, so it is cleared along with the list, and only
  // if a database is current.
  if (state.current_file != -1) current_database().error_recorded = false;
}

void expect_error(const ErrorEntry& e, int code, const std::string& message,
                  const std::string& routine, const Value& details) {
  EXPECT_EQ(e.code, code);
  EXPECT_TRUE(equal(e.message, Value(message))) << "message of error " << e.code;
  EXPECT_TRUE(equal(e.routine, Value(routine))) << "routine of error " << e.code;
  EXPECT_TRUE(equal(e.details, details)) << "details of error " << e.code;
}

namespace {

// A folder of its own under the temporary folder: create_directory() refuses an existing one.
std::filesystem::path make_fresh_folder() {
  std::random_device random;
  for (;;) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("namewell-store-" + std::to_string(random()));
    // A name already taken returns false and another number is tried; other failures throw, so the
    // loop does not spin on them.
    if (std::filesystem::create_directory(folder)) return folder;
  }
}

}  // namespace

void StoreTest::SetUp() {
  reset_store_state();
  previous_folder_ = std::filesystem::current_path();
  folder_ = make_fresh_folder();
  std::filesystem::current_path(folder_);
}

void StoreTest::TearDown() {
  reset_store_state();
  // The folder is left before it is removed, as some systems refuse to delete the current one. A
  // failed removal is ignored and does not fail the test.
  std::filesystem::current_path(previous_folder_);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

uint32_t StoreTest::append_bytes(const std::string& bytes) {
  OperationScope scope;
  set_position(-1);
  // The address is taken before the write, so it is that of the first appended byte.
  const uint32_t at = current_position();
  write_bytes(bytes);
  return at;
}

void StoreTest::make_database(int table_slots, int free_slots) {
  ASSERT_EQ(db_new_file("t", lock_none, table_slots, free_slots), status_ok);
}

void StoreTest::make_table(const Value& name, int64_t record_slots) {
  ASSERT_EQ(db_new_table(name, record_slots), status_ok);
}

void StoreTest::add_records(const Value& table,
                            const std::vector<std::pair<Value, Value>>& records) {
  for (const auto& [key, data] : records) {
    // A failed assertion leaves only this helper: the remaining records are not added, but the
    // calling test goes on.
    ASSERT_EQ(db_add_record(key, data, table), status_ok);
  }
}

}  // namespace nw::store::test
