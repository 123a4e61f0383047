// Books left with a journal by the build before the current journal format, as a user who
// upgrades right after a crash meets them (the store's fixtures, tests/store/data/
// previous_journals): check tells the unfinished change, list reads the state that build's
// recovery gave, and afterwards check finds the book sound. A journal of a version this build
// cannot read keeps every command from opening the book, with an error that names the journal.
#include <filesystem>
#include <string>

#include "run_namewell.h"

namespace nw::cli_test {
namespace {

const std::filesystem::path data = NAMEWELL_PREVIOUS_JOURNALS;

class PreviousJournals : public CommandLineTest {
 protected:
  // The crash state's book and journal as the home's crash.edb, and its recovered book as
  // recovered.edb.
  void copy_crash_state(const std::string& name) const {
    write_file(crashed(), read_file(data / (name + ".edb")));
    write_file(crashed() + "-journal", read_file(data / (name + ".edb-journal")));
    write_file(home + "/recovered.edb", read_file(data / (name + ".recovered.edb")));
  }
  std::string crashed() const { return home + "/crash.edb"; }
};

TEST_F(PreviousJournals, CheckTellsTheChangeAndListReadsTheRecoveredState) {
  for (const std::string name :
       {"undo_add", "undo_edit", "redo_unwritten", "redo_half", "redo_written"}) {
    SCOPED_TRACE(name);
    copy_crash_state(name);
    const Outcome pending = run({"-f", crashed(), "check"});
    EXPECT_EQ(pending.status, 2);
    EXPECT_NE(pending.err.find("unfinished change"), std::string::npos) << pending.err;
    const Outcome expected = run({"-f", home + "/recovered.edb", "list"});
    ASSERT_EQ(expected.status, 0) << expected.err;
    const Outcome listed = run({"-f", crashed(), "list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, expected.out);
    const Outcome checked = run({"-f", crashed(), "check"});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.out.find("sound"), std::string::npos) << checked.out;
  }
}

TEST_F(PreviousJournals, JournalOfAnotherVersionIsNamedAndTheBookLeftAlone) {
  copy_crash_state("undo_add");
  std::string journal = read_file(crashed() + "-journal");
  journal.replace(0, 8, "NWJRNL01");
  write_file(crashed() + "-journal", journal);
  const std::string book = read_file(crashed());
  for (const std::string command : {"check", "list", "add"}) {
    SCOPED_TRACE(command);
    const Outcome outcome = command == "add"
                                ? run({"-f", crashed(), "add", "--first", "A", "--last", "B"})
                                : run({"-f", crashed(), command});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find(crashed() + "-journal was written by a version of namewell that "
                                           "this one cannot read"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(read_file(crashed()), book);
    EXPECT_EQ(read_file(crashed() + "-journal"), journal);
  }
}

}  // namespace
}  // namespace nw::cli_test
