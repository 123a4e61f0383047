// Tables: the exact bytes of the first table, the TableDirectory move, selection with the
// cache of directories, small record_slots, damaged indexes and table resolution errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/state.h"
#include "store/tables.h"
#include "support.h"

namespace nw::store::test {
namespace {

TEST_F(StoreTest, FirstTableGivesThe459ByteFile) {
  ASSERT_EQ(db_new_file("contacts", lock_exclusive, 5, 5), status_ok);
  const std::string before = file_bytes("contacts.edb");
  make_table(Value("Contact Information"), 50);
  const std::string bytes = file_bytes("contacts.edb");
  ASSERT_EQ(bytes.size(), 459u);

  std::string expected = before;
  expected.replace(
      19, 20, word_bytes(1) + word_bytes(439) + word_bytes(0) + word_bytes(1) + word_bytes(355));
  expected += word_bytes(204) + std::string(200, '\0');
  expected += word_bytes(84) + word_bytes(0) + word_bytes(151) + std::string(72, '\0');
  expected += word_bytes(24) + std::string("Contact Information") + std::string(1, '\0');
  EXPECT_EQ(hex(bytes), hex(expected));

  EXPECT_TRUE(equal(selected_table_name(), Value("Contact Information")));
  EXPECT_EQ(store_state().selected_table_header, 23);
  EXPECT_EQ(db_table_size(Value("Contact Information")), 0);
}

TEST_F(StoreTest, NewTableOfAnExistingNameWritesNothing) {
  make_database();
  make_table(Value("a"), 50);
  const std::string before = db_bytes();
  EXPECT_EQ(db_new_table(Value("a"), 50), status_exists);
  EXPECT_EQ(db_bytes(), before);
  // Names are compared exactly.
  EXPECT_EQ(db_new_table(Value("A"), 2), status_ok);
  EXPECT_EQ(db_new_table(Value("a "), 2), status_ok);
}

TEST_F(StoreTest, TheSixthTableMovesTheTableDirectory) {
  make_database();
  const std::vector<Value> names = {Value("t1"), Value("t2"), Value("t3"),
                                    Value("t4"), Value("t5"), Value("t6")};
  // The first table has room for its records, so that nothing splits and no space is freed.
  for (size_t i = 0; i < 5; ++i) make_table(names[i], i == 0 ? 50 : 2);
  add_records(names[0], {{1, Value("one")}, {2, Value("two")}});
  const std::string before = db_bytes();
  ASSERT_EQ(word_at(before, 3), 19u);
  ASSERT_TRUE(free_entries(before).empty());

  make_table(names[5], 2);
  const std::string bytes = db_bytes();
  const uint32_t dir = word_at(bytes, 3);
  // Appended at the end: no free space existed when the 132 bytes were asked for.
  EXPECT_EQ(dir, before.size() + 4);
  EXPECT_EQ(word_at(bytes, dir - 4), 136u);
  EXPECT_EQ(word_at(bytes, dir), 6u);
  EXPECT_EQ(bytes.substr(dir + 4, 80), before.substr(23, 80)) << "the five headers copied";
  EXPECT_EQ(bytes.substr(dir + 4 + 96, 132 - 4 - 96), std::string(132 - 100, '\0'));
  // The old block at 19 was freed; the sixth table's blocks are cut from it.
  const auto entries = free_entries(bytes);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].first, 19u);

  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(db_choose_table(names[i]), status_ok);
    EXPECT_EQ(store_state().selected_table_header, dir + 4 + 16 * static_cast<int64_t>(i));
    EXPECT_EQ(disk_table(bytes, i + 1).name, std::string("t") + std::to_string(i + 1));
  }
  EXPECT_EQ(db_table_size(names[0]), 2);
  EXPECT_TRUE(equal(db_record_data(2, names[0]), Value("two")));
  EXPECT_EQ(db_table_size(names[5]), 0);
  EXPECT_TRUE(error_list().empty());
}

TEST_F(StoreTest, MovingTheDirectoryLeavesNoStaleCachedPositions) {
  // One table slot: every new table moves the directory, and the old header positions are
  // reused by later blocks.
  make_database(1, 2);
  const std::vector<Value> names = {Value("a"), Value("b"), Value("c"), Value("d")};
  for (size_t i = 0; i < names.size(); ++i) {
    make_table(names[i], 2);
    for (int k = 1; k <= static_cast<int>(i) + 1; ++k) {
      ASSERT_EQ(db_add_record(k, Value::sequence_of({k, static_cast<int>(i)}), names[i]),
                status_ok);
    }
    // Select every table once so that each has a cached list.
    for (size_t j = 0; j <= i; ++j) ASSERT_EQ(db_choose_table(names[j]), status_ok);
  }
  const std::string bytes = db_bytes();
  const uint32_t dir = word_at(bytes, 3);
  const int file = store_state().current_file;
  for (const PositionCacheEntry& e : store_state().position_cache) {
    if (e.file != file) continue;
    SCOPED_TRACE(e.table_header);
    const int64_t slot = (e.table_header - dir - 4) / 16;
    ASSERT_TRUE(e.table_header >= dir + 4 && (e.table_header - dir - 4) % 16 == 0 &&
                slot < static_cast<int64_t>(names.size()))
        << "cached under a position that holds no TableHeader";
    EXPECT_EQ(e.positions.to_vector(), disk_table(bytes, slot + 1).positions);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(db_table_size(names[i]), static_cast<int64_t>(i) + 1);
    EXPECT_EQ(selected_positions(), disk_table(bytes, i + 1).positions);
    for (int k = 1; k <= static_cast<int>(i) + 1; ++k) {
      EXPECT_TRUE(equal(db_record_data(k, names[i]), Value::sequence_of({k, static_cast<int>(i)})));
    }
  }
  EXPECT_TRUE(error_list().empty());
}

