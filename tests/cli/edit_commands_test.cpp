// namewell add and remove: the dialogue's rules from a script.
#include <string>
#include <vector>

#include "run_namewell.h"
#include "stored_book.h"

namespace nw::cli_test {
namespace {

using EditCommands = CommandLineTest;

std::vector<std::string> add_words(const contacts::Contact& c) {
  return {"add",       "--first", c.fields[0], "--last",  c.fields[1], "--street",
          c.fields[2], "--city",  c.fields[3], "--state", c.fields[4], "--zip",
          c.fields[5], "--phone", c.fields[6], "--email", c.fields[7]};
}

TEST_F(EditCommands, AddStoresEveryFieldAndCreatesTheBook) {
  const contacts::Contact ann = make_contact("Ann", "Lee", "a; b, \"c\"\t\xe9");
  const Outcome outcome = run(add_words(ann));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "Added Ann Lee.\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(stored_contacts(book()), std::vector<contacts::Contact>{ann});
  EXPECT_TRUE(has_key(book(), 1));

  // Only the names are needed; the rest stays empty.
  EXPECT_EQ(run({"add", "--first=", "--last", "Solo"}).status, 0);
  EXPECT_EQ(stored_contacts(book()).back(), make_contact("", "Solo"));
}

TEST_F(EditCommands, AddRefusesANamePairAlreadyPresent) {
  run({"add", "--first", "Ann", "--last", "Lee"});
  const std::string before = read_file(book());
  const Outcome twice = run({"add", "--first", "Ann", "--last", "Lee", "--city", "Rome"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(twice.out, "");
  EXPECT_EQ(twice.err, "namewell: Ann Lee is already in the address book\n");
  EXPECT_EQ(read_file(book()), before);
  // Names compare exactly: another case is another contact.
  EXPECT_EQ(run({"add", "--first", "ann", "--last", "Lee"}).status, 0);
}

// The key is the add dialogue's: one past the record count, or the next free key after it.
TEST_F(EditCommands, AddChoosesTheKeyAsTheDialogueDoes) {
  for (const char* first : {"A", "B", "C"}) run({"add", "--first", first, "--last", "X"});
  run({"remove", "--first", "B", "--last", "X"});  // keys 1 and 3 remain
  run({"add", "--first", "D", "--last", "X"});     // key 3 is taken: 4
  EXPECT_TRUE(has_key(book(), 4));
  EXPECT_FALSE(has_key(book(), 2));
}

TEST_F(EditCommands, RemoveDeletesTheNamedContactsOnly) {
  run({"add", "--first", "Ann", "--last", "Lee"});
  run({"add", "--first", "Bob", "--last", "Lee"});
  const Outcome outcome = run({"remove", "--first", "Ann", "--last", "Lee"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "Removed Ann Lee.\n");
  EXPECT_EQ(stored_contacts(book()), std::vector<contacts::Contact>{make_contact("Bob", "Lee")});

  const std::string before = read_file(book());
  const Outcome absent = run({"remove", "--first", "Ann", "--last", "Lee"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.err, "namewell: no contact named Ann Lee\n");
  EXPECT_EQ(read_file(book()), before);
}

TEST_F(EditCommands, RefusalsOfWordsWriteNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"add", "--first", "Ann"},
      {"add", "--last", "Lee"},
      {"add", "--first", "Ann", "--last", "Lee", "--nickname", "A"},
      {"add", "--first", "Ann", "--last", "Lee", "extra"},
      {"remove", "--first", "Ann", "--last", "Lee", "--city", "Rome"},
      {"remove", "--first", "Ann"},
  };
  for (const std::vector<std::string>& words : cases) {
    const Outcome outcome = run(words);
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_NE(outcome.err.find("namewell --help"), std::string::npos);
  }
  EXPECT_FALSE(file_exists(book()));
  // remove never creates a book.
  EXPECT_EQ(run({"remove", "--first", "Ann", "--last", "Lee"}).status, 2);
  EXPECT_FALSE(file_exists(book()));
}

}  // namespace
}  // namespace nw::cli_test
