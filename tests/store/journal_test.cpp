// The journal and the operations on it: batches kept and undone as a whole, db_sync bringing the
// file up to date, only the database file left after db_close, recovery of a journal left
// behind, and journals that must never be applied (another file's, a torn one).
#include <filesystem>
#include <fstream>
#include <string>

#include "store/state.h"
#include "support.h"

namespace nw::store::test {
namespace {

const Value a("a");

Value data_of(int k) {
  return Value("data " + std::to_string(k) + std::string(static_cast<size_t>(k % 7) * 5, '+'));
}

class JournalTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    make_database(2, 2);
    make_table(a, 4);
    for (int k = 1; k <= 6; ++k) ASSERT_EQ(db_add_record(Value(k), data_of(k), a), status_ok);
  }
  // The file as db_close would leave it, without closing.
  static std::string logical_bytes() {
    const DatabaseFile& f = current_database();
    return std::string(reinterpret_cast<const char*>(f.map.data), f.size) + f.tail;
  }
  static void copy_file(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  }
  static void write_bytes_to(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
};

TEST_F(JournalTest, BatchesAreKeptOrUndoneWhole) {
  for (const bool durable : {false, true}) {
    SCOPED_TRACE(durable ? "durable mode" : "kill-safe mode");
    if (durable) {
      ASSERT_EQ(db_sync(), status_ok);
    }
    const std::string before = logical_bytes();
    ASSERT_EQ(db_begin(), status_ok);
    EXPECT_EQ(db_begin(), status_failed) << "no batch inside a batch";
    EXPECT_EQ(db_sync(), status_failed) << "commit or roll back first";
    ASSERT_EQ(db_add_record(Value(100), data_of(3), a), status_ok);
    db_delete_record(1, a);
    db_replace_data(2, data_of(40), a);
    ASSERT_EQ(db_new_table(Value("b"), 2), status_ok);
    ASSERT_EQ(db_new_table(Value("c"), 2), status_ok);  // the TableDirectory moves
    ASSERT_EQ(db_add_record(Value(1), data_of(1), Value("c")), status_ok);
    EXPECT_EQ(db_table_size(a), 6) << "the batch sees its own changes";
    ASSERT_EQ(db_rollback(), status_ok);
    EXPECT_EQ(logical_bytes(), before);
    EXPECT_TRUE(db_check_integrity());
    EXPECT_EQ(db_choose_table(Value("c")), status_failed);
    EXPECT_EQ(db_table_size(a), 6);
    EXPECT_TRUE(equal(db_record_data(1, a), data_of(1)));
    EXPECT_EQ(db_rollback(), status_failed);
    EXPECT_EQ(db_commit(), status_failed);

    ASSERT_EQ(db_begin(), status_ok);
    const int key = durable ? 300 : 200;
    ASSERT_EQ(db_add_record(Value(key), data_of(2), a), status_ok);
    db_delete_record(2, a);
    ASSERT_EQ(db_commit(), status_ok);
    EXPECT_EQ(db_table_size(a), 6);
    EXPECT_TRUE(db_check_integrity());
    EXPECT_EQ(db_find_key(Value(key), a), 6);
  }
  EXPECT_TRUE(error_list().empty());
}

TEST_F(JournalTest, SyncBringsTheFileUpToDateAndCloseLeavesOnlyTheDatabase) {
  EXPECT_TRUE(std::filesystem::exists("t.edb-journal")) << "kept while the database is open";
  ASSERT_EQ(db_sync(), status_ok);
  EXPECT_EQ(db_bytes(), logical_bytes());
  ASSERT_EQ(db_add_record(Value(7), data_of(7), a), status_ok);
  db_replace_data(1, data_of(50), a);
  EXPECT_NE(db_bytes(), logical_bytes()) << "in durable mode the file waits for db_sync";
  ASSERT_EQ(db_sync(), status_ok);
  EXPECT_EQ(db_bytes(), logical_bytes());
  ASSERT_EQ(db_add_record(Value(8), data_of(8), a), status_ok);
  const std::string last = logical_bytes();
  db_close();
  EXPECT_EQ(db_bytes(), last);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                          std::filesystem::directory_iterator()),
            1)
      << "only t.edb is left";
  EXPECT_EQ(db_sync(), status_failed) << "no current database";
  EXPECT_EQ(db_begin(), status_failed);
}

// A journal that a crash left with operations not yet in the file: recovered beside its own
// file (even one that was put back byte for byte), never beside a copy (another file), and
// never when torn.
TEST_F(JournalTest, ALeftJournalAppliesOnlyToItsOwnFile) {
  ASSERT_EQ(db_sync(), status_ok);
  const std::string synced = db_bytes();
  ASSERT_EQ(db_add_record(Value(9), data_of(9), a), status_ok);
  db_delete_record(3, a);
  const std::string after = logical_bytes();
  // What a kill now would leave: the page cache holds both files as they are.
  copy_file("t.edb", "crash.edb");
  copy_file("t.edb-journal", "crash.edb-journal");
  db_close();
  ASSERT_EQ(db_bytes(), after);

  // Another file with the journal beside it: not applied, the journal left alone.
  copy_file("crash.edb", "other.edb");
  copy_file("crash.edb-journal", "other.edb-journal");
  ASSERT_EQ(db_open_file("other.edb", lock_exclusive), status_ok);
  db_close();
  EXPECT_EQ(file_bytes("other.edb"), synced);
  EXPECT_TRUE(std::filesystem::exists("other.edb-journal"));

  // The file itself, put back as the crash left it: recovered, the journal gone.
  write_bytes_to("t.edb", file_bytes("crash.edb"));
  copy_file("crash.edb-journal", "t.edb-journal");
  ASSERT_EQ(db_open_file("t", lock_exclusive), status_ok);
  EXPECT_TRUE(db_check_integrity());
  db_close();
  EXPECT_EQ(db_bytes(), after);
  EXPECT_FALSE(std::filesystem::exists("t.edb-journal"));

  // A torn journal header: not applied.
  std::string journal = file_bytes("crash.edb-journal");
  journal[20] = static_cast<char>(journal[20] ^ 1);
  write_bytes_to("t.edb", file_bytes("crash.edb"));
  write_bytes_to("t.edb-journal", journal);
  ASSERT_EQ(db_open_file("t", lock_exclusive), status_ok);
  db_close();
  EXPECT_EQ(db_bytes(), synced);
  EXPECT_TRUE(std::filesystem::exists("t.edb-journal"));
}

}  // namespace
}  // namespace nw::store::test