TEST_F(StoreTest, SelectingATableAgainTakesItsDirectoryFromTheCache) {
  make_database();
  make_table(Value("A"), 50);
  add_records(Value("A"), {{1, Value("one")}, {2, Value("two")}, {3, Value("three")}});
  make_table(Value("B"), 50);
  add_records(Value("B"), {{9, Value("nine")}});
  ASSERT_EQ(db_choose_table(Value("A")), status_ok);
  const std::vector<uint32_t> a_positions = selected_positions();
  ASSERT_EQ(db_choose_table(Value("B")), status_ok);

  // Damage A's IndexDirectory on disk: a second load would see a block outside the file.
  const DiskTable a = disk_table(db_bytes(), 1);
  patch_file("t.edb", a.directory, std::string(8, '\xF0'));

  ASSERT_EQ(db_choose_table(Value("A")), status_ok);
  EXPECT_EQ(selected_positions(), a_positions);
  EXPECT_TRUE(equal(db_record_data(3, Value("A")), Value("three")));

  // The same damage is seen by a fresh load.
  reset_store_state();
  ASSERT_EQ(db_open_file("t", lock_none), status_ok);
  EXPECT_EQ(db_choose_table(Value("A")), status_failed);
}

// Selection reads the directory only: a RecordEntry address outside the file is found where it
// is used, and refused there without reading outside the file.
TEST_F(StoreTest, ARecordEntryAddressOutsideTheFileIsRefusedWhereItIsUsed) {
  make_database();
  make_table(Value("A"), 50);
  add_records(Value("A"), {{1, Value("one")}, {2, Value("two")}, {3, Value("three")}});
  const DiskTable a = disk_table(db_bytes(), 1);
  patch_file("t.edb", a.entries[0].second + 4, word_bytes(0x7FFFFFF0u));
  reset_store_state();
  ASSERT_EQ(db_open_file("t", lock_none), status_ok);
  ASSERT_EQ(db_choose_table(Value("A")), status_ok);
  EXPECT_EQ(db_table_size(Value("A")), 3);
  EXPECT_TRUE(equal(db_record_data(1, Value("A")), Value("one")));
  EXPECT_TRUE(error_list().empty());
  EXPECT_TRUE(equal(db_record_data(2, Value("A")), Value(-1)));
  ASSERT_EQ(error_list().size(), 1u);
  EXPECT_EQ(error_list()[0].code, error_seek_failed);
  EXPECT_FALSE(db_check_integrity());
}

TEST_F(StoreTest, ChoosingTheSelectedNameReadsNothing) {
  make_database();
  make_table(Value("A"), 50);
  add_records(Value("A"), {{1, Value("one")}});
  const DiskTable a = disk_table(db_bytes(), 1);
  patch_file("t.edb", a.directory, std::string(8, '\xF0'));
  EXPECT_EQ(db_choose_table(Value("A")), status_ok);
  EXPECT_EQ(selected_positions(), a.positions);
}

TEST_F(StoreTest, ChoosingAnUnknownTableKeepsTheSelection) {
  make_database();
  make_table(Value("A"), 50);
  add_records(Value("A"), {{1, Value("one")}, {2, Value("two")}});
  const std::vector<uint32_t> positions = selected_positions();
  const int64_t header = store_state().selected_table_header;
  EXPECT_EQ(db_choose_table(Value("missing")), status_failed);
  EXPECT_EQ(store_state().selected_table_header, header);
  EXPECT_TRUE(equal(selected_table_name(), Value("A")));
  EXPECT_EQ(selected_positions(), positions);
  EXPECT_TRUE(error_list().empty());
}

