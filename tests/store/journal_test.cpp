// The journal and the operations on it: batches kept and undone as a whole, db_sync bringing the
// file up to date, only the database file left after db_close, recovery of a journal left
// behind (in place and in a copy), journals that must never be applied (beside a restored
// backup with the file's number and size, a torn one), and the read-only open that only tells.
#include <filesystem>
#include <fstream>
#include <map>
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

// Durable mode keeps its copies of the pages it wrote back: the page that held the file's end
// must read the bytes appended after it, and dropping every copy (here after three pages, with
// checkpoints far apart) must lose nothing. After every db_sync the map and the file agree.
TEST_F(JournalTest, DurableChangesReadTheSameFromTheMapAndTheFileAfterEverySync) {
  store_state().checkpoint_limits = CheckpointLimits{uint64_t{1} << 30, 3};
  ASSERT_EQ(db_sync(), status_ok);
  for (int k = 7; k <= 300; ++k) {
    ASSERT_EQ(db_add_record(Value(k), data_of(k), a), status_ok);
    if (k % 3 == 0) db_replace_data(Value(k / 3), data_of(k + 1000), a);
    if (k % 5 == 0) db_delete_record(Value(db_find_key(Value(k - 2), a)), a);
    ASSERT_EQ(db_sync(), status_ok);
    ASSERT_EQ(db_bytes(), logical_bytes()) << "after record " << k;
  }
  store_state().checkpoint_limits = CheckpointLimits{};
  EXPECT_TRUE(db_check_integrity());
}

// What a kill in the middle of work leaves (the database file and the journal beside it, as the
// page cache holds them), what recovery must make of them, and a backup of the same size with
// other content.
struct CrashState {
  std::string file;
  std::string journal;
  std::string recovered;
  std::string backup;
};

class JournalBindingTest : public JournalTest {
 protected:
  // Record 6's data replaced by other bytes of the same length, and put back: a sound database
  // of the file's size that is not the file.
  static std::string same_size_variant() {
    const std::string now = logical_bytes();
    db_replace_data(6, Value("DATA 6" + std::string(30, '-')), a);
    std::string variant = logical_bytes();
    db_replace_data(6, data_of(6), a);
    EXPECT_EQ(logical_bytes(), now);
    EXPECT_EQ(variant.size(), now.size());
    return variant;
  }
  // Kill-safe mode: a batch under way, its stores in the file; recovery undoes it. Durable mode:
  // two operations committed after a db_sync, the file lagging behind; recovery redoes them.
  // The database is closed at the end.
  static CrashState crash_state(bool durable) {
    CrashState state;
    state.backup = same_size_variant();
    if (durable) {
      EXPECT_EQ(db_sync(), status_ok);
      EXPECT_EQ(db_add_record(Value(9), data_of(9), a), status_ok);
      db_delete_record(3, a);
      state.recovered = logical_bytes();
    } else {
      state.recovered = logical_bytes();
      EXPECT_EQ(db_begin(), status_ok);
      db_replace_data(1, data_of(40), a);
      db_delete_record(3, a);
      EXPECT_EQ(db_add_record(Value(9), data_of(9), a), status_ok);
    }
    state.file = file_bytes("t.edb");
    state.journal = file_bytes("t.edb-journal");
    EXPECT_NE(state.file, state.recovered) << "the kill leaves work to recover";
    EXPECT_EQ(state.file.size(), state.backup.size());
    if (!durable) {
      EXPECT_EQ(db_rollback(), status_ok);
    }
    db_close();
    return state;
  }
  // Opens and closes the database at path and returns its bytes then; sound says whether it must
  // be found sound.
  static std::string opened_and_closed(const std::string& path, bool sound = true) {
    EXPECT_EQ(db_open_file(path, lock_exclusive), status_ok);
    EXPECT_EQ(db_check_integrity(), sound);
    db_close();
    return file_bytes(path);
  }
};

