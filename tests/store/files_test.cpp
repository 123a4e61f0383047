// Creating and opening databases: the exact bytes of a new file, name completion, the status
// codes, creation where no rename refuses to replace, the lock seen from a second process (and
// released by db_close), the read-only open's shared lock, failed calls leaving the
// state alone, and the refusal to grow a file past 4294967295 bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/file.h"
#include "store/format.h"
#include "store/state.h"
#include "support.h"

namespace nw::store::test {
namespace {

// The 147 bytes of db_new_file("contacts", 2, 5, 5).
std::string new_file_147() {
  std::string b = bytes_of({0x4D, 0x04, 0x00});
  b += word_bytes(19) + word_bytes(0) + word_bytes(107);
  b += word_bytes(88) + word_bytes(0) + std::string(80, '\0');
  b += word_bytes(44) + std::string(40, '\0');
  return b;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A snapshot of the module state that a failed call must leave alone.
struct StateSnapshot {
  int current_file;
  int64_t selected_table_header;
  Value selected_table_name;
  std::vector<uint32_t> positions;
  size_t cache_entries;
  size_t errors;

  static StateSnapshot take() {
    const StoreState& s = store_state();
    return {s.current_file,       s.selected_table_header, s.selected_table_name,
            selected_positions(), s.position_cache.size(), s.errors.size()};
  }
  void expect_same(const StateSnapshot& o) const {
    EXPECT_EQ(current_file, o.current_file);
    EXPECT_EQ(selected_table_header, o.selected_table_header);
    EXPECT_TRUE(equal(selected_table_name, o.selected_table_name));
    EXPECT_EQ(positions, o.positions);
    EXPECT_EQ(cache_entries, o.cache_entries);
    EXPECT_EQ(errors, o.errors);
  }
};

TEST_F(StoreTest, NewFileWritesTheEmptyDatabaseByteForByte) {
  ASSERT_EQ(db_new_file("contacts", lock_exclusive, 5, 5), status_ok);
  const std::string bytes = file_bytes("contacts.edb");
  ASSERT_EQ(bytes.size(), 147u);
  EXPECT_EQ(hex(bytes), hex(new_file_147()));
  EXPECT_NE(store_state().current_file, -1);
  EXPECT_EQ(store_state().selected_table_header, -1);
  EXPECT_TRUE(error_list().empty());
}

TEST_F(StoreTest, NewFileSizesFollowTheSlotCounts) {
  ASSERT_EQ(db_new_file("small", lock_none, 1, 2), status_ok);
  const std::string bytes = file_bytes("small.edb");
  ASSERT_EQ(bytes.size(), 27u + 16 + 16);
  EXPECT_EQ(word_at(bytes, 11), 43u);
  EXPECT_EQ(word_at(bytes, 15), 24u);
  EXPECT_EQ(word_at(bytes, 39), 20u);
}

TEST_F(StoreTest, NewFileOfAnExistingFileReturnsExistsAndLeavesItAlone) {
  ASSERT_EQ(db_new_file("contacts", lock_none, 5, 5), status_ok);
  make_table(Value("a"), 2);
  const std::string before = file_bytes("contacts.edb");
  const StateSnapshot state = StateSnapshot::take();
  EXPECT_EQ(db_new_file("contacts", lock_none, 5, 5), status_exists);
  EXPECT_EQ(db_new_file("contacts.edb", lock_exclusive, 3, 3), status_exists);
  EXPECT_EQ(file_bytes("contacts.edb"), before);
  StateSnapshot::take().expect_same(state);

  // Any existing file counts, database or not.
  write_file("other.txt", "hello");
  EXPECT_EQ(db_new_file("other.txt", lock_none, 5, 5), status_exists);
  EXPECT_EQ(file_bytes("other.txt"), "hello");
}

TEST_F(StoreTest, ANameWithADotIsUsedUnchanged) {
  ASSERT_EQ(db_new_file("my.data", lock_none, 5, 5), status_ok);
  EXPECT_TRUE(std::filesystem::exists("my.data"));
  EXPECT_FALSE(std::filesystem::exists("my.data.edb"));
  EXPECT_EQ(db_open_file("my.data", lock_none), status_ok);
  EXPECT_EQ(db_open_file("my", lock_none), status_failed) << "my.edb does not exist";

  // A dot in a folder name counts as well.
  std::filesystem::create_directory("dir.d");
  ASSERT_EQ(db_new_file("dir.d/base", lock_none, 5, 5), status_ok);
  EXPECT_TRUE(std::filesystem::exists("dir.d/base"));
  EXPECT_FALSE(std::filesystem::exists("dir.d/base.edb"));
}

TEST_F(StoreTest, NameWithoutADotGetsTheExtensionWhenOpening) {
  ASSERT_EQ(db_new_file("contacts", lock_none, 5, 5), status_ok);
  reset_store_state();
  EXPECT_EQ(db_open_file("contacts", lock_none), status_ok);
  EXPECT_EQ(db_open_file("contacts.edb", lock_none), status_ok);
  EXPECT_EQ(db_new_file(folder_.string() + "/abs", lock_none, 5, 5), status_ok)
      << "the folder name holds no dot";
  EXPECT_TRUE(std::filesystem::exists(folder_ / "abs.edb"));
}

TEST_F(StoreTest, NewFileInAMissingFolderFails) {
  const StateSnapshot state = StateSnapshot::take();
  EXPECT_EQ(db_new_file("missing/contacts", lock_none, 5, 5), status_failed);
  StateSnapshot::take().expect_same(state);
  EXPECT_FALSE(std::filesystem::exists("missing"));
}

TEST_F(StoreTest, OpenFileStatusCodes) {
  struct Case {
    const char* what;
    const char* name;
    const char* content;  // nullptr: no file
    size_t length;
    int status;
  };
  const Case cases[] = {
      {"missing file", "none.edb", nullptr, 0, status_failed},
      {"foreign first byte", "foreign.edb", "LZ", 2, status_failed},
      {"first byte 0", "zero.edb", "\0M", 2, status_failed},
      {"empty file", "empty.edb", "", 0, status_failed},
      {"any content behind the magic byte", "m.edb", "M", 1, status_ok},
      {"garbage behind the magic byte", "mg.edb", "M\xFF\xFF\xFF\xFF", 5, status_ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.content != nullptr) write_file(c.name, std::string(c.content, c.length));
    const StateSnapshot state = StateSnapshot::take();
    EXPECT_EQ(db_open_file(c.name, lock_exclusive), c.status);
    if (c.status != status_ok) StateSnapshot::take().expect_same(state);
    if (c.content != nullptr) {
      EXPECT_EQ(file_bytes(c.name), std::string(c.content, c.length)) << "not written";
    }
  }
  EXPECT_TRUE(error_list().empty()) << "opening records nothing";
}

TEST_F(StoreTest, FailedOpenKeepsTheCurrentDatabaseAndItsSelection) {
  make_database();
  make_table(Value("a"), 2);
  add_records(Value("a"), {{1, Value("one")}, {2, Value("two")}});
  write_file("foreign.edb", "not a database");
  const StateSnapshot state = StateSnapshot::take();
  EXPECT_EQ(db_open_file("foreign", lock_none), status_failed);
  EXPECT_EQ(db_open_file("absent", lock_none), status_failed);
  EXPECT_EQ(db_new_file("t", lock_none, 5, 5), status_exists);
  StateSnapshot::take().expect_same(state);
  EXPECT_EQ(db_table_size(Value("a")), 2);
  EXPECT_TRUE(equal(db_record_data(2, Value("a")), Value("two")));
}

TEST_F(StoreTest, MakingADatabaseCurrentClearsTheSelection) {
  make_database();
  make_table(Value("a"), 2);
  add_records(Value("a"), {{1, Value("one")}});
  const int first = store_state().current_file;
  ASSERT_EQ(db_new_file("second", lock_none, 5, 5), status_ok);
  EXPECT_NE(store_state().current_file, first);
  EXPECT_EQ(store_state().selected_table_header, -1);
  EXPECT_TRUE(equal(selected_table_name(), Value::empty_sequence()));

  // The second database has no table "a"; the first one stays untouched.
  const std::string first_bytes = db_bytes();
  EXPECT_EQ(db_choose_table(Value("a")), status_failed);
  EXPECT_EQ(db_open_file("t", lock_none), status_ok);
  EXPECT_EQ(store_state().selected_table_header, -1);
  EXPECT_EQ(db_choose_table(Value("a")), status_ok);
  EXPECT_TRUE(equal(db_record_data(1, Value("a")), Value("one")));
  EXPECT_EQ(db_bytes(), first_bytes);
}

// Runs body in a child process and returns its exit status (or -1 when it did not exit).
template <typename Body>
int in_child(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 100;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Exit status of a child that opens path with the given lock mode: 0 for status_ok,
// 3 for status_lock_refused, 9 for anything else.
int open_in_child(const std::string& path, LockMode lock_mode) {
  return in_child([&] {
    reset_store_state();
    const int status = db_open_file(path, lock_mode);
    return status == status_ok ? 0 : (status == status_lock_refused ? 3 : 9);
  });
}

TEST_F(StoreTest, AnExclusiveLockRefusesOtherProcesses) {
  ASSERT_EQ(db_new_file("locked", lock_exclusive, 5, 5), status_ok);
  EXPECT_EQ(open_in_child("locked", lock_exclusive), 3);
  EXPECT_EQ(open_in_child("locked", lock_shared), 3) << "shared is taken as exclusive";
  EXPECT_EQ(open_in_child("locked", lock_none), 0);
  // The lock is still held after the store probed for, created and reopened other files.
  ASSERT_EQ(db_new_file("other", lock_exclusive, 5, 5), status_ok);
  EXPECT_EQ(db_new_file("locked", lock_exclusive, 5, 5), status_exists);
  EXPECT_EQ(open_in_child("locked", lock_exclusive), 3) << "the first file stays locked";
  EXPECT_EQ(open_in_child("other", lock_exclusive), 3);
}

// lock_read_only is a reader: it opens beside a writer and beside other readers, and keeps no
// writer out.
TEST_F(StoreTest, AReaderOpensBesideAWriterAndKeepsNoneOut) {
  ASSERT_EQ(db_new_file("db", lock_exclusive, 5, 5), status_ok);
  EXPECT_EQ(open_in_child("db", lock_read_only), 0) << "a writer holds the file";
  db_close();
  ASSERT_EQ(db_open_file("db", lock_read_only), status_ok);
  EXPECT_EQ(open_in_child("db", lock_exclusive), 0) << "a writer while it is read";
  EXPECT_EQ(open_in_child("db", lock_read_only), 0) << "readers share it";
  EXPECT_EQ(db_new_file("other", lock_read_only, 5, 5), status_failed) << "nothing to read";
}

// A child process's store starts afresh without closing what it inherited: closing would finish
// the parent's journal (write its pending pages, remove it) as if the child were the writer.
void forget_inherited_store() {
  store_state() = StoreState{};
}

// What a reader in another process finds: the table's record count, or 100 + the status its
// opening returned.
int records_a_reader_sees(const std::string& path) {
  return in_child([&] {
    forget_inherited_store();
    const Status opened = db_open_file(path, lock_read_only);
    if (opened != status_ok) return 100 - opened;
    if (!db_check_integrity()) return 99;
    return static_cast<int>(db_table_size(Value("a")));
  });
}

// A reader beside a writer reads the committed state: every operation that returned, in
// kill-safe mode from the file, in durable mode from the file (the last db_sync's) and the
// journal (every commit since), applied to the reader's copy only.
TEST_F(StoreTest, AReaderBesideAWriterSeesACommittedState) {
  ASSERT_EQ(db_new_file("db", lock_exclusive, 5, 5), status_ok);
  make_table(Value("a"), 4);
  for (int k = 1; k <= 3; ++k)
    ASSERT_EQ(db_add_record(Value(k), Value("x"), Value("a")), status_ok);
  EXPECT_EQ(records_a_reader_sees("db"), 3) << "kill-safe mode";
  ASSERT_EQ(db_begin(), status_ok);
  ASSERT_EQ(db_add_record(Value(9), Value("x"), Value("a")), status_ok);
  EXPECT_EQ(records_a_reader_sees("db"), 3) << "kill-safe mode, a batch under way";
  ASSERT_EQ(db_rollback(), status_ok);
  ASSERT_EQ(db_sync(), status_ok);
  for (int k = 4; k <= 5; ++k)
    ASSERT_EQ(db_add_record(Value(k), Value("x"), Value("a")), status_ok);
  EXPECT_EQ(records_a_reader_sees("db"), 5) << "durable mode, two operations after db_sync";
  ASSERT_EQ(db_sync(), status_ok);
  EXPECT_EQ(records_a_reader_sees("db"), 5) << "after the next db_sync";
  ASSERT_EQ(db_begin(), status_ok);
  EXPECT_EQ(records_a_reader_sees("db"), 5) << "a batch that has not written yet";
  ASSERT_EQ(db_add_record(Value(9), Value("x"), Value("a")), status_ok);
  EXPECT_EQ(records_a_reader_sees("db"), 5) << "durable mode, a batch under way";
  ASSERT_EQ(db_rollback(), status_ok);
  db_close();
}

// Beside a writer that starts a new operation before any copy can end, a reader still answers
// within its bound: the committed state, or status_changing, never a wait without end.
TEST_F(StoreTest, AReaderBesideAWriterThatNeverPausesAnswersWithinItsBound) {
  ASSERT_EQ(db_new_file("db", lock_exclusive, 5, 5), status_ok);
  make_table(Value("a"), 4);
  for (int k = 1; k <= 3; ++k) {
    ASSERT_EQ(db_add_record(Value(k), Value("x"), Value("a")), status_ok);
  }
  db_close();
  const pid_t writer = fork();
  if (writer == 0) {
    forget_inherited_store();
    // The parent's probes below hold the writer's lock for a moment each.
    Status opened = status_lock_refused;
    for (int k = 0; k < 100000 && opened == status_lock_refused; ++k) {
      opened = db_open_file("db", lock_exclusive);
    }
    if (opened != status_ok) _exit(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int64_t k = 0; std::chrono::steady_clock::now() < end; ++k) {
      db_replace_data(Value(1 + k % 3), Value(k % 2 == 0 ? "y" : "x"), Value("a"));
    }
    _exit(0);
  }
  for (int k = 0; k < 100000 && open_in_child("db", lock_exclusive) != 3; ++k) {
    std::this_thread::yield();
  }
  ASSERT_EQ(open_in_child("db", lock_exclusive), 3) << "the writer is at work";
  for (int k = 0; k < 2; ++k) {
    const auto started = std::chrono::steady_clock::now();
    const int seen = records_a_reader_sees("db");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(seen == 3 || seen == 100 - status_changing) << seen;
  }
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
}

// A writer that ends its session while a reader copies the file leaves its journal, holding
// nothing to apply, so that the reader's second look finds it changed; the next writer removes
// it. The reader's copy lock never keeps the writer waiting beyond its bound.
TEST_F(StoreTest, AWriterEndingBesideACopyLeavesAJournalWithNothingToApply) {
  for (const bool durable : {false, true}) {
    SCOPED_TRACE(durable ? "durable mode" : "kill-safe mode");
    ASSERT_EQ(db_new_file("db", lock_exclusive, 5, 5), status_ok);
    make_table(Value("a"), 4);
    if (durable) {
      ASSERT_EQ(db_sync(), status_ok);
    }
    ASSERT_EQ(db_add_record(Value(1), Value("x"), Value("a")), status_ok);
    platform::File reader;
    ASSERT_TRUE(platform::open_for_reading("db.edb", &reader));
    ASSERT_TRUE(platform::hold_copy_lock(reader));
    db_close();
    EXPECT_TRUE(std::filesystem::exists("db.edb-journal"));
    platform::close_file(&reader);
    ASSERT_EQ(db_open_file("db", lock_read_only), status_ok);
    EXPECT_FALSE(db_unfinished_change());
    EXPECT_EQ(db_table_size(Value("a")), 1);
    db_close();
    ASSERT_EQ(db_open_file("db", lock_exclusive), status_ok);
    EXPECT_FALSE(std::filesystem::exists("db.edb-journal")) << "the next writer removed it";
    EXPECT_EQ(db_table_size(Value("a")), 1);
    db_close();
    std::filesystem::remove("db.edb");
  }
}

// An operation refused because its journal could not be made lets readers in again (a reader
// that waited for the content lock would hang here).
TEST_F(StoreTest, AWriteRefusedForWantOfAJournalLetsReadersIn) {
  ASSERT_EQ(db_new_file("db", lock_exclusive, 5, 5), status_ok);
  make_table(Value("a"), 4);
  db_close();
  ASSERT_EQ(db_open_file("db", lock_exclusive), status_ok);
  platform::FaultPlan no_journal{platform::FileCall::create, 1, ENOSPC};
  platform::inject_file_faults(&no_journal);
  EXPECT_EQ(db_add_record(Value(1), Value("x"), Value("a")), status_failed);
  platform::inject_file_faults(nullptr);
  EXPECT_EQ(records_a_reader_sees("db"), 0);
  db_close();
}

// A reader's database is a copy made at its opening: a writer that changes the file afterwards
// (moving blocks the reader's index points at) changes nothing of what the reader reads.
TEST_F(StoreTest, AReaderKeepsTheStateItOpenedWhileAWriterChangesTheFile) {
  ASSERT_EQ(db_new_file("db", lock_none, 5, 5), status_ok);
  make_table(Value("a"), 4);
  for (int k = 1; k <= 5; ++k)
    ASSERT_EQ(db_add_record(Value(k), Value("x"), Value("a")), status_ok);
  db_close();
  ASSERT_EQ(db_open_file("db", lock_read_only), status_ok);
  const int wrote = in_child([] {
    forget_inherited_store();
    if (db_open_file("db", lock_exclusive) != status_ok) return 9;
    for (int k = 1; k <= 5; ++k) db_delete_record(1, Value("a"));
    for (int k = 10; k <= 40; ++k) db_add_record(Value(k), Value("a longer datum"), Value("a"));
    db_close();
    return 0;
  });
  ASSERT_EQ(wrote, 0);
  EXPECT_TRUE(db_check_integrity());
  EXPECT_EQ(db_table_size(Value("a")), 5);
  EXPECT_TRUE(equal(db_record_key(5, Value("a")), Value(5)));
  EXPECT_TRUE(equal(db_record_data(5, Value("a")), Value("x")));
  db_close();
  EXPECT_EQ(records_a_reader_sees("db"), 31) << "a new reader sees the writer's state";
}

// Where the file system has neither a rename that refuses to replace nor hard links, the rename
// fails (link() with EPERM, EOPNOTSUPP or EMLINK, renameat2() with EINVAL, ENOSYS or ENOTSUP):
// the database is made in place, with the same bytes, mode and lock, and nothing beside it.
TEST_F(StoreTest, NewFileWhereNoRenameRefusesToReplace) {
  for (const int error : {EPERM, EOPNOTSUPP, EMLINK, EXDEV, EINVAL, ENOSYS}) {
    for (const LockMode lock_mode : {lock_exclusive, lock_none}) {
      SCOPED_TRACE(std::string(std::strerror(error)) +
                   (lock_mode == lock_none ? ", no lock" : ", locked"));
      platform::FaultPlan no_rename{platform::FileCall::rename, 1, error};
      platform::inject_file_faults(&no_rename);
      const Status status = db_new_file("contacts", lock_mode, 5, 5);
      platform::inject_file_faults(nullptr);
      ASSERT_EQ(status, status_ok);
      EXPECT_EQ(no_rename.seen, 1) << "the rename was tried";
      EXPECT_EQ(open_in_child("contacts", lock_exclusive), lock_mode == lock_none ? 0 : 3);
      db_close();
      EXPECT_EQ(file_bytes("contacts.edb"), new_file_147());
      struct stat info {};
      ASSERT_EQ(::stat("contacts.edb", &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0600u);
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                              std::filesystem::directory_iterator()),
                1)
          << "only the database";
      std::filesystem::remove("contacts.edb");
    }
  }
  // A rename that finds the name taken refuses, and nothing is left behind.
  platform::FaultPlan taken{platform::FileCall::rename, 1, EEXIST};
  platform::inject_file_faults(&taken);
  EXPECT_EQ(db_new_file("contacts", lock_exclusive, 5, 5), status_exists);
  platform::inject_file_faults(nullptr);
  EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST_F(StoreTest, CloseReleasesTheLock) {
  ASSERT_EQ(db_new_file("locked", lock_exclusive, 5, 5), status_ok);
  ASSERT_EQ(open_in_child("locked", lock_exclusive), 3);
  db_close();
  EXPECT_EQ(open_in_child("locked", lock_exclusive), 0);
  ASSERT_EQ(db_open_file("locked", lock_exclusive), status_ok);
  EXPECT_EQ(open_in_child("locked", lock_exclusive), 3) << "opened again, locked again";
}

TEST_F(StoreTest, OpenWithALockRefusesOtherProcesses) {
  ASSERT_EQ(db_new_file("db", lock_none, 5, 5), status_ok);
  EXPECT_EQ(open_in_child("db", lock_exclusive), 0) << "db_new_file took no lock";
  reset_store_state();
  ASSERT_EQ(db_open_file("db", lock_shared), status_ok);
  EXPECT_EQ(open_in_child("db", lock_exclusive), 3) << "lock_shared locks when opening";
}

TEST_F(StoreTest, SharedLockModeTakesNoLockWhenCreating) {
  ASSERT_EQ(db_new_file("db", lock_shared, 5, 5), status_ok);
  EXPECT_EQ(open_in_child("db", lock_exclusive), 0);
  ASSERT_EQ(db_new_file("db7", static_cast<LockMode>(7), 5, 5), status_ok);
  EXPECT_EQ(open_in_child("db7", lock_exclusive), 0) << "unknown lock modes take no lock";
}

TEST_F(StoreTest, ARefusedLockLeavesTheStateAlone) {
  ASSERT_EQ(db_new_file("locked", lock_exclusive, 5, 5), status_ok);
  const int result = in_child([] {
    reset_store_state();
    if (db_new_file("mine", lock_none, 5, 5) != status_ok) return 8;
    if (db_new_table(Value("a"), 2) != status_ok) return 8;
    const int file = store_state().current_file;
    if (db_open_file("locked", lock_exclusive) != status_lock_refused) return 9;
    const bool same = store_state().current_file == file &&
                      equal(selected_table_name(), Value("a")) &&
                      store_state().selected_table_header != -1 && error_list().empty();
    return same ? 0 : 10;
  });
  EXPECT_EQ(result, 0);
}

// ---------------------------------------------------------------------------------------------
// The 4 GiB limit

class FileLimitTest : public StoreTest {
 protected:
  // A database with table "a" holding records 1 to 10, then the keys 1, 3, 5 and 7 deleted,
  // which leaves four free blocks of 14 bytes: the FreeList has room for one more entry, and a
  // deletion (two releases) must move it. Then the file is extended (sparse) to `size` bytes
  // and opened again.
  void make_large(uint64_t size) {
    make_database();
    make_table(Value("a"), 50);
    for (int k = 1; k <= 10; ++k) ASSERT_EQ(db_add_record(k, k, Value("a")), status_ok);
    for (int n = 1; n <= 4; ++n) db_delete_record(n, Value("a"));
    ASSERT_TRUE(error_list().empty());
    head_ = db_bytes();
    ASSERT_EQ(free_entries(head_).size(), 4u);
    reset_store_state();
    ASSERT_EQ(truncate("t.edb", static_cast<off_t>(size)), 0);
    struct stat st {};
    ASSERT_EQ(stat("t.edb", &st), 0);
    if (static_cast<uint64_t>(st.st_blocks) * 512 > 64 * 1024 * 1024) {
      GTEST_SKIP() << "this file system does not keep sparse files";
    }
    ASSERT_EQ(db_open_file("t", lock_none), status_ok);
    ASSERT_EQ(db_choose_table(Value("a")), status_ok);
    size_ = size;
  }
  // The file still has its size and its first bytes (the whole database before it grew).
  void expect_file_unchanged() {
    EXPECT_EQ(std::filesystem::file_size("t.edb"), size_);
    std::ifstream in("t.edb", std::ios::binary);
    std::string head(head_.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_TRUE(head == head_) << "the first " << head_.size() << " bytes changed";
  }
  void SetUp() override {
    StoreTest::SetUp();
    struct statvfs fs {};
    if (statvfs(folder_.c_str(), &fs) != 0 ||
        static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < 256ull * 1024 * 1024) {
      GTEST_SKIP() << "not enough free space for a sparse file";
    }
  }
  std::string head_;
  uint64_t size_ = 0;
};

TEST_F(FileLimitTest, AddRecordReturnsFullAndChangesNothing) {
  // Neither block fits into the 14-byte free blocks. The data block (26 bytes) is still
  // appended, the RecordEntry after it (30 bytes) is not, so the first append must be undone.
  make_large(max_file_size - 30);
  if (IsSkipped()) return;
  const StateSnapshot state = StateSnapshot::take();
  const Value key(std::string(20, 'k'));
  EXPECT_EQ(db_add_record(key, text_of_length(20), Value("a")), status_full);
  expect_file_unchanged();
  StateSnapshot::take().expect_same(state);
  EXPECT_EQ(db_table_size(Value("a")), 6);
  EXPECT_EQ(db_find_key(key, Value("a")), -7);
  // Records that fit into free space are still accepted.
  EXPECT_EQ(db_add_record(1, 1, Value("a")), status_ok);
  EXPECT_EQ(db_table_size(Value("a")), 7);
}

TEST_F(FileLimitTest, NewTableReturnsFullAndChangesNothing) {
  make_large(max_file_size - 20);
  if (IsSkipped()) return;
  const StateSnapshot state = StateSnapshot::take();
  EXPECT_EQ(db_new_table(Value("a large table name that does not fit anywhere"), 50), status_full);
  expect_file_unchanged();
  StateSnapshot::take().expect_same(state);
  EXPECT_EQ(db_choose_table(Value("a large table name that does not fit anywhere")), status_failed);
}

TEST_F(FileLimitTest, ReplaceDataRecords907AndChangesNothing) {
  make_large(max_file_size - 20);
  if (IsSkipped()) return;
  const StateSnapshot state = StateSnapshot::take();
  db_replace_data(2, text_of_length(200), Value("a"));
  ASSERT_EQ(error_list().size(), 1u);
  EXPECT_EQ(error_list()[0].code, 907);
  EXPECT_TRUE(equal(error_list()[0].message, Value("database file would exceed 4 GiB")));
  expect_file_unchanged();
  EXPECT_EQ(selected_positions(), state.positions);
}

TEST_F(FileLimitTest, DeleteRecords907WhenTheFreeListCannotGrow) {
  make_large(max_file_size - 20);
  if (IsSkipped()) return;
  const StateSnapshot state = StateSnapshot::take();
  // Key 9 (record 5) lies between records that stay: its RecordEntry takes the fifth entry,
  // and its data block then finds the FreeList full.
  db_delete_record(5, Value("a"));
  ASSERT_EQ(error_list().size(), 1u);
  EXPECT_EQ(error_list()[0].code, 907);
  expect_file_unchanged();
  EXPECT_EQ(selected_positions(), state.positions);
}

}  // namespace
}  // namespace nw::store::test
