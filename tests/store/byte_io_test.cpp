// Positioned byte I/O: words least significant byte first, missing bytes read as 255, runs of
// bytes shortened at the end of the file, stored strings, and the errors of safe_seek.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "store/byte_io.h"
#include "store/errors.h"
#include "store/operation.h"
#include "store/state.h"
#include "support.h"

namespace nw::store::test {
namespace {

// Size of the file make_database() leaves, and so the offset at which the first appended byte
// lands.
constexpr uint32_t new_file_size = 147;

// Gives each test a fresh database. The tests at the end that need none use StoreTest directly.
class ByteIoTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    make_database();
  }
};

TEST_F(ByteIoTest, ReadWordCombinesFourBytesLeastSignificantFirst) {
  const uint32_t at = append_bytes(bytes_of({0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}));
  ASSERT_EQ(at, new_file_size);
  OperationScope scope;
  set_position(at);
  // 1 + 2*256 + 3*65536 + 4*16777216 = 67305985; read in the opposite order, the bytes would give
  // another number.
  EXPECT_EQ(read_word(), 67305985u);
  EXPECT_EQ(read_word(), 4294967295u);
  EXPECT_EQ(current_position(), at + 8);
  // As a Value, a word above the integer range is a float.
  EXPECT_TRUE(Value(static_cast<unsigned long>(4294967295u)).is_float());
}

TEST_F(ByteIoTest, ReadWordCountsMissingBytesAs255) {
  const uint32_t at = append_bytes(bytes_of({0x34, 0x12}));
  OperationScope scope;
  set_position(at);
  // Two bytes are there and two are missing: 34 12 FF FF is 0xFFFF1234, or 4294906420.
  EXPECT_EQ(read_word(), 4294906420u);
  set_position(at + 2);
  // Wholly past the end, read_word gives the same value as four stored FF bytes, so the word alone
  // does not tell the two apart. read_byte does, with its -1, and neither call records an error.
  EXPECT_EQ(read_word(), 4294967295u);
  EXPECT_EQ(read_byte(), -1);
  EXPECT_TRUE(error_list().empty());
}

TEST_F(ByteIoTest, WriteWordStoresTheLow32BitsLeastSignificantFirst) {
  struct Case {
    uint32_t word;
    std::string bytes;
  };
  const Case cases[] = {
      {19, bytes_of({0x13, 0, 0, 0})},
      {4294967295u, bytes_of({0xFF, 0xFF, 0xFF, 0xFF})},
      {static_cast<uint32_t>(-1), bytes_of({0xFF, 0xFF, 0xFF, 0xFF})},
      {0x12345678, bytes_of({0x78, 0x56, 0x34, 0x12})},
  };
  uint32_t at = 0;
  {
    OperationScope scope;
    // Position -1 means the end of the file, so the words are appended; current_position() then
    // gives the real offset, needed below to find them.
    set_position(-1);
    at = current_position();
    for (const Case& c : cases) write_word(c.word);
  }
  // The file is read only after the inner block has ended the OperationScope. The size check comes
  // first, so that each substr below stays inside the string.
  const std::string bytes = db_bytes();
  ASSERT_EQ(bytes.size(), new_file_size + 4 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(hex(bytes.substr(at + 4 * i, 4)), hex(cases[i].bytes)) << cases[i].word;
  }
}

TEST_F(ByteIoTest, WritesInsideTheFileOverwriteInPlace) {
  {
    OperationScope scope;
    // The word covers offsets 19 to 22 and the byte offset 23. Offsets 24 and 25 must still be
    // zero, which shows that write_byte stored one byte of 0x1FF and not two.
    set_position(19);
    write_word(0xA1B2C3D4);
    write_byte(0x1FF);  // only the low 8 bits
  }
  const std::string bytes = db_bytes();
  ASSERT_EQ(bytes.size(), new_file_size);
  EXPECT_EQ(hex(bytes.substr(19, 5)), "D4 C3 B2 A1 FF");
  EXPECT_EQ(hex(bytes.substr(24, 2)), "00 00");
}

TEST_F(ByteIoTest, ReadBytesReturnsFewerBytesAtTheEndOfTheFile) {
  std::string tail;
  // Each of the 150 bytes has its own value, so a run that is repeated, skipped or out of place
  // shows up in the comparison. The values include 0 and codes above 127.
  for (int i = 0; i < 150; ++i) tail += static_cast<char>(i);
  const uint32_t at = append_bytes(tail);
  OperationScope scope;

  set_position(at);
  EXPECT_EQ(read_bytes(0), "");
  EXPECT_EQ(current_position(), at) << "read_bytes(0) reads nothing";

  // Across several runs of 100 bytes.
  set_position(at);
  EXPECT_EQ(read_bytes(150), tail);
  set_position(at);
  EXPECT_EQ(read_bytes(250), tail);
  // 150 - 101 leaves 49 bytes, so the request for 100 is cut short within its first run.
  set_position(at + 101);
  EXPECT_EQ(read_bytes(100), tail.substr(101));

  set_position(at + 147);
  EXPECT_EQ(read_bytes(5), tail.substr(147));
  // At the very end a read gives an empty string, for a long request and for a single byte alike,
  // and this counts as no error.
  set_position(-1);
  EXPECT_EQ(read_bytes(250), "");
  EXPECT_EQ(read_bytes(1), "");
  EXPECT_TRUE(error_list().empty());
}

