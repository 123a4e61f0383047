// Record deletion and data replacement: which bytes change, the in-place window of replacement,
// bad record numbers, float record numbers, and the rule that an earlier error stops deletion.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/pack.h"
#include "store/state.h"
#include "support.h"

namespace nw::store::test {
namespace {

// Drives deletion and replacement on a fresh one-table database, then compares the bytes on disk
// with what the store holds in memory. Tests take a copy of the file before an operation, run it,
// and check the table's index entries, the FreeList and the selected positions, so a change in one
// that is missing from the others shows up. The replacement tests below inherit this set-up and
// add three records of known sizes.
class DeleteTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    make_database();
    make_table(t_, 50);
  }
  // Each key k carries the data -k, so data can't be mistaken for its key. Starting from 1, the
  // keys also equal their record numbers until something is deleted.
  void add_keys(int from, int to) {
    for (int k = from; k <= to; ++k) ASSERT_EQ(db_add_record(k, -k, t_), status_ok) << k;
  }
  const Value t_{"t"};
};

TEST_F(DeleteTest, DeletingTheOnlyRecordKeepsTheEmptyBlock) {
  add_keys(7, 7);
  const std::string before = db_bytes();
  // The first word of a RecordEntry is the address of its data. It is read from the earlier copy
  // because the entry is free space after the deletion.
  const uint32_t data = word_at(before, selected_positions()[0]);
  db_delete_record(1, t_);
  const std::string bytes = db_bytes();
  const DiskTable t = disk_table(bytes, 1);
  EXPECT_EQ(t.record_count, 0u);
  EXPECT_EQ(t.entries, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 151}}));
  // The table's 50 slots of 4 bytes fill the 200 bytes from 151. Only the entry's count says how
  // many slots are in use, so a stale address may remain in the block.
  EXPECT_EQ(bytes.substr(151, 200), before.substr(151, 200)) << "the slot is not cleared";
  EXPECT_TRUE(selected_positions().empty());
  EXPECT_EQ(bytes.size(), before.size());
  // Data block and RecordEntry were freed together: one merged entry.
  EXPECT_EQ(free_entries(bytes), (std::vector<std::pair<uint32_t, uint32_t>>{{data, 14}}));
  // A missing key gives the negated record number it would take: -1 in an empty table.
  EXPECT_EQ(db_find_key(7, t_), -1);
  EXPECT_TRUE(error_list().empty());
}

TEST_F(DeleteTest, DeletingTheFirstRecordMovesTheBlockDown) {
  add_keys(1, 5);
  const std::string before = db_bytes();
  const std::vector<uint32_t> old = selected_positions();
  db_delete_record(1, t_);
  const std::string bytes = db_bytes();
  const DiskTable t = disk_table(bytes, 1);
  EXPECT_EQ(t.entries[0].first, 4u);
  // Slots 0 to 3 now hold what slots 1 to 4 held. The fifth slot, at 151 + 16, is past the new
  // count and is not rewritten.
  EXPECT_EQ(t.positions, std::vector<uint32_t>(old.begin() + 1, old.end()));
  EXPECT_EQ(word_at(bytes, 151 + 16), old[4]) << "the vacated last slot keeps its address";
  EXPECT_EQ(selected_positions(), t.positions);
  EXPECT_EQ(db_find_key(2, t_), 1);
}

TEST_F(DeleteTest, DeletingTheLastRecordOfABlockOnlyLowersItsCount) {
  add_keys(1, 5);
  const std::string before = db_bytes();
  db_delete_record(5, t_);
  const std::string bytes = db_bytes();
  EXPECT_EQ(disk_table(bytes, 1).entries[0].first, 4u);
  // No slot follows the deleted one, so nothing shifts and the whole block stays identical.
  EXPECT_EQ(bytes.substr(151, 200), before.substr(151, 200));
}

TEST_F(DeleteTest, AnEmptiedBlockAmongOthersIsRemovedAndFreed) {
  add_keys(1, 50);
  DiskTable t = disk_table(db_bytes(), 1);
  ASSERT_EQ(t.entries.size(), 2u);
  // Copied by value, since t is assigned again after the block is gone.
  const auto second = t.entries[1];
  // Record 1 is deleted each time because the later records move down. The 50 keys are split 25
  // and 25, so 24 deletions leave one record in the first block.
  for (int i = 0; i < 24; ++i) db_delete_record(1, t_);
  ASSERT_EQ(disk_table(db_bytes(), 1).entries[0].first, 1u);

  db_delete_record(1, t_);
  const std::string bytes = db_bytes();
  t = disk_table(bytes, 1);
  EXPECT_EQ(t.block_count, 1u);
  EXPECT_EQ(t.record_count, 25u);
  EXPECT_EQ(t.entries[0], second) << "the later entry moved down";
  EXPECT_EQ(word_at(bytes, t.directory + 8), second.first) << "old last entry stays behind";
  EXPECT_EQ(word_at(bytes, t.directory + 12), second.second);
  bool freed = false;
  // The search is for an entry that covers 151, not one that starts there, because neighbouring
  // free blocks are merged and the entry may begin lower.
  for (const auto& [address, size] : free_entries(bytes)) {
    freed = freed || (address <= 151 && 151 < address + size);
  }
  EXPECT_TRUE(freed) << "the IndexBlock at 151 went back to the FreeList";
  EXPECT_EQ(t.positions, selected_positions());
  EXPECT_EQ(db_find_key(26, t_), 1);
  EXPECT_TRUE(error_list().empty());
}

