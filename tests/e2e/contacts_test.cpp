// Adding, finding, deleting and editing contacts through the real binary.
#include <fstream>

#include "pty_driver.h"
#include "scenario.h"

namespace nw::e2e {
namespace {

// The order is first name, last name, street, city, state, zip code, phone, email, the same in
// which the program asks for them.
const Fields ann_lee = {"Ann", "Lee", "", "", "", "", "", ""};

class Contacts : public HomeFolder {
 protected:
  // Ann Lee twice (keys 1 and 2, told apart by their other fields): the second is added as
  // Ann Lea and renamed by the edit dialogue, which makes no duplicate check.
  void add_two_ann_lees(Session& session) {
    ASSERT_TRUE(add_contact(session, first_ann));
    ASSERT_TRUE(add_contact(session, contact("Ann", "Lea", "Two")));
    ASSERT_TRUE(start_find(session, "Ann", "Lea"));
    ASSERT_TRUE(expect(session, "Type any other key to continue.\r\n"));
    type(session, "e");
    // Only the second answer has text, so Lea becomes Lee and the other seven fields keep the
    // values that mark this contact as the second one.
    for (const char* value : {"", "Lee", "", "", "", "", "", ""}) {
      ASSERT_TRUE(expect(session, "Press enter to leave unchanged.\r\n"));
      type(session, std::string(value) + "\r");
    }
  }

  const Fields first_ann = contact("Ann", "Lee", "One");
  // This is never typed in as such; it is what Ann Lea, added with the same tag, must look like
  // once her last name is edited.
  const Fields second_ann = contact("Ann", "Lee", "Two");
};

TEST_F(Contacts, AnnLeeWithSixEmptyFieldsMakesTheExpectedFile) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(add_contact(session, ann_lee));
  ASSERT_TRUE(quit(session));
  EXPECT_EQ(database(), database_with_ann_lee());
}

TEST_F(Contacts, FieldsReadFromARedirectedInput) {
  // Carriage returns are dropped, a last line without its line end is taken whole, a Ctrl-Z
  // ends the input, and the fields after the end of the input are empty.
  const char* const inputs[] = {"Ann\r\nLee", "Ann\nLee\x1aStreet\n", "Ann\r\nLee\r\n"};
  // In the second input the Ctrl-Z cuts off "Street", so all three leave Ann, Lee and six empty
  // fields, and one expected file serves for all.
  for (const char* input : inputs) {
    // The framework prepares the fixture once per test, so the loop does it by hand. Each input
    // needs a new home, or the contact of the round before would still be stored.
    TearDown();
    SetUp();
    const std::string input_file = home + "/input";
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before the program opens it.
    std::ofstream(input_file, std::ios::binary) << input;
    Session session;
    ASSERT_TRUE(start(session, environment(), home, input_file));
    ASSERT_TRUE(expect(session, "ready>"));
    // Only the command key comes from the keyboard; the field values are taken from standard
    // input, so nothing more is typed.
    type(session, "n");
    ASSERT_TRUE(quit(session));
    EXPECT_EQ(database(), database_with_ann_lee()) << input;
  }
}

TEST_F(Contacts, TypedFieldsAreEditedInPlaceUpToColumn78) {
  // The prompt and the label, "ready>First Name:", fill columns 1 to 17 of the line, so 61
  // characters fit; Backspace and the Left key erase on the screen and in the field.
  const std::string long_name(61, 'x');
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(at_prompt(session));
  type(session, "n");
  ASSERT_TRUE(expect(session, "First Name:"));
  // The 61 characters end at column 17 + 61 = 78, so y and z find no room. They must neither be
  // echoed nor stored, and Enter still ends the field.
  type(session, long_name + "yz\r");
  ASSERT_TRUE(expect(session, "Last Name:"));
  EXPECT_EQ(session.skipped, long_name + "\r\n");
  // Backspace takes away the x and Left takes away the a, so "Lex", "a", "e" leave "Lee". The
  // literal is split because a hex escape takes in all hex digits that follow, and the a would
  // become part of \x7f.
  type(session,
       "Lex\x7f"
       "a\x1b[De\r");
  ASSERT_TRUE(expect(session, "Street Address:"));
  // Each erasure is written as \b, blank, \b: step back, overwrite the character, step back again.
  EXPECT_EQ(session.skipped, "Lex\b \ba\b \be\r\n");
  // Each Enter leaves the current field empty, and the text awaited is the prompt after it. The
  // first Enter answers the street and brings "City:"; the sixth answers the email and brings
  // "ready>".
  for (const char* prompt : {"City:", "State:", "zip Code:", "Phone:", "Email:", "ready>"}) {
    type(session, "\r");
    ASSERT_TRUE(expect(session, prompt));
  }
  // The search uses the 61 characters without y and z, so a match proves that the stored name was
  // cut exactly where the screen was.
  ASSERT_TRUE(start_find(session, long_name, "Lee"));
  ASSERT_TRUE(expect(session, shown_contact({long_name, "Lee", "", "", "", "", "", ""})));
  type(session, "x");
  ASSERT_TRUE(quit(session));
}

TEST_F(Contacts, ADuplicateIsRefusedRightAfterTheLastName) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(add_contact(session, contact("Ann", "Lee", "One")));
  ASSERT_TRUE(expect(session, "ready>"));
  type(session, "n");
  ASSERT_TRUE(expect(session, "First Name:"));
  type(session, "Ann\r");
  ASSERT_TRUE(expect(session, "Last Name:"));
  type(session, "Lee\r");
  ASSERT_TRUE(expect(session, "ready>"));
  // Nothing but the echoed name and the refusal may stand before the prompt, so the program did
  // not go on to ask for the street.
  EXPECT_EQ(session.skipped, "Lee\r\nYou already added this contact.\r\n");
  ASSERT_TRUE(quit(session));
  EXPECT_EQ(record_count(database()), 1u);
}