TEST_F(ByteIoTest, EqualStringComparesTheStoredString) {
  struct Case {
    const char* what;
    std::string stored;
    Value name;
    int result;
    // How far the position moves: comparison stops at the first byte that differs, and that byte
    // has been read. For "abc" against "ab" it is the third, where the terminator should be.
    uint32_t bytes_read;
  };
  const Case cases[] = {
      {"equal", std::string("ab\0", 3), Value("ab"), 1, 3},
      {"stored is longer", std::string("abc\0", 4), Value("ab"), 0, 3},
      {"stored is shorter", std::string("a\0", 2), Value("ab"), 0, 2},
      {"differs at the first byte", std::string("xb\0", 3), Value("ab"), 0, 1},
      {"empty name", std::string("\0", 1), Value(""), 1, 1},
      {"empty name, stored text", std::string("a\0", 2), Value(""), 0, 1},
      {"high codes", std::string("\xE9\xFF\0", 3), Value("\xE9\xFF"), 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The extra "zz" puts readable bytes behind the terminator, so reading too far would move the
    // position instead of meeting the end of the file. Cases pile up in one file, hence the fresh
    // offset for each.
    const uint32_t at = append_bytes(c.stored + "zz");
    OperationScope scope;
    set_position(at);
    EXPECT_EQ(equal_string(c.name), c.result);
    EXPECT_EQ(current_position(), at + c.bytes_read);
  }
  EXPECT_TRUE(error_list().empty());
}

TEST_F(ByteIoTest, EqualStringAtTheEndOfTheFileRecordsError900) {
  const uint32_t at = append_bytes("ab");
  OperationScope scope;
  set_position(at);
  // Both letters match, but the file ends where the terminator is due. The result is then
  // status_read_error instead of a plain mismatch, and the error's details hold the offset of the
  // missing byte, at + 2.
  EXPECT_EQ(equal_string(Value("ab")), status_read_error);
  ASSERT_EQ(error_list().size(), 1u);
  expect_error(error_list()[0], 900, "string is missing 0 terminator", "equal_string",
               Value::sequence_of({Value(static_cast<long long>(at + 2))}));
}

TEST_F(ByteIoTest, SafeSeekPositionsInsideTheFile) {
  OperationScope scope;
  safe_seek(3);
  EXPECT_TRUE(error_list().empty());
  EXPECT_EQ(read_word(), 19u);
  // The offset just past the last byte is still a valid target, since appending starts there; only
  // a read finds nothing.
  safe_seek(new_file_size);
  EXPECT_TRUE(error_list().empty());
  EXPECT_EQ(read_byte(), -1);
}

TEST_F(ByteIoTest, SafeSeekBeyondTheEndRecordsError902) {
  OperationScope scope;
  safe_seek(100000);
  ASSERT_EQ(error_list().size(), 1u);
  expect_error(error_list()[0], 902, "seek to position failed", "safe_seek",
               Value::sequence_of({100000}));
}

TEST_F(StoreTest, SafeSeekWithoutADatabaseRecordsError901AndTouchesNoFile) {
  // With no database selected, the missing database is what gets reported, not the position, and
  // the attempt neither selects nor creates a file.
  safe_seek(3);
  ASSERT_EQ(error_list().size(), 1u);
  expect_error(error_list()[0], 901, "no current database defined", "safe_seek",
               Value::sequence_of({3}));
  EXPECT_EQ(store_state().current_file, -1);
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST_F(StoreTest, RecordErrorAppendsTheEntryAsGiven) {
  const Value details = Value::sequence_of({0, Value("t")});
  // The caller passes only the code, the routine's name and the details; the message text in the
  // entry follows from the code. A second error is added behind the first and does not replace it.
  record_error(bad_record_number, "db_record_data", details);
  record_error(no_current_database, "safe_seek", Value::sequence_of({3}));
  ASSERT_EQ(error_list().size(), 2u);
  expect_error(error_list()[0], 905, "bad record number", "db_record_data", details);
  EXPECT_EQ(error_list()[1].code, 901);
}

TEST_F(StoreTest, ProgramStartStateIsEmpty) {
  const StoreState& s = store_state();
  // -1 stands for no file and no table, since 0 could be taken for a real value.
  EXPECT_EQ(s.current_file, -1);
  EXPECT_EQ(s.selected_table_header, -1);
  EXPECT_TRUE(equal(s.selected_table_name, Value::empty_sequence()));
  EXPECT_TRUE(equal(selected_table_name(), Value::empty_sequence()));
  EXPECT_TRUE(s.record_positions.empty());
  EXPECT_TRUE(s.position_cache.empty());
  EXPECT_TRUE(error_list().empty());
}

}  // namespace
}  // namespace nw::store::test
