// The book's name as a user gives it (-f, or the home folder): an empty name is refused, and a
// book that cannot be created says why in the system's words, leaving nothing behind.
#include <filesystem>
#include <string>
#include <vector>

#include "run_namewell.h"

namespace nw::cli_test {
namespace {

class BookNames : public CommandLineTest {};

TEST_F(BookNames, AnEmptyNameOrAnUnusableHomeIsRefusedWithItsReason) {
  write_file(home + "/plain", "a file, not a folder");
  struct Case {
    const char* what;
    std::vector<std::string> words;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"-f with an empty name",
       {"-f", "", "add", "--first", "Ann", "--last", "Lee"},
       2,
       "namewell: -f takes the name of a file, not an empty one (see namewell --help)\n"},
      {"-f with an empty name, the address book", {"-f", ""}, 2,
       "namewell: -f takes the name of a file, not an empty one (see namewell --help)\n"},
      {"a book in a file's place of a folder",
       {"-f", home + "/plain/contacts.edb", "add", "--first", "Ann", "--last", "Lee"},
       2,
       "namewell: cannot create " + home + "/plain/contacts.edb: Not a directory\n"},
      {"a book in a missing folder",
       {"-f", home + "/missing/contacts.edb", "add", "--first", "Ann", "--last", "Lee"},
       2,
       "namewell: cannot create " + home + "/missing/contacts.edb: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = run(c.words);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(folder_entries(home), std::vector<std::string>{"plain"}) << "nothing made";
  }
}

}  // namespace
}  // namespace nw::cli_test