TEST_F(Contacts, NamesDifferingInCapitalsOrATrailingBlankAreDifferent) {
  const Fields variants[] = {contact("Ann", "Lee", "A"), contact("ann", "Lee", "B"),
                             contact("Ann", "LEE", "C"), contact("Ann ", "Lee", "D"),
                             contact("Ann", "Lee ", "E")};
  Session session;
  ASSERT_TRUE(start_at_home(session));
  // No variant may be refused as a duplicate of an earlier one, or this add would not run through
  // all its fields.
  for (const Fields& fields : variants) ASSERT_TRUE(add_contact(session, fields));
  for (const Fields& fields : variants) {
    ASSERT_TRUE(start_find(session, fields[0], fields[1]));
    ASSERT_TRUE(expect(session, "Type any other key to continue.\r\n"));
    // The skipped text also holds what came before the match, so it is cut to begin at the first
    // label. It ends before the awaited line, so the expected text is cut at "Type any" as well.
    EXPECT_EQ(session.skipped.substr(session.skipped.find("First Name: ")),
              shown_contact(fields).substr(0, shown_contact(fields).find("Type any")));
    type(session, "x");
    ASSERT_TRUE(expect(session, "ready>"));
    // A looser comparison, such as one that ignores case or trailing blanks, would show another
    // variant here before the prompt.
    EXPECT_EQ(session.skipped, "") << "a second match for " << fields[3];
  }
  ASSERT_TRUE(quit(session));
  EXPECT_EQ(record_count(database()), 5u);
}

TEST_F(Contacts, EmptyNamesCanBeAddedOnce) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(add_contact(session, contact("", "", "Nobody")));
  ASSERT_TRUE(expect(session, "ready>"));
  // The second attempt is typed step by step because it stops after the last name. Two empty names
  // count as equal, like any other pair.
  type(session, "n");
  ASSERT_TRUE(expect(session, "First Name:"));
  type(session, "\r");
  ASSERT_TRUE(expect(session, "Last Name:"));
  type(session, "\r");
  ASSERT_TRUE(expect(session, "You already added this contact.\r\n"));
  ASSERT_TRUE(quit(session));
  EXPECT_EQ(record_count(database()), 1u);
}

TEST_F(Contacts, KeysRunOnAcrossARestart) {
  {
    // The inner block destroys this session before the next one starts on the same file.
    Session session;
    ASSERT_TRUE(start_at_home(session));
    for (const char* tag : {"A", "B", "C"})
      ASSERT_TRUE(add_contact(session, contact(tag, "X", tag)));
    ASSERT_TRUE(quit(session));
  }
  EXPECT_EQ(stored_keys(database()), (std::vector<int>{1, 2, 3}));
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(add_contact(session, contact("D", "X", "D")));
  ASSERT_TRUE(quit(session));
  // The new contact gets 4, the key after the highest stored one. Numbering that began again at 1
  // with each start would meet keys already in use.
  EXPECT_EQ(stored_keys(database()), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(Contacts, AFindWithoutMatchWritesNothing) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(add_contact(session, contact("Ann", "Lee", "One")));
  ASSERT_TRUE(start_find(session, "Ann", "Lea"));
  ASSERT_TRUE(expect(session, "ready>"));
  // What remains is the echo of the typed last name and its line end; a search that fails gives no
  // message.
  EXPECT_EQ(session.skipped, "Lea\r\n");
  ASSERT_TRUE(quit(session));
}

TEST_F(Contacts, AMatchIsShownAndAnsweredWithOneKey) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(add_contact(session, first_ann));
  ASSERT_TRUE(start_find(session, "Ann", "Lee"));
  ASSERT_TRUE(expect(session, "Type any other key to continue.\r\n"));
  // expect() leaves the matched text out of skipped, so it is put back here to compare the whole
  // display, choices included.
  EXPECT_EQ(session.skipped + "Type any other key to continue.\r\n",
            "Lee\r\n" + shown_contact(first_ann));
  type(session, "x");
  ASSERT_TRUE(expect(session, "ready>"));
  EXPECT_EQ(session.skipped, "");
  ASSERT_TRUE(quit(session));
  EXPECT_EQ(record_count(database()), 1u);
}

