// Damaged database files found by fuzzing (fuzz/fuzz_database), kept as regression cases: each
// file in data/fuzz is opened and driven the way the fuzz target drives it. The store must end
// every operation (no crash, no endless loop or recursion, no huge allocation), and a damaged
// structure must make the operation that meets it change nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <namewell/store.h>
#include "store/byte_io.h"
#include "store/format.h"
#include "store/operation.h"
#include "store/state.h"
#include "support.h"

namespace nw::store::test {
namespace {

const std::filesystem::path fuzz_data = std::filesystem::path(NAMEWELL_STORE_TEST_DATA) / "fuzz";

class DamagedFileTest : public StoreTest {
 protected:
  // Copies a fuzz input into the test folder as t.edb and opens it.
  void open_copy(const std::string& name) {
    std::filesystem::copy_file(fuzz_data / name, "t.edb");
    ASSERT_EQ(db_open_file("t", lock_none), status_ok);
  }
  // The names of the tables, read straight from the file as the fuzz target reads them.
  std::vector<Value> table_names() {
    const std::string bytes = db_bytes();
    std::vector<Value> names;
    const uint32_t directory = word_at(bytes, 3);
    for (uint32_t t = 0; t < word_at(bytes, directory) && t < 16; ++t) {
      const uint32_t name = word_at(bytes, directory + 4 + 16 * t);
      std::string text;
      for (size_t i = name; i < bytes.size() && bytes[i] != '\0' && text.size() < 256; ++i) {
        text += bytes[i];
      }
      names.emplace_back(text);
    }
    return names;
  }
  // The fuzz target's steps for one table; the error list is emptied before each.
  void drive(const Value& table) {
    clear_errors();
    if (db_choose_table(table) != status_ok) return;
    const int64_t records = db_table_size(table);
    for (int64_t n = 1; n <= records && n <= 64; ++n) {
      clear_errors();
      db_record_data(Value(static_cast<long long>(n)), table);
    }
    for (const Value& key : {Value(-5), Value(7), Value(1000000), Value("m"), Value(2.5)}) {
      clear_errors();
      db_add_record(key, Value::sequence_of({Value("data"), key}), table);
    }
    clear_errors();
    db_replace_data(1, Value(std::string(40, 'r')), table);
    clear_errors();
    db_replace_data(2, 3, table);
    clear_errors();
    db_delete_record(1, table);
    clear_errors();
    db_delete_record(Value(static_cast<long long>(db_table_size(table))), table);
  }
};

TEST_F(DamagedFileTest, EveryFuzzFindingRunsToItsEnd) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(fuzz_data)) {
    names.push_back(entry.path().filename().string());
  }
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    reset_store_state();
    std::filesystem::remove("t.edb");
    open_copy(name);
    const bool sound = db_check_integrity();
    for (const Value& table : table_names()) drive(table);
    if (sound) {
      EXPECT_TRUE(db_check_integrity());
    }
  }
}

// The IndexDirectory's size word is 0 and its first entry names no IndexBlock: growing the
// directory once asked for about 6 GB of zero bytes. Insertion is now refused.
TEST_F(DamagedFileTest, InsertionIntoADirectoryOfSizeZeroChangesNothing) {
  open_copy("index_directory_size_word_0.edb");
  EXPECT_FALSE(db_check_integrity());
  const std::string before = db_bytes();
  ASSERT_EQ(db_choose_table("Contact Information"), status_ok);
  EXPECT_EQ(db_add_record(1, "one", "Contact Information"), status_damaged);
  EXPECT_EQ(db_bytes(), before);
  EXPECT_EQ(db_table_size("Contact Information"), 0);
}

// A FreeList whose growth was refused part-way kept its old pointer, so releasing the old list
// found it full again and grew it again, without end (a stack overflow). Release now stops once
// the operation is refused, and the refused operation leaves the file as it was.
TEST_F(DamagedFileTest, ARefusedFreeListGrowthEndsAndChangesNothing) {
  for (const std::string name : {"free_list_regrowth_1.edb", "free_list_regrowth_7.edb"}) {
    SCOPED_TRACE(name);
    reset_store_state();
    std::filesystem::remove("t.edb");
    open_copy(name);
    const std::string before = db_bytes();
    for (const Value& table : table_names()) {
      clear_errors();
      if (db_choose_table(table) != status_ok || db_table_size(table) < 1) continue;
      OperationScope scope;
      db_delete_record(1, table);
      EXPECT_EQ(scope.finish(), Refusal::damaged);
      EXPECT_EQ(db_bytes(), before);
    }
  }
}

// Records counted in the billions in a file of a few hundred bytes: selection refuses the table
// at once instead of reserving room for them.
TEST_F(DamagedFileTest, ARecordCountOfFourBillionIsRefusedAtOnce) {
  make_database();
  make_table("T", 50);
  const uint32_t header = disk_table(db_bytes(), 1).header;
  reset_store_state();
  patch_file("t.edb", header + record_count_offset, word_bytes(0xFFFFFFFF));
  patch_file("t.edb", free_count_at, word_bytes(0xFFFFFFFF));
  ASSERT_EQ(db_open_file("t", lock_none), status_ok);
  EXPECT_FALSE(db_check_integrity());
  EXPECT_EQ(db_choose_table("T"), status_failed);
  EXPECT_EQ(db_table_size("T"), -1);
}

}  // namespace
}  // namespace nw::store::test
