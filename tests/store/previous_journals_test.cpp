// Journals left by the build before the current journal format (magic NWJRNL02): books of 60
// contacts that build's own store left when its process ended inside a change (data/
// previous_journals, made by that build: a kill-safe batch of additions, or of edits and
// deletions, cut off; a durable change committed in the journal whose write into the file failed
// at its first run, at its second, or not at all). The current store must bring each book to
// the bytes that build's recovery gave (NAME.recovered.edb, made by it), whether a writer opens
// it or a reader copies it, also through a symbolic link beside which that build left the
// journal; a journal of a version it cannot read must keep the book unopened.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <namewell/store.h>
#include "store/state.h"
#include "support.h"

namespace nw::store::test {
namespace {

const std::filesystem::path data =
    std::filesystem::path(NAMEWELL_STORE_TEST_DATA) / "previous_journals";

constexpr const char* crash_states[] = {"undo_add", "undo_edit", "redo_unwritten", "redo_half",
                                        "redo_written"};

class PreviousJournalTest : public StoreTest {
 protected:
  // Copies the crash state's book and journal into the test folder as t.edb and its journal.
  static void copy_crash_state(const std::string& name) {
    std::filesystem::copy_file(data / (name + ".edb"), "t.edb");
    std::filesystem::copy_file(data / (name + ".edb-journal"), "t.edb-journal");
  }
  static std::string recovered(const std::string& name) {
    return file_bytes((data / (name + ".recovered.edb")).string());
  }
};

TEST_F(PreviousJournalTest, WriterRecoversEachCrashStateAsItsOwnBuildDid) {
  for (const std::string name : crash_states) {
    SCOPED_TRACE(name);
    copy_crash_state(name);
    // Each book but the one whose change was written whole holds a change half done.
    if (name != "redo_written") {
      ASSERT_NE(file_bytes("t.edb"), recovered(name));
    }
    ASSERT_EQ(db_open_file("t", lock_exclusive), status_ok);
    db_close();
    EXPECT_EQ(file_bytes("t.edb"), recovered(name));
    EXPECT_FALSE(std::filesystem::exists("t.edb-journal"));
    std::filesystem::remove("t.edb");
  }
}

TEST_F(PreviousJournalTest, ReaderCopiesTheStateRecoveryGivesAndWritesNothing) {
  for (const std::string name : crash_states) {
    SCOPED_TRACE(name);
    copy_crash_state(name);
    const std::string crashed = file_bytes("t.edb");
    ASSERT_EQ(db_open_file("t", lock_read_only), status_ok);
    const DatabaseFile& copy = *store_state().current;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.map.data), copy.size),
              recovered(name));
    EXPECT_TRUE(db_unfinished_change());
    db_close();
    EXPECT_EQ(file_bytes("t.edb"), crashed);
    EXPECT_EQ(file_bytes("t.edb-journal"), file_bytes((data / (name + ".edb-journal")).string()));
    std::filesystem::remove("t.edb");
    std::filesystem::remove("t.edb-journal");
  }
}

#ifndef _WIN32
// That build left its journal beside the name it was given, also a symbolic link to the book:
// an opening through the link, by a writer or a reader, finds it there.
TEST_F(PreviousJournalTest, JournalBesideTheLinkTheBookWasReachedBy) {
  for (const LockMode mode : {lock_exclusive, lock_read_only}) {
    SCOPED_TRACE(mode);
    std::filesystem::create_directory("real");
    std::filesystem::copy_file(data / "redo_half.edb", "real/b.edb");
    std::filesystem::copy_file(data / "redo_half.edb-journal", "l.edb-journal");
    std::filesystem::create_symlink("real/b.edb", "l.edb");
    const std::string crashed = file_bytes("real/b.edb");
    ASSERT_EQ(db_open_file("l.edb", mode), status_ok);
    const DatabaseFile& opened = *store_state().current;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened.map.data), opened.size),
              recovered("redo_half"));
    db_close();
    EXPECT_EQ(file_bytes("real/b.edb"), mode == lock_read_only ? crashed : recovered("redo_half"));
    EXPECT_EQ(std::filesystem::exists("l.edb-journal"), mode == lock_read_only);
    std::filesystem::remove_all("real");
    std::filesystem::remove("l.edb");
    std::filesystem::remove("l.edb-journal");
  }
}
#endif

// A journal of a version neither format reads may hold an unfinished change of the book, which
// cannot be told: neither a writer nor a reader opens the book, and nothing is written.
TEST_F(PreviousJournalTest, JournalOfAnotherVersionKeepsTheBookUnopened) {
  for (const char* magic : {"NWJRNL01", "NWJRNL04", "NWJRNL99"}) {
    SCOPED_TRACE(magic);
    copy_crash_state("undo_add");
    patch_file("t.edb-journal", 0, magic);
    const std::string book = file_bytes("t.edb");
    const std::string journal = file_bytes("t.edb-journal");
    EXPECT_EQ(db_open_file("t", lock_exclusive), status_journal_unreadable);
    EXPECT_EQ(db_open_file("t", lock_read_only), status_journal_unreadable);
    EXPECT_EQ(file_bytes("t.edb"), book);
    EXPECT_EQ(file_bytes("t.edb-journal"), journal);
    std::filesystem::remove("t.edb");
    std::filesystem::remove("t.edb-journal");
  }
}

}  // namespace
}  // namespace nw::store::test