TEST_F(Contacts, QAtTheChoiceEndsTheProgramAfterTheScan) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  add_two_ann_lees(session);
  ASSERT_TRUE(start_find(session, "Ann", "Lee"));
  ASSERT_TRUE(expect(session, shown_contact(first_ann)));
  // The first q does not stop the search: the second match is still shown and needs its own
  // answer.
  type(session, "q");
  ASSERT_TRUE(expect(session, shown_contact(second_ann)));
  EXPECT_EQ(session.skipped, "");
  type(session, "q");
  // The program ends without another prompt, so the test waits for the end directly, and the empty
  // remainder below confirms that no "ready>" followed.
  ASSERT_TRUE(wait_for_end(session));
  EXPECT_EQ(exit_status(session), 0);
  EXPECT_EQ(unmatched_output(session), "");
}

TEST_F(Contacts, AQuestionMarkAtTheLastChoiceWritesTheHelp) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(add_contact(session, first_ann));
  ASSERT_TRUE(start_find(session, "Ann", "Lee"));
  ASSERT_TRUE(expect(session, shown_contact(first_ann)));
  type(session, "?");
  ASSERT_TRUE(expect(session, "ready>"));
  // The answer to the last match also acts as a command. The help follows the choice directly,
  // with no prompt in between.
  EXPECT_EQ(session.skipped,
            "The following commands can be used.\r\n"
            "Type the letter n to add a new contact.\r\n"
            "Type the capital N to search for a contact by name.\r\n");
  ASSERT_TRUE(quit(session));
}

TEST_F(Contacts, DRemovesTheContact) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(add_contact(session, first_ann));
  ASSERT_TRUE(add_contact(session, contact("Bob", "Lee", "Bob")));
  ASSERT_TRUE(start_find(session, "Ann", "Lee"));
  ASSERT_TRUE(expect(session, shown_contact(first_ann)));
  type(session, "d");
  // This search fails if the contact is still there: its display would then stand between the
  // echoed name and the prompt.
  ASSERT_TRUE(start_find(session, "Ann", "Lee"));
  ASSERT_TRUE(expect(session, "ready>"));
  EXPECT_EQ(session.skipped, "Lee\r\n");
  // Bob shares the last name, so finding him shows that only the chosen record was removed.
  ASSERT_TRUE(start_find(session, "Bob", "Lee"));
  ASSERT_TRUE(expect(session, shown_contact(contact("Bob", "Lee", "Bob"))));
  type(session, "x");
  ASSERT_TRUE(quit(session));
  EXPECT_EQ(record_count(database()), 1u);
}

TEST_F(Contacts, AfterDeletingAMatchTheNextOneIsStillShown) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  add_two_ann_lees(session);
  ASSERT_TRUE(start_find(session, "Ann", "Lee"));
  ASSERT_TRUE(expect(session, shown_contact(first_ann)));
  type(session, "d");
  // Removing the first record while the search is under way must not make it skip the record
  // behind it or stop early.
  ASSERT_TRUE(expect(session, shown_contact(second_ann)));
  EXPECT_EQ(session.skipped, "");
  type(session, "x");
  ASSERT_TRUE(expect(session, "ready>"));
  EXPECT_EQ(session.skipped, "");
  ASSERT_TRUE(quit(session));
  // The remaining record keeps its key 2; records are not renumbered to close the gap.
  EXPECT_EQ(stored_keys(database()), std::vector<int>{2});
}

