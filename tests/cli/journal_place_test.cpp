// The journal follows the book's file, not the name it was reached by: an import killed inside
// its batch while the book was reached through a symbolic link leaves its journal beside the
// file itself, so an opening by the file's own name completes the change; and a book renamed
// after such a kill is told by check to need recovery, which recover completes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_namewell.h"

namespace nw::cli_test {
namespace {

class JournalPlace : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    std::string csv = "first_name,last_name\n";
    for (int k = 0; k < 300000; ++k) csv += "P" + std::to_string(k) + ",Many\n";
    write_file(input(), csv);
  }
  std::string input() const { return home + "/many.csv"; }

  // Imports into the book named `name`, killed once its batch has begun to write (a journal is at
  // `journal`).
  void kill_import_inside_its_batch(const std::string& name, const std::string& journal) const {
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
      exec_namewell({"-f", name, "import", input()}, home);
    }
    for (int k = 0; k < 40000 && !file_exists(journal); ++k) {
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    // Well inside the batch, which takes far longer: its first store follows the journal's making.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(file_exists(journal)) << "killed inside its batch";
  }
};

TEST_F(JournalPlace, AJournalMadeThroughALinkLiesBesideTheFile) {
  std::filesystem::create_directory(home + "/real");
  const std::string file = home + "/real/book.edb";
  const std::string link = home + "/link.edb";
  ASSERT_EQ(run({"-f", file, "add", "--first", "Ann", "--last", "Lee"}).status, 0);
  const std::string listed = run({"-f", file, "list"}).out;
  std::filesystem::create_symlink(file, link);
  kill_import_inside_its_batch(link, file + "-journal");
  EXPECT_FALSE(file_exists(link + "-journal"));
  EXPECT_EQ(run({"-f", file, "check"}).status, 2) << "the file's own name finds the change";
  EXPECT_EQ(run({"-f", file, "add", "--first", "Bo", "--last", "Ek"}).status, 0);
  EXPECT_FALSE(file_exists(file + "-journal"));
  EXPECT_EQ(run({"-f", file, "check"}).out, file + ": sound, 1 table, 2 records\n");
}

TEST_F(JournalPlace, ARenamedBookFindsTheJournalItLeftUnderItsOldName) {
  const std::string old_name = home + "/book.edb";
  const std::string new_name = home + "/renamed.edb";
  ASSERT_EQ(run({"-f", old_name, "add", "--first", "Ann", "--last", "Lee"}).status, 0);
  kill_import_inside_its_batch(old_name, old_name + "-journal");
  std::filesystem::rename(old_name, new_name);
  const Outcome checked = run({"-f", new_name, "check"});
  EXPECT_EQ(checked.status, 2);
  EXPECT_EQ(checked.err, "namewell: " + new_name + " needs recovery: " + old_name +
                             "-journal holds an unfinished change of it, which namewell recover "
                             "completes\n");
  const Outcome recovered = run({"-f", new_name, "recover"});
  EXPECT_EQ(recovered.status, 0) << recovered.err;
  EXPECT_EQ(run({"-f", new_name, "check"}).out, new_name + ": sound, 1 table, 1 record\n");
  EXPECT_EQ(folder_entries(home), (std::vector<std::string>{"many.csv", "renamed.edb"}));
  // A journal of other content under another name is no book's: left alone.
  write_file(home + "/gone.edb-journal", "not a journal of this book");
  EXPECT_EQ(run({"-f", new_name, "check"}).status, 0);
  EXPECT_TRUE(file_exists(home + "/gone.edb-journal"));
}

}  // namespace
}  // namespace nw::cli_test
