// namewell add, edit and remove: the dialogue's rules from a script, and duplicates told apart
// by their keys.
#include <filesystem>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "run_namewell.h"
#include "stored_book.h"

namespace nw::cli_test {
namespace {

using EditCommands = CommandLineTest;

// The options stand in the order of the indexes into fields, 0 for the first name up to 7 for the
// e-mail, so a change of field order must be made here too. An empty field is still passed, as an
// empty word after its option.
std::vector<std::string> add_words(const contacts::Contact& c) {
  return {"add",       "--first", c.fields[0], "--last",  c.fields[1], "--street",
          c.fields[2], "--city",  c.fields[3], "--state", c.fields[4], "--zip",
          c.fields[5], "--phone", c.fields[6], "--email", c.fields[7]};
}

TEST_F(EditCommands, AddStoresEveryFieldAndCreatesTheBook) {
  // The third argument goes into the other six fields. Separators, quotes, a tab and a lone byte
  // above 127 show that add stores bytes as given, without trimming or converting them.
  const contacts::Contact ann = make_contact("Ann", "Lee", "a; b, \"c\"\t\xe9");
  const Outcome outcome = run(add_words(ann));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "Added Ann Lee.\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(stored_contacts(book()), std::vector<contacts::Contact>{ann});
  EXPECT_TRUE(has_key(book(), 1));

  // Only the names are needed; the rest stays empty.
  EXPECT_EQ(run({"add", "--first=", "--last", "Solo"}).status, 0);
  // A contact made without a third argument has its other six fields empty, and the newest record
  // is the last one returned.
  EXPECT_EQ(stored_contacts(book()).back(), make_contact("", "Solo"));
}

TEST_F(EditCommands, AddRefusesANamePairAlreadyPresent) {
  run({"add", "--first", "Ann", "--last", "Lee"});
  // The whole file is compared, not just its contacts, so even a rewrite that kept the same
  // records would fail.
  const std::string before = read_file(book());
  // The city differs from the stored contact's, so the refusal rests on the two names alone.
  const Outcome twice = run({"add", "--first", "Ann", "--last", "Lee", "--city", "Rome"});
  EXPECT_EQ(twice.status, cli::exit_refused);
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
  // The search starts at the count plus one, 2 + 1 = 3, and only goes up, so the freed key 2 below
  // it is not used again.
  EXPECT_FALSE(has_key(book(), 2));
}

TEST_F(EditCommands, RemoveDeletesTheNamedContactsOnly) {
  run({"add", "--first", "Ann", "--last", "Lee"});
  // Bob shares the last name, so a match on that alone would remove him too.
  run({"add", "--first", "Bob", "--last", "Lee"});
  const Outcome outcome = run({"remove", "--first", "Ann", "--last", "Lee"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "Removed Ann Lee.\n");
  EXPECT_EQ(stored_contacts(book()), std::vector<contacts::Contact>{make_contact("Bob", "Lee")});

  const std::string before = read_file(book());
  const Outcome absent = run({"remove", "--first", "Ann", "--last", "Lee"});
  EXPECT_EQ(absent.status, cli::exit_no_match);
  EXPECT_EQ(absent.err, "namewell: no contact named Ann Lee\n");
  EXPECT_EQ(read_file(book()), before);
}

TEST_F(EditCommands, EditChangesTheGivenFieldsInPlace) {
  // The third argument fills the phone, so that the empty --phone below has something to clear: an
  // option given empty empties its field, an option left out keeps it.
  run(add_words(make_contact("Ann", "Lee", "a")));
  // The second record shows that an edit keeps its place in the book, and its name is the one the
  // refused rename below runs into.
  run({"add", "--first", "Bob", "--last", "Ng"});
  const Outcome edited =
      run({"edit", "--first", "Ann", "--last", "Lee", "--city", "Rome", "--phone", ""});
  EXPECT_EQ(edited.status, 0);
  EXPECT_EQ(edited.out, "Changed Ann Lee.\n");
  contacts::Contact ann = make_contact("Ann", "Lee", "a");
  ann[contacts::Field::city] = "Rome";
  ann[contacts::Field::phone] = "";
  EXPECT_EQ(stored_contacts(book()).front(), ann);

  // A new name keeps the record and its key.
  EXPECT_EQ(run({"edit", "--first", "Ann", "--last", "Lee", "--set-first", "Anna"}).out,
            "Changed Anna Lee.\n");
  // Rome and the empty phone carry over in ann, so the rename must also leave the earlier edits
  // alone.
  ann[contacts::Field::first_name] = "Anna";
  EXPECT_EQ(stored_contacts(book()).front(), ann);
  EXPECT_TRUE(has_key(book(), 1));

  // Taken after the rename, when Ann Lee is no longer a name in the book and the first case below
  // finds nobody.
  const std::string before = read_file(book());
  const struct {
    std::vector<std::string> words;
    int status;
    std::string err;
  } refused[] = {
      {{"edit", "--first", "Ann", "--last", "Lee", "--city", "Oslo"},
       cli::exit_no_match,
       "namewell: no contact named Ann Lee\n"},
      {{"edit", "--first", "Anna", "--last", "Lee", "--set-first", "Bob", "--set-last", "Ng"},
       cli::exit_refused,
       "namewell: Bob Ng is already in the address book\n"},
  };
  // Neither case may change the book, so both run on the same one and are compared with the same
  // bytes.
  for (const auto& c : refused) {
    const Outcome outcome = run(c.words);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(read_file(book()), before);
  }
}

// Two contacts of one name, under keys 1 and 3: without --key nothing changes and both are
// listed with their keys; --key picks one; remove --all removes both.
TEST_F(EditCommands, DuplicatesAreChangedOneAtATimeByTheirKeys) {
  // The third arguments 1, 2 and 3 equal the keys the contacts get in the loop below, so a listed
  // line shows at once which record it came from.
  const contacts::Contact first = make_contact("Dup", "A", "1");
  const contacts::Contact other = make_contact("Other", "B", "2");
  const contacts::Contact second = make_contact("Dup", "A", "3");
  contacts::Contact first_edited = first;
  first_edited[contacts::Field::phone] = "9";
  // Each line holds the key and then the six fields after the names. Key 2 is missing because
  // Other B has another name.
  const std::string candidates =
      "; their keys:\n  1  1 Elm St  1ville  1  1123  1-555  1@example.org\n"
      "  3  3 Elm St  3ville  3  3123  3-555  3@example.org\n";
  const struct {
    std::vector<std::string> words;
    int status;
    std::string out;
    std::string err;
    // The whole book expected afterwards, in key order, so a change to the wrong record of the
    // pair shows up.
    std::vector<contacts::Contact> after;
  } cases[] = {
      {{"remove", "--first", "Dup", "--last", "A"},
       cli::exit_refused,
       "",
       "namewell: 2 contacts are named Dup A; nothing changed. --key K removes one of them, --all "
       "every one" +
           candidates,
       {first, other, second}},
      {{"edit", "--first", "Dup", "--last", "A", "--city", "X"},
       cli::exit_refused,
       "",
       "namewell: 2 contacts are named Dup A; nothing changed. --key K edits one of them" +
           candidates,
       {first, other, second}},
      {{"remove", "--first", "Dup", "--last", "A", "--key", "2"},
       cli::exit_no_match,
       "",
       "namewell: no contact named Dup A has the key 2\n",
       {first, other, second}},
      {{"remove", "--first", "Dup", "--last", "A", "--key", "3"},
       0,
       "Removed Dup A.\n",
       "",
       {first, other}},
      {{"edit", "--first", "Dup", "--last", "A", "--key", "1", "--phone", "9"},
       0,
       "Changed Dup A.\n",
       "",
       {first_edited, other, second}},
      {{"remove", "--first", "Dup", "--last", "A", "--all"},
       0,
       "Removed Dup A (2 contacts).\n",
       "",
       {other}},
  };
  for (const auto& c : cases) {
    // The cases have no names; the expected output and error text tell which one failed.
    SCOPED_TRACE(c.out + c.err);
    // Starting without a book makes the keys begin at 1 again; records left by the case before
    // would shift them or make add refuse the names.
    std::filesystem::remove(book());
    run(add_words(first));
    run(add_words(other));
    // add refuses a name pair already present, so the second Dup A goes in as Dup B under key 3
    // and is then renamed in the stored book, without the command.
    run(add_words(make_contact("Dup", "B", "3")));
    // Without the duplicate the expectations below mean nothing, hence an assertion that ends the
    // test.
    ASSERT_TRUE(edit_stored_contact(book(), "Dup", "B", second));
    const Outcome outcome = run(c.words);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(stored_contacts(book()), c.after);
  }
  // Other B is still in the book after the last case, so the status 2 is due to the key not being
  // a number.
  EXPECT_EQ(run({"remove", "--first", "Other", "--last", "B", "--key", "two"}).status, 2);
}

TEST_F(EditCommands, RefusalsOfWordsWriteNothing) {
  // A name option left out is refused, although one given empty, such as --first= with a last
  // name, is accepted by add. The other cases are an unknown option, a stray word and an option
  // that remove does not take.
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
  // Checked once after the loop, which is enough: a book created by any of the cases would still
  // be there.
  EXPECT_FALSE(file_exists(book()));
  // remove never creates a book.
  EXPECT_EQ(run({"remove", "--first", "Ann", "--last", "Lee"}).status, 2);
  EXPECT_FALSE(file_exists(book()));
}

}  // namespace
}  // namespace nw::cli_test