TEST_F(Contacts, EditWithEnterEverywhereKeepsTheContact) {
  const Fields full = contact("Ann", "Lee", "One");
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(add_contact(session, full));
  // The prompt shows that the add is finished, so the file is read only after that.
  ASSERT_TRUE(expect(session, "ready>"));
  const std::string before = database();
  ASSERT_TRUE(start_find(session, "Ann", "Lee"));
  ASSERT_TRUE(expect(session, shown_contact(full)));
  type(session, "e");
  // These are the labels of the edit dialogue exactly as the program writes them; some differ from
  // the prompts used when adding.
  const char* const labels[] = {"First Name: ", "Last name: ",     "Street: ", "City: ",
                                "State: ",      "zip_code Code: ", "Phone: ",  "Email: "};
  std::string expected_screen;
  for (size_t k = 0; k < full.size(); ++k) {
    ASSERT_TRUE(expect(session, "Press enter to leave unchanged.\r\n"));
    type(session, "\r");
    expected_screen += labels[k] + full[k] + "\r\nPress enter to leave unchanged.\r\n";
  }
  ASSERT_TRUE(quit(session));
  // "First Name: Ann" also appears in the display of the match. Only in the edit dialogue does the
  // "Press" line follow it, so the search text includes that word to find the right place.
  EXPECT_EQ(session.screen.substr(session.screen.find("First Name: Ann\r\nPress")),
            expected_screen + "ready>");
  // The same contact written over itself: the file is byte for byte the same.
  EXPECT_EQ(database(), before);
}

TEST_F(Contacts, AnEditedLastNameIsFoundUnderTheNewName) {
  const Fields lea = contact("Ann", "Lea", "Two");
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(add_contact(session, lea));
  ASSERT_TRUE(start_find(session, "Ann", "Lea"));
  ASSERT_TRUE(expect(session, shown_contact(lea)));
  type(session, "e");
  for (const char* value : {"", "Lee", "", "", "", "", "", ""}) {
    ASSERT_TRUE(expect(session, "Press enter to leave unchanged.\r\n"));
    type(session, std::string(value) + "\r");
  }
  ASSERT_TRUE(expect(session, "ready>"));
  // The typed value gets no line end: the next label follows it on the same line.
  EXPECT_NE(session.screen.find("Last name: Lea\r\nPress enter to leave unchanged.\r\n"
                                "LeeStreet: Two Street\r\n"),
            std::string::npos);
  // The old name must be gone, which shows that the edit replaced the record and did not add
  // another.
  ASSERT_TRUE(start_find(session, "Ann", "Lea"));
  ASSERT_TRUE(expect(session, "ready>"));
  EXPECT_EQ(session.skipped, "Lea\r\n");
  ASSERT_TRUE(start_find(session, "Ann", "Lee"));
  ASSERT_TRUE(expect(session, shown_contact(second_ann)));
  type(session, "x");
  ASSERT_TRUE(quit(session));
}

TEST_F(Contacts, CapitalDAndEAreNoChoices) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(add_contact(session, first_ann));
  // The choices depend on case: neither capital may open the edit dialogue, and the record count
  // at the end shows that D removed nothing.
  for (const char* key : {"D", "E"}) {
    ASSERT_TRUE(start_find(session, "Ann", "Lee"));
    ASSERT_TRUE(expect(session, shown_contact(first_ann)));
    type(session, key);
    ASSERT_TRUE(expect(session, "ready>"));
    EXPECT_EQ(session.skipped, "") << key;
  }
  ASSERT_TRUE(quit(session));
  EXPECT_EQ(record_count(database()), 1u);
}

TEST_F(Contacts, AfterDeletionsAnAddUsesAFreeKey) {
  {
    Session session;
    ASSERT_TRUE(start_at_home(session));
    for (const char* tag : {"A", "B", "C"})
      ASSERT_TRUE(add_contact(session, contact(tag, "X", tag)));
    ASSERT_TRUE(start_find(session, "A", "X"));
    ASSERT_TRUE(expect(session, shown_contact(contact("A", "X", "A"))));
    type(session, "d");
    ASSERT_TRUE(quit(session));
  }
  // Two records stored under the keys 2 and 3: the next key 3 is taken.
  Session session;
  // Removing A leaves the keys 2 and 3. A key made from the record count would be 2 + 1 = 3, which
  // belongs to C, so D and E must go to 4 and 5.
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(add_contact(session, contact("D", "X", "D")));
  ASSERT_TRUE(add_contact(session, contact("E", "X", "E")));
  // D is looked up after E was added, to show that E did not take over its record.
  ASSERT_TRUE(start_find(session, "D", "X"));
  ASSERT_TRUE(expect(session, shown_contact(contact("D", "X", "D"))));
  type(session, "x");
  ASSERT_TRUE(quit(session));
  EXPECT_EQ(stored_keys(database()), (std::vector<int>{2, 3, 4, 5}));
}

}  // namespace
}  // namespace nw::e2e