TEST_F(DeleteTest, BadRecordNumbersRecord905AndChangeNothing) {
  for (int n : {0, -1, 4}) {
    SCOPED_TRACE(n);
    // Deletion does nothing once an error is recorded, so each number needs a fresh store and
    // file; otherwise the second round would record no error of its own.
    TearDown();
    SetUp();
    add_keys(1, 3);
    const std::string before = db_bytes();
    const std::vector<uint32_t> positions = selected_positions();
    db_delete_record(n, t_);
    EXPECT_EQ(db_bytes(), before);
    EXPECT_EQ(selected_positions(), positions);
    ASSERT_EQ(error_list().size(), 1u);
    expect_error(error_list()[0], 905, "bad record number", "db_delete_record",
                 Value::sequence_of({n, t_}));
    // After a recorded error, a valid deletion changes nothing either.
    db_delete_record(2, t_);
    EXPECT_EQ(db_bytes(), before);
    EXPECT_EQ(selected_positions(), positions);
  }
}

TEST_F(DeleteTest, FloatRecordNumbersAreTruncated) {
  add_keys(1, 3);
  db_delete_record(2.9, t_);
  EXPECT_EQ(db_table_size(t_), 2);
  // 2.9 became 2, so key 2 is gone: -2 is the place it would take, and key 3 has moved down to
  // record 2.
  EXPECT_EQ(db_find_key(2, t_), -2);
  EXPECT_EQ(db_find_key(3, t_), 2);
  db_delete_record(0.5, t_);
  ASSERT_EQ(error_list().size(), 1u);
  // The error carries the truncated number, 0, not the 0.5 that was passed.
  expect_error(error_list()[0], 905, "bad record number", "db_delete_record",
               Value::sequence_of({0, t_}));
}

// ---------------------------------------------------------------------------------------------
// Replacement

class ReplaceTest : public DeleteTest {
 protected:
  // Record 1 with data of packed length 40 (a text of 38 characters), between two others.
  void SetUp() override {
    DeleteTest::SetUp();
    // The long text is record 2. Its 38 characters pack to 40 bytes, and the block's size word
    // reads 44 because it counts its own 4 bytes.
    add_records(t_, {{1, 1}, {2, text_of_length(38)}, {3, 3}});
    const std::string bytes = db_bytes();
    entry_ = selected_positions()[1];
    data_ = word_at(bytes, entry_);
    ASSERT_EQ(word_at(bytes, data_ - 4), 44u);
  }
  // Position of record 2's RecordEntry. It stays fixed when the data moves; only the address in
  // its first word changes.
  uint32_t entry_ = 0;
  // Address of record 2's data at the start, just behind the block's size word.
  uint32_t data_ = 0;
};

TEST_F(ReplaceTest, DataThatFitsClosely_IsWrittenInPlace) {
  // Packed lengths 40 (same) down to 24 (16 shorter than the capacity).
  for (size_t length : {40u, 39u, 30u, 24u}) {
    SCOPED_TRACE(length);
    const std::string before = db_bytes();
    // The letter differs for each length ('a', 't', 'k', 'e'), so leftover bytes can be told from
    // newly written ones.
    const Value data = Value(std::string(length - 2, static_cast<char>('a' + length % 20)));
    db_replace_data(2, data, t_);
    const std::string bytes = db_bytes();
    EXPECT_EQ(word_at(bytes, entry_), data_) << "not moved";
    EXPECT_EQ(bytes.size(), before.size());
    EXPECT_EQ(bytes.substr(data_, length), pack_value(data));
    EXPECT_EQ(bytes.substr(data_ + length, 40 - length), before.substr(data_ + length, 40 - length))
        << "the old value's last bytes stay behind";
    EXPECT_EQ(free_entries(bytes), free_entries(before));
    EXPECT_TRUE(equal(db_record_data(2, t_), data));
  }
  EXPECT_TRUE(error_list().empty());
}

