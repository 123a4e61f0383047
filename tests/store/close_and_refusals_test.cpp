// Ending a database with db_close (another file opens after it, nothing of the closed one is
// kept, the sticky-error rule ends with it), and refusals because the file is damaged, which
// return status_damaged or record error 908 instead of the 4 GiB outcomes, and change nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "store/format.h"
#include "store/state.h"
#include "support.h"

namespace nw::store::test {
namespace {

const Value a{"A"};

class CloseTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    make_database();
    make_table(a, 50);
    add_records(a, {{1, Value("one")}, {2, Value("two")}, {3, Value("three")}});
  }
};

TEST_F(CloseTest, CloseForgetsTheDatabaseAndAnotherFileOpens) {
  db_close();
  const StoreState& s = store_state();
  EXPECT_EQ(s.current_file, -1);
  EXPECT_EQ(s.selected_table_header, -1);
  EXPECT_TRUE(equal(selected_table_name(), Value::empty_sequence()));
  EXPECT_TRUE(s.record_positions.empty());
  EXPECT_TRUE(s.position_cache.empty());
  EXPECT_TRUE(s.files.empty());
  EXPECT_EQ(db_table_size(a), -1) << "no database is current";
  db_close();  // a second close does nothing

  ASSERT_EQ(db_new_file("other", lock_none, 5, 5), status_ok);
  make_table(Value("B"), 10);
  add_records(Value("B"), {{7, Value("seven")}});
  db_close();
  ASSERT_EQ(db_open_file("t", lock_none), status_ok);
  EXPECT_EQ(db_choose_table(Value("B")), status_failed);
  EXPECT_TRUE(equal(db_record_data(2, a), Value("two")));
  EXPECT_TRUE(db_check_integrity());
}

// Closing the current file while an earlier one stays open keeps the earlier one's cached
// positions under its own handle.
TEST_F(CloseTest, ClosingALaterFileKeepsWhatBelongsToAnEarlierOne) {
  ASSERT_EQ(db_new_file("later", lock_none, 5, 5), status_ok);
  make_table(Value("L"), 10);
  const StoreState& s = store_state();
  ASSERT_EQ(s.files.size(), 2u);
  ASSERT_EQ(s.position_cache.size(), 1u);
  db_close();
  ASSERT_EQ(s.files.size(), 1u);
  ASSERT_EQ(s.position_cache.size(), 1u);
  EXPECT_EQ(s.position_cache[0].file, 0);
  EXPECT_EQ(s.position_cache[0].positions.size(), 3u);
}

TEST_F(CloseTest, AnErrorStopsReadsUntilTheDatabaseIsClosed) {
  EXPECT_TRUE(equal(db_record_data(9, a), Value(-1)));  // error 905
  ASSERT_EQ(error_list().size(), 1u);
  // Sticky for this database: a valid record number reads nothing, the table is not found,
  // and deletion changes nothing.
  EXPECT_TRUE(equal(db_record_data(1, a), Value(-1)));
  const std::string before = db_bytes();
  db_delete_record(1, a);
  EXPECT_EQ(db_bytes(), before);
  EXPECT_EQ(db_choose_table(Value("B")), status_failed);

  db_close();
  ASSERT_EQ(db_open_file("t", lock_none), status_ok);
  EXPECT_TRUE(equal(db_record_data(1, a), Value("one")));
  db_delete_record(1, a);
  EXPECT_EQ(db_table_size(a), 2);
  EXPECT_EQ(error_list().size(), 1u) << "the error list keeps its entries";
  EXPECT_EQ(error_list()[0].code, error_bad_record_number);
}

// A damaged structure refuses the change with its own outcome; the file stays as it was.
class RefusalTest : public CloseTest {
 protected:
  // Patches a word of the file and opens it again with table A selected.
  void damage(uint32_t at, uint32_t word) {
    db_close();
    patch_file("t.edb", at, word_bytes(word));
    ASSERT_EQ(db_open_file("t", lock_none), status_ok);
    ASSERT_EQ(db_choose_table(a), status_ok);
    before_ = db_bytes();
  }
  void expect_recorded(const char* routine) {
    ASSERT_EQ(error_list().size(), 1u);
    EXPECT_EQ(error_list()[0].code, error_damaged_file);
    EXPECT_TRUE(equal(error_list()[0].message, Value("database file is damaged")));
    EXPECT_TRUE(equal(error_list()[0].routine, Value(routine)));
    EXPECT_EQ(db_bytes(), before_);
  }
  std::string before_;
};

TEST_F(RefusalTest, AnIndexBlockWithADamagedSizeWordRefusesInsertionAndDeletion) {
  const DiskTable t = disk_table(db_bytes(), 1);
  damage(t.entries[0].second - size_word_size, 0xFFFFFFF0u);
  EXPECT_EQ(db_add_record(4, Value("four"), a), status_damaged);
  EXPECT_EQ(db_bytes(), before_);
  EXPECT_TRUE(error_list().empty()) << "a status reports it";
  EXPECT_EQ(db_table_size(a), 3);
  db_delete_record(2, a);
  expect_recorded("db_delete_record");
  EXPECT_EQ(selected_positions(), t.positions);
}

TEST_F(RefusalTest, ADataPointerOutsideTheFileRefusesReplacement) {
  const DiskTable t = disk_table(db_bytes(), 1);
  damage(t.positions[1], 0x7FFFFFF0u);
  db_replace_data(2, Value("a longer text than before"), a);
  expect_recorded("db_replace_data");
}

TEST_F(RefusalTest, AFreeListOutsideTheFileRefusesANewTable) {
  db_delete_record(3, a);  // the FreeList gets entries, so taking space reads it
  damage(free_list_pointer_at, 0x7FFFFFF0u);
  EXPECT_EQ(db_new_table(Value("B"), 10), status_damaged);
  EXPECT_EQ(db_bytes(), before_);
  EXPECT_TRUE(equal(selected_table_name(), a));
}

TEST_F(RefusalTest, AKeyThatCannotBeDecodedRefusesInsertion) {
  const DiskTable t = disk_table(db_bytes(), 1);
  // The middle key, the first the search reads, becomes a sequence claiming more elements than
  // the file has bytes (over the size word of the block behind it).
  db_close();
  patch_file("t.edb", t.positions[1] + record_entry_key_offset, "\xFF" + word_bytes(0x7FFFFFFF));
  ASSERT_EQ(db_open_file("t", lock_none), status_ok);
  before_ = db_bytes();
  EXPECT_EQ(db_add_record(4, Value("four"), a), status_damaged);
  EXPECT_EQ(db_bytes(), before_);
  ASSERT_EQ(error_list().size(), 1u);
  EXPECT_EQ(error_list()[0].code, error_damaged_value);
}

}  // namespace
}  // namespace nw::store::test