// A journal is applied beside its file put back in place (the same file number) and beside a
// copy of both files in another folder (new file numbers); never beside a restored backup that
// has the file's number and size, nor when torn.
TEST_F(JournalBindingTest, AJournalAppliesToTheContentItWasWrittenFor) {
  for (const bool durable : {false, true}) {
    SCOPED_TRACE(durable ? "redo journal" : "undo journal");
    if (durable) {
      ASSERT_EQ(db_open_file("t", lock_exclusive), status_ok);
    }
    const CrashState state = crash_state(durable);

    write_bytes_to("t.edb", state.file);
    write_bytes_to("t.edb-journal", state.journal);
    EXPECT_EQ(opened_and_closed("t.edb"), state.recovered) << "in place";
    EXPECT_FALSE(std::filesystem::exists("t.edb-journal"));

    std::filesystem::create_directory("copy");
    write_bytes_to("copy/t.edb", state.file);
    write_bytes_to("copy/t.edb-journal", state.journal);
    EXPECT_EQ(opened_and_closed("copy/t.edb"), state.recovered) << "copied";
    EXPECT_FALSE(std::filesystem::exists("copy/t.edb-journal"));
    std::filesystem::remove_all("copy");

    // `cp backup.edb t.edb` keeps the file's number, and the size is the same.
    write_bytes_to("t.edb", state.backup);
    write_bytes_to("t.edb-journal", state.journal);
    EXPECT_EQ(opened_and_closed("t.edb"), state.backup) << "a restored backup";
    EXPECT_EQ(file_bytes("t.edb-journal"), state.journal) << "left alone";

    std::string torn = state.journal;
    torn[20] = static_cast<char>(torn[20] ^ 1);
    write_bytes_to("t.edb", state.file);
    write_bytes_to("t.edb-journal", torn);
    EXPECT_EQ(opened_and_closed("t.edb", durable), state.file) << "a torn journal";
    EXPECT_EQ(file_bytes("t.edb-journal"), torn);

    // The restored backup is written to: the journal left alone is replaced, never applied.
    write_bytes_to("t.edb", state.backup);
    write_bytes_to("t.edb-journal", state.journal);
    ASSERT_EQ(db_open_file("t", lock_exclusive), status_ok);
    ASSERT_EQ(db_add_record(Value(50), data_of(50), a), status_ok);
    const std::string written = logical_bytes();
    db_close();
    EXPECT_EQ(db_bytes(), written);
    EXPECT_FALSE(std::filesystem::exists("t.edb-journal"));
    EXPECT_EQ(opened_and_closed("t.edb"), written);
    write_bytes_to("t.edb", state.recovered);
  }
}

// Every file of the current folder with its bytes.
std::map<std::string, std::string> folder_contents() {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    files[entry.path().filename().string()] = file_bytes(entry.path().string());
  }
  return files;
}

// lock_read_only, for a reader that must write nothing: beside a journal that recovery would
// apply it reads the state recovery gives and tells the unfinished change without applying it,
// opens the file as it is beside one that would not apply, and refuses every write.
TEST_F(JournalBindingTest, AReadOnlyOpenTellsARecoveryAndWritesNothing) {
  for (const bool durable : {false, true}) {
    SCOPED_TRACE(durable ? "redo journal" : "undo journal");
    if (durable) {
      ASSERT_EQ(db_open_file("t", lock_exclusive), status_ok);
    }
    const CrashState state = crash_state(durable);
    write_bytes_to("t.edb", state.file);
    write_bytes_to("t.edb-journal", state.journal);
    const auto crashed = folder_contents();
    ASSERT_EQ(db_open_file("t", lock_read_only), status_ok);
    EXPECT_TRUE(db_unfinished_change());
    EXPECT_TRUE(logical_bytes() == state.recovered) << "the state recovery gives";
    EXPECT_TRUE(db_check_integrity());
    db_close();
    EXPECT_EQ(folder_contents(), crashed);

    write_bytes_to("t.edb", state.backup);
    const auto restored = folder_contents();
    ASSERT_EQ(db_open_file("t", lock_read_only), status_ok);
    EXPECT_FALSE(db_unfinished_change()) << "a journal of other content";
    EXPECT_TRUE(db_check_integrity());
    EXPECT_EQ(db_table_size(a), 6);
    EXPECT_EQ(db_add_record(Value(77), data_of(7), a), status_failed);
    db_replace_data(1, data_of(41), a);
    ASSERT_FALSE(error_list().empty());
    EXPECT_EQ(error_list().back().code, error_write_failed);
    db_close();
    ASSERT_EQ(db_open_file("t", lock_read_only), status_ok);
    EXPECT_EQ(db_sync(), status_failed);
    db_close();
    EXPECT_EQ(folder_contents(), restored);

    write_bytes_to("t.edb", state.recovered);
    std::filesystem::remove("t.edb-journal");
    clear_errors();
  }
}

}  // namespace
}  // namespace nw::store::test