TEST_F(ReplaceTest, DataSeventeenShorterIsMovedWithEightZeroBytes) {
  // Packed length 23: the block is freed, then 31 bytes are asked for and the freed block is
  // the first fit, given out whole.
  const Value data = text_of_length(21);
  db_replace_data(2, data, t_);
  const std::string bytes = db_bytes();
  EXPECT_EQ(word_at(bytes, entry_), data_);
  EXPECT_EQ(bytes.substr(data_, 23), pack_value(data));
  // The address is the same as before, so these zeros are what shows that the block was released
  // and taken again: a write in place would have left old text here.
  EXPECT_EQ(bytes.substr(data_ + 23, 8), std::string(8, '\0'));
  EXPECT_TRUE(free_entries(bytes).empty());
  EXPECT_TRUE(equal(db_record_data(2, t_), data));
}

TEST_F(ReplaceTest, LongerDataMovesAndAMovedBlockHasEightSpareBytes) {
  const std::string start = db_bytes();
  const Value key_before = disk_key(start, entry_);

  // 41 bytes: one more than the capacity. Appended as a block of 49 bytes.
  Value data = text_of_length(39);
  db_replace_data(2, data, t_);
  std::string bytes = db_bytes();
  const uint32_t moved = word_at(bytes, entry_);
  // No free block exists yet, so the new one goes at the old end of the file, its data after a
  // 4-byte size word. That word is 4 + 41 + 8 = 53.
  EXPECT_EQ(moved, start.size() + 4);
  EXPECT_EQ(word_at(bytes, moved - 4), 53u);
  EXPECT_EQ(bytes.substr(moved, 41), pack_value(data));
  EXPECT_EQ(bytes.substr(moved + 41, 8), std::string(8, '\0'));
  EXPECT_EQ(free_entries(bytes), (std::vector<std::pair<uint32_t, uint32_t>>{{data_, 44}}));
  EXPECT_TRUE(equal(disk_key(bytes, entry_), key_before)) << "the key does not change";
  EXPECT_EQ(selected_positions()[1], entry_);

  // L + 8 = 49 and L - 8 = 33 stay in place.
  for (size_t length : {49u, 33u}) {
    data = Value(std::string(length - 2, 'q'));
    db_replace_data(2, data, t_);
    bytes = db_bytes();
    EXPECT_EQ(word_at(bytes, entry_), moved) << length;
    EXPECT_EQ(bytes.substr(moved, length), pack_value(data));
  }
  EXPECT_EQ(bytes.substr(moved + 33, 16), std::string(16, 'q' + 9));

  // L - 9 = 32 moves again: the old block at data_ is the first fit for 40 bytes.
  data = text_of_length(30);
  db_replace_data(2, data, t_);
  bytes = db_bytes();
  EXPECT_EQ(word_at(bytes, entry_), data_);
  EXPECT_EQ(bytes.substr(data_, 32), pack_value(data));
  EXPECT_EQ(bytes.substr(data_ + 32, 8), std::string(8, '\0'));
  // The 32 bytes plus 8 spare need exactly the 40 that the block at data_ offers, so that entry is
  // used up and only the block just left, 4 + 49 = 53 bytes, remains free.
  EXPECT_EQ(free_entries(bytes), (std::vector<std::pair<uint32_t, uint32_t>>{{moved, 53}}));
  EXPECT_TRUE(equal(db_record_data(2, t_), data));
  EXPECT_TRUE(equal(db_record_data(1, t_), Value(1)));
  EXPECT_TRUE(equal(db_record_data(3, t_), Value(3)));
}

TEST_F(ReplaceTest, BadRecordNumbersRecord905WithTheData) {
  for (int n : {0, 4}) {
    SCOPED_TRACE(n);
    // A new database for each number keeps the error list at one entry.
    TearDown();
    SetUp();
    const std::string before = db_bytes();
    db_replace_data(n, Value("new"), t_);
    EXPECT_EQ(db_bytes(), before);
    ASSERT_EQ(error_list().size(), 1u);
    expect_error(error_list()[0], 905, "bad record number", "db_replace_data",
                 Value::sequence_of({n, Value("new"), t_}));
  }
}

TEST_F(ReplaceTest, FloatRecordNumbersAreTruncated) {
  db_replace_data(3.5, Value("three"), t_);
  EXPECT_TRUE(equal(db_record_data(3, t_), Value("three")));
  // Rounding down must pick record 3 alone, so its neighbour is checked for its old text.
  EXPECT_TRUE(equal(db_record_data(2, t_), text_of_length(38)));
  EXPECT_TRUE(error_list().empty());
}

}  // namespace
}  // namespace nw::store::test
