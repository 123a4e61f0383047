// What may stand at the journal's name (and at the draft's, which is the same name before the
// database exists): a link, another user's file, a folder or a pipe is never read, followed or
// applied; the journal and the new database are made afresh, for their owner alone.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support.h"

namespace nw::store::test {
namespace {

const Value a("a");
const char* const precious = "precious bytes of another file";

void write_text(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct stat status_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Something put at a name by somebody else (another user's file can be made by root only).
struct Planted {
  const char* what;
  bool (*plant)(const std::string& name, const std::string& journal);
  bool needs_root = false;
};

// A journal that would be applied, put at the name in every form that must not be read.
const Planted planted[] = {
    {"a link to another file",
     [](const std::string& name, const std::string&) {
       return ::symlink("victim", name.c_str()) == 0;
     }},
    {"a link to a journal that would apply",
     [](const std::string& name, const std::string& journal) {
       write_text("elsewhere-journal", journal);
       return ::symlink("elsewhere-journal", name.c_str()) == 0;
     }},
    {"another user's journal that would apply",
     [](const std::string& name, const std::string& journal) {
       write_text(name, journal);
       return ::chown(name.c_str(), 65534, 65534) == 0;
     },
     true},
    {"a pipe",
     [](const std::string& name, const std::string&) { return ::mkfifo(name.c_str(), 0600) == 0; }},
};

class JournalNamesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    write_text("victim", precious);
    make_database(2, 2);
    make_table(a, 4);
    for (int k = 1; k <= 5; ++k) {
      ASSERT_EQ(db_add_record(Value(k), Value("data " + std::to_string(k)), a), status_ok);
    }
    // A kill inside a batch: the file holds its stores, the journal would undo them.
    ASSERT_EQ(db_begin(), status_ok);
    db_replace_data(1, Value("other data of another length"), a);
    db_delete_record(2, a);
    crashed_ = db_bytes();
    journal_ = file_bytes("t.edb-journal");
    ASSERT_EQ(db_rollback(), status_ok);
    db_close();
    ASSERT_FALSE(std::filesystem::exists("t.edb-journal"));
  }

  void expect_untouched() {
    EXPECT_EQ(file_bytes("victim"), precious);
    if (std::filesystem::exists("elsewhere-journal")) {
      EXPECT_EQ(file_bytes("elsewhere-journal"), journal_);
    }
  }

  std::string crashed_;
  std::string journal_;
};

TEST_F(JournalNamesTest, NothingButTheOwnersRegularFileIsReadAsTheJournal) {
  for (const Planted& p : planted) {
    if (p.needs_root && ::geteuid() != 0) continue;
    SCOPED_TRACE(p.what);
    write_text("t.edb", crashed_);
    ASSERT_TRUE(p.plant("t.edb-journal", journal_));
    EXPECT_EQ(db_open_file("t", lock_exclusive), status_journal_refused);
    EXPECT_EQ(db_open_file("t", lock_none), status_journal_refused);
    ASSERT_EQ(db_open_file("t", lock_read_only), status_ok) << "a reader is never stopped by it";
    EXPECT_FALSE(db_unfinished_change());
    db_close();
    EXPECT_EQ(db_bytes(), crashed_) << "nothing applied";
    expect_untouched();
    std::filesystem::remove("t.edb-journal");
    std::filesystem::remove("elsewhere-journal");
  }
  // The same journal as the owner's regular file is applied.
  write_text("t.edb", crashed_);
  write_text("t.edb-journal", journal_);
  ASSERT_EQ(db_open_file("t", lock_exclusive), status_ok);
  EXPECT_TRUE(db_check_integrity());
  EXPECT_EQ(db_table_size(a), 5);
}

// A name planted while the database is open is removed, not followed, when the first write makes
// the journal; so is whatever stands at the draft's name when a database is created.
TEST_F(JournalNamesTest, TheJournalAndTheDraftAreMadeAfreshForTheOwnerAlone) {
  for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
    const mode_t previous = ::umask(mask);
    for (const Planted& p : planted) {
      if (p.needs_root && ::geteuid() != 0) continue;
      SCOPED_TRACE(std::string(p.what) + (mask == 0 ? ", umask 0" : ", umask 077"));
      ASSERT_EQ(db_open_file("t", lock_exclusive), status_ok);
      ASSERT_TRUE(p.plant("t.edb-journal", journal_));
      ASSERT_EQ(db_add_record(Value(100), Value("new"), a), status_ok);
      const struct stat journal = status_of("t.edb-journal");
      EXPECT_TRUE(S_ISREG(journal.st_mode));
      EXPECT_EQ(journal.st_mode & 07777, 0600u);
      EXPECT_EQ(journal.st_uid, ::geteuid());
      db_delete_record(db_find_key(Value(100), a), a);
      db_close();
      expect_untouched();
      std::filesystem::remove("elsewhere-journal");

      ASSERT_TRUE(p.plant("n.edb-journal", journal_));
      ASSERT_EQ(db_new_file("n", lock_exclusive, 2, 2), status_ok);
      db_close();
      const struct stat created = status_of("n.edb");
      EXPECT_TRUE(S_ISREG(created.st_mode));
      EXPECT_EQ(created.st_mode & 07777, 0600u);
      EXPECT_EQ(created.st_uid, ::geteuid());
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("n.edb-journal")));
      expect_untouched();
      std::filesystem::remove("n.edb");
      std::filesystem::remove("elsewhere-journal");
    }
    ::umask(previous);
  }
}

}  // namespace
}  // namespace nw::store::test
