// The command line as scripts meet it: help and version, refusals of words it does not know,
// -f for every mode, and the integrity check on sound, damaged and missing files.
#include <namewell/store.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_namewell.h"

namespace nw::cli_test {
namespace {

using CommandLine = CommandLineTest;

TEST_F(CommandLine, HelpAndVersionGoToStandardOutput) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: namewell [-f PATH] [COMMAND [ARGUMENTS]]\n"));
  EXPECT_NE(help.out.find("\n  check "), std::string::npos);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(run({"-h"}).out, help.out);

  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("namewell ")) << version.out;
  EXPECT_EQ(version.err, "");

  const Outcome check_help = run({"check", "--help"});
  EXPECT_EQ(check_help.status, 0);
  EXPECT_TRUE(check_help.out.starts_with("Usage: namewell [-f PATH] check\n"));
  EXPECT_EQ(folder_entries(home), std::vector<std::string>{});
}

// Each bad command line: exit 2, one line on standard error naming the bad word and the help,
// nothing on standard output, and no file made.
TEST_F(CommandLine, UnknownWordsAreRefusedWithoutTouchingAFile) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-x"}, "\"-x\""},
      {{"--bogus"}, "\"--bogus\""},
      {{"--help=yes"}, "\"--help=yes\""},
      {{"frob"}, "\"frob\""},
      {{"-f"}, "\"-f\""},
      {{"check", "--bogus"}, "\"--bogus\""},
      {{"check", "extra"}, "\"extra\""},
      {{"-f", "book.edb", "list-all"}, "\"list-all\""},
  };
  for (const auto& [words, named] : cases) {
    SCOPED_TRACE(words.front() + " ... " + named);
    const Outcome outcome = run(words);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with("namewell: ")) << outcome.err;
    EXPECT_NE(outcome.err.find(named), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("namewell --help"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_EQ(folder_entries(home), std::vector<std::string>{});
  }
}

// Without a terminal the address book greets, finds no keyboard and ends; the file it made is the
// one -f names, and the home folder stays empty.
TEST_F(CommandLine, FileOptionNamesTheInteractiveBooksFile) {
  const std::string other = home + "/elsewhere";
  std::filesystem::create_directory(other);
  const Outcome outcome = run({"-f", other + "/mine.edb"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.out.starts_with("Namewell address book\nIt looks like You are using"));
  EXPECT_EQ(read_file(other + "/mine.edb").size(), 459u);
  EXPECT_EQ(folder_entries(home), std::vector<std::string>{"elsewhere"});

  // A name without a dot gets the database extension, as the store names its files.
  run({"--file=" + other + "/plain"});
  EXPECT_TRUE(file_exists(other + "/plain.edb"));
}

TEST_F(CommandLine, CheckReportsASoundFileAndWritesNothing) {
  run({});  // the first run makes contacts.edb in the home folder
  const std::string before = read_file(book());
  const Outcome outcome = run({"check"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, book() + ": sound, 1 table, 0 records\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(read_file(book()), before);
  EXPECT_EQ(folder_entries(home), std::vector<std::string>{"contacts.edb"});
  EXPECT_EQ(run({"-f", book(), "check"}).out, outcome.out);
}

TEST_F(CommandLine, CheckNamesTheFirstProblemAndItsOffset) {
  run({});
  const std::string sound = read_file(book());
  struct Damage {
    const char* what;
    std::string bytes;
    std::string report;
  };
  std::string bad_pointer = sound;
  bad_pointer.replace(3, 4, "\xff\xff\xff\x7f");
  const std::vector<Damage> cases = {
      {"a TableDirectory pointer beyond the end", bad_pointer,
       "damaged: TableDirectory outside the file (at offset 3)"},
      {"cut short", sound.substr(0, 300), "damaged: "},
      {"no magic byte", std::string(1, '\x01') + sound.substr(1), "damaged: "},
      {"not a database at all", "hello\n", "damaged: "},
  };
  for (const Damage& damage : cases) {
    SCOPED_TRACE(damage.what);
    write_file(book(), damage.bytes);
    const Outcome outcome = run({"check"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.out.starts_with(book() + ": " + damage.report)) << outcome.out;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(read_file(book()), damage.bytes);
  }
}

TEST_F(CommandLine, CheckCannotOpenAMissingOrLockedFile) {
  const Outcome missing = run({"check"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "namewell: cannot open " + book() + ": No such file or directory\n");
  EXPECT_FALSE(file_exists(book()));

  run({});
  ASSERT_EQ(store::db_open_file(book(), store::lock_exclusive), store::status_ok);
  const Outcome locked = run({"check"});
  EXPECT_EQ(locked.status, 2);
  EXPECT_EQ(locked.err, "namewell: " + book() + " is in use by another program\n");
}

}  // namespace
}  // namespace nw::cli_test