// The empty text is a name like any other. With no table selected it is not taken for the
// selected name: a file whose first table it names opens with every table selectable, and in a
// file without such a table it is refused as an unknown name.
TEST_F(StoreTest, TheEmptyTextNamesATableLikeAnyOther) {
  const Value empty("");
  make_database();
  make_table(empty, 10);
  add_records(empty, {{1, Value("in the unnamed table")}});
  make_table(Value("B"), 10);
  add_records(Value("B"), {{2, Value("in B")}});
  ASSERT_TRUE(db_check_integrity());
  const int64_t first_header = disk_table(db_bytes(), 1).header;
  db_close();

  ASSERT_EQ(db_open_file("t", lock_none), status_ok);
  EXPECT_EQ(db_choose_table(empty), status_ok);
  EXPECT_EQ(store_state().selected_table_header, first_header);
  EXPECT_EQ(db_table_size(empty), 1);
  EXPECT_TRUE(equal(db_record_data(1, empty), Value("in the unnamed table")));
  EXPECT_EQ(db_choose_table(Value("B")), status_ok);
  EXPECT_TRUE(equal(db_record_data(1, Value("B")), Value("in B")));
  db_close();
  // The record operations resolve the empty name the same way.
  ASSERT_EQ(db_open_file("t", lock_none), status_ok);
  EXPECT_EQ(db_find_key(1, empty), 1);
  EXPECT_EQ(db_add_record(3, Value("three"), empty), status_ok);
  EXPECT_EQ(db_table_size(Value("B")), 1);
  EXPECT_TRUE(error_list().empty());
  db_close();

  ASSERT_EQ(db_new_file("other", lock_none, 5, 5), status_ok);
  make_table(Value("A"), 10);
  db_close();
  ASSERT_EQ(db_open_file("other", lock_none), status_ok);
  EXPECT_EQ(db_choose_table(empty), status_failed);
  EXPECT_EQ(store_state().selected_table_header, -1);
  EXPECT_EQ(db_table_size(empty), -1);
  ASSERT_EQ(error_list().size(), 1u);
  expect_error(error_list()[0], 903, "invalid table name given", "db_table_size",
               Value::sequence_of({empty}));
}

TEST_F(StoreTest, ChoosingATableLoadsItsPositionsInDirectoryOrder) {
  make_database();
  make_table(Value("A"), 50);
  for (int k = 1; k <= 120; ++k) ASSERT_EQ(db_add_record(k * 7 % 121, k, Value("A")), status_ok);
  const DiskTable a = disk_table(db_bytes(), 1);
  ASSERT_GT(a.block_count, 1u);
  reset_store_state();
  ASSERT_EQ(db_open_file("t", lock_none), status_ok);
  ASSERT_EQ(db_choose_table(Value("A")), status_ok);
  EXPECT_EQ(selected_positions(), a.positions);
  EXPECT_EQ(selected_positions().size(), 120u);
}

TEST_F(StoreTest, SmallRecordSlotsStillGiveASoundTable) {
  for (int64_t slots : {0, 1}) {
    SCOPED_TRACE(slots);
    TearDown();
    SetUp();
    make_database();
    make_table(Value("s"), slots);
    std::vector<int> keys;
    for (int i = 0; i < 150; ++i) keys.push_back((i * 37) % 150);
    for (int k : keys) ASSERT_EQ(db_add_record(k, k * 2, Value("s")), status_ok);
    const std::string bytes = db_bytes();
    const DiskTable t = disk_table(bytes, 1);
    EXPECT_EQ(t.record_count, 150u);
    uint32_t sum = 0;
    for (const auto& [count, block] : t.entries) sum += count;
    EXPECT_EQ(sum, 150u);
    ASSERT_EQ(t.positions, selected_positions());
    for (size_t i = 0; i < t.positions.size(); ++i) {
      EXPECT_TRUE(equal(disk_key(bytes, t.positions[i]), Value(static_cast<int>(i))));
    }
    // Reopened, the table loads and reads the same.
    reset_store_state();
    ASSERT_EQ(db_open_file("t", lock_none), status_ok);
    ASSERT_EQ(db_choose_table(Value("s")), status_ok);
    EXPECT_EQ(db_find_key(77, Value("s")), 78);
    EXPECT_TRUE(equal(db_record_data(78, Value("s")), Value(154)));
    EXPECT_TRUE(error_list().empty());
  }
}

TEST_F(StoreTest, DamagedIndexesMakeChoosingFail) {
  struct Case {
    const char* what;
    int field;  // 0: record count, 1: first entry's count, 2: IndexBlock address,
                // 3: IndexDirectory pointer, 4: index block count
    uint32_t value;
  };
  const Case cases[] = {
      {"record count too large", 0, 4},
      {"record count too small", 0, 2},
      {"entry count too large", 1, 5},
      {"IndexBlock outside the file", 2, 0xFFFFFF00u},
      {"IndexDirectory outside the file", 3, 0xFFFFFF00u},
      {"index block count too large", 4, 1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    make_database();
    make_table(Value("A"), 50);
    add_records(Value("A"), {{1, Value("one")}, {2, Value("two")}, {3, Value("three")}});
    make_table(Value("B"), 50);
    const DiskTable a = disk_table(db_bytes(), 1);
    const uint32_t at[] = {a.header + 4, a.directory, a.directory + 4, a.header + 12, a.header + 8};
    patch_file("t.edb", at[c.field], word_bytes(c.value));
    reset_store_state();
    ASSERT_EQ(db_open_file("t", lock_none), status_ok);
    ASSERT_EQ(db_choose_table(Value("B")), status_ok);
    const int64_t header = store_state().selected_table_header;
    EXPECT_EQ(db_choose_table(Value("A")), status_failed);
    EXPECT_EQ(store_state().selected_table_header, header);
    EXPECT_TRUE(equal(selected_table_name(), Value("B")));
  }
}

}  // namespace
}  // namespace nw::store::test
