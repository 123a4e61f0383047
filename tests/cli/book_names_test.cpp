// The book's name as a user gives it (-f, or the home folder): an empty name is refused, a book
// that cannot be created says why in the system's words, leaving nothing behind, and a book that
// is not this user's alone (another user owns it or its folder, or may change or replace it) is
// refused, as ssh refuses such a key file, unless the user names it with --trust-book.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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
      {"-f with an empty name, the address book",
       {"-f", ""},
       2,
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

// The user the refusals are judged for, and a third one who owns what is not theirs.
constexpr unsigned user = 65534;
constexpr unsigned stranger = 4321;

TEST_F(BookNames, ABookNotOursAloneIsRefusedUnlessTrustedByName) {
  if (::geteuid() != 0 || setpriv_path().empty()) {
    GTEST_SKIP() << "needs root and setpriv to run namewell as another user";
  }
  ASSERT_EQ(::chown(home.c_str(), user, user), 0);
  const auto own = [](const std::string& path, unsigned id, mode_t mode) {
    ASSERT_EQ(::chown(path.c_str(), id, id), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  };
  struct Case {
    const char* what;
    std::function<void(const std::string& folder, const std::string& book)> make;
    std::string refusal;  // empty: the book is used
  };
  const std::vector<Case> cases = {
      {"another user's book",
       [&](const std::string&, const std::string& book) { own(book, stranger, 0644); },
       "another user owns it"},
      {"a book everyone may write",
       [&](const std::string&, const std::string& book) { own(book, user, 0666); },
       "other users may write it"},
      {"a book its group may write",
       [&](const std::string&, const std::string& book) { own(book, user, 0620); },
       "other users may write it"},
      {"a book in another user's folder",
       [&](const std::string& folder, const std::string&) { own(folder, stranger, 0755); },
       "another user owns its folder"},
      {"a book in a folder everyone may write",
       [&](const std::string& folder, const std::string&) { own(folder, user, 0777); },
       "other users may replace it in its folder"},
      {"a book of ours in a shared folder with the sticky bit",
       [&](const std::string& folder, const std::string&) { own(folder, user, 01777); }, ""},
      {"a book of ours owned by root",
       [&](const std::string&, const std::string& book) { own(book, 0, 0644); }, ""},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    const std::string folder = home + "/case" + std::to_string(k);
    const std::string book = folder + "/contacts.edb";
    std::filesystem::create_directory(folder);
    own(folder, user, 0700);
    ASSERT_EQ(
        run_namewell_as(user, {"-f", book, "add", "--first", "Ann", "--last", "Lee"}, home).status,
        0);
    c.make(folder, book);
    const std::string listed =
        "first_name\tlast_name\tstreet\tcity\tstate\tzip_code\tphone\temail\tkey\n"
        "Ann\tLee\t\t\t\t\t\t\t1\n";
    const Outcome outcome = run_namewell_as(user, {"-f", book, "list"}, home);
    if (c.refusal.empty()) {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.out, listed);
      continue;
    }
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "namewell: " + book + " is not yours alone: " + c.refusal +
                               "; it is refused unless you name it with --trust-book\n");
    const Outcome added =
        run_namewell_as(user, {"-f", book, "add", "--first", "Bo", "--last", "Ek"}, home);
    EXPECT_EQ(added.status, 2);
    EXPECT_EQ(added.err, outcome.err) << "writers too";
    const Outcome trusted = run_namewell_as(user, {"--trust-book", "-f", book, "list"}, home);
    EXPECT_EQ(trusted.status, 0) << trusted.err;
    EXPECT_EQ(trusted.out, listed);
  }
}

}  // namespace
}  // namespace nw::cli_test
