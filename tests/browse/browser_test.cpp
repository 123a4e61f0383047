// The browser's core on a real book file in a temporary folder, without a terminal: keys go in,
// and each case looks at the view, the status line and the book as a fresh reading finds it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <namewell/store.h>

#include "browse/book_file.h"
#include "browse/browser.h"
#include "browse/card_form.h"
#include "browse/duplicates.h"
#include "contact/card.h"
#include "contacts/book.h"
#include "terminal/keys.h"

namespace nw::browse {
namespace {

using contacts::Contact;
using terminal::key_enter;
using terminal::key_escape;
using terminal::key_tab;

// Strings go into the fields by position, so their order is the contact's field order: {"Aaron",
// "Aa"} gives a first and a last name and leaves the fields after them as a new Contact has them.
// The length is not checked here; a list must not hold more strings than a contact has fields.
Contact contact_of(const std::vector<std::string>& fields) {
  Contact contact;
  for (size_t k = 0; k < fields.size(); ++k) contact.fields[k] = fields[k];
  return contact;
}

// The rows are chosen for the cases below: two contacts named Ann, two Ngs for the sort and the
// filter, names with letters of two bytes, and one phone number written in two ways. By position,
// 0 is the first name, 1 the last name, 3 the city, 6 the phone and 7 the e-mail. A change here
// must also be made in whole_book and in the expected names and cards.
const std::vector<std::vector<std::string>> stored = {
    {"Ann", "Lee", "1 Main St", "Boston", "MA", "02101", "+1 555-0100", "ann@example.org"},
    {"José", "Müller", "Hauptstr. 5", "München", "", "", "+49 89 1234567", "jm@example.com"},
    {"Bob", "Ng", "", "Austin", "TX", "", "555-0199", "bob@example.net"},
    {"Jürgen", "Mann", "", "Bonn", "", "", "0228 555", "jm@example.de"},
    {"Ann", "Bonner", "", "Boston", "", "", "", "ab@example.org"},
    {"Robert", "Ng", "", "", "", "", "(555) 0199", "rob@example.net"},
};

// Gives each test a new book of the six stored contacts in a folder of its own. The helpers come
// in two kinds: book_file and book_now go to the file, while status_line, selected_name and
// shown_names look at what one Browser holds or draws. Comparing the two sides shows whether a key
// changed the book or merely the picture of it.
class BrowserOnABook : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "browse-XXXXXX").string();
    // mkdtemp writes the folder's final name over the six X's in place, so name has to be a
    // writable string and is copied to folder after the call.
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    folder = name;
    path = folder + "/book.edb";
    BookFile maker = book_file();
    std::vector<Change> adds;
    // Key 0 with no earlier contact makes the change an addition. The later changes follow the
    // same order: key, contact as last read, new contact (std::nullopt to delete), and the whole
    // list of details in the fifth place.
    for (const auto& fields : stored) adds.push_back(Change{0, {}, contact_of(fields), {}, {}});
    ASSERT_TRUE(maker.write(adds, false).kept);
  }
  // Besides the framework, the table tests call this by hand between their cases, each time
  // followed by SetUp.
  void TearDown() override { std::filesystem::remove_all(folder); }

  // The book as the browser and the other programs see it; a recent stamp is read again at
  // every look, so another program's write is seen at the next key.
  BookFile book_file() {
    // The function captures the fixture and reads path when it is called, not when the BookFile is
    // made. After a second SetUp an old BookFile would therefore open the new book, which is why
    // the table tests let theirs go before they set up again.
    return BookFile(
        path, [this](contacts::OpenRequest request) { return contacts::open_book(path, request); },
        std::chrono::milliseconds(0));
  }

  // The file comes from the caller, who declares it before the browser so that it outlives it and
  // can go on using it beside the browser. UTF-8 mode is needed for the accented names and for the
  // one-character cut mark in the expected texts. The default size has room for all six contacts
  // at once.
  Browser open(BookFile& file, int columns = 80, int rows = 24) {
    return open_browser(file, file.read(), Settings{}, terminal::TextMode::utf8, columns, rows);
  }

  // Every contact of the book now, as "First Last|city|e-mail", sorted.
  std::set<std::string> book_now() {
    // A BookFile of its own makes this a reading of what was written, independent of the browser
    // under test. As the result is a set, two contacts with the same name, city and e-mail become
    // one line. Empty parts keep their separators: Zed Zulu without city and e-mail is "Zed
    // Zulu||".
    BookFile reader = book_file();
    std::set<std::string> found;
    for (const Entry& entry : reader.read().entries) {
      const Contact& c = entry.contact;
      found.insert(c[contacts::first_name] + " " + c[contacts::last_name] + "|" +
                   c[contacts::city] + "|" + c[contacts::email]);
    }
    return found;
  }

  // The status line is the last row but one, so the screen needs at least two rows. The row is
  // joined cell by cell and not trimmed: ends_with and an exact comparison therefore also check
  // that the text reaches the last column.
  static std::string status_line(const Browser& browser) {
    const screen::Screen screen = draw(browser);
    std::string row;
    for (int c = 0; c < screen.columns; ++c)
      row += screen::cell_at(screen, screen.rows - 2, c).text;
    return row;
  }

  // Two steps lead to the contact: the cursor is a place in shown, and shown holds indexes into
  // entries. Using the cursor on entries directly would ignore the sort and the filter. An empty
  // list gives "".
  static std::string selected_name(const Browser& browser) {
    if (browser.list.cursor >= browser.list.shown.size()) return "";
    return contacts::display_name(
        browser.list.entries[browser.list.shown[browser.list.cursor]].contact);
  }

  // The names come in the order of shown, which is what the sort, the filter or the duplicates
  // view has left, not in the order of entries.
  static std::vector<std::string> shown_names(const Browser& browser) {
    std::vector<std::string> names;
    for (size_t index : browser.list.shown) {
      names.push_back(contacts::display_name(browser.list.entries[index].contact));
    }
    return names;
  }

  std::string folder;
  std::string path;
};

// Nothing is drawn between the keys, so each key acts on the state the one before it left. The
// loop does not look at browser.quit.
void press(Browser& browser, const std::vector<int>& keys) {
  for (int key : keys) press_key(browser, key);
}

// The cast matters where char is signed: the byte C3 of "ü" would become a negative number instead
// of the key 195. A letter of two bytes arrives as two keys.
std::vector<int> typed(std::string_view text) {
  std::vector<int> keys;
  for (char c : text) keys.push_back(static_cast<uint8_t>(c));
  return keys;
}

// Lets a case read as text and special keys in a row. A bare braced list cannot be an operand of
// +, so the cases have to write std::vector<int>{...} in full.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Sorted by last name: Bonner, Lee, Mann, Müller, Ng Bob, Ng Robert.
const std::set<std::string> whole_book = {
    "Ann Bonner|Boston|ab@example.org", "Ann Lee|Boston|ann@example.org",
    "Jürgen Mann|Bonn|jm@example.de",   "José Müller|München|jm@example.com",
    "Bob Ng|Austin|bob@example.net",    "Robert Ng||rob@example.net"};

// Works on a copy, so whole_book stays as it is. A line the set does not hold is passed over
// silently; a misspelt one shows up later, as a difference from book_now.
std::set<std::string> without(std::set<std::string> book, const std::vector<std::string>& gone) {
  for (const std::string& g : gone) book.erase(g);
  return book;
}

// To express an edit, take the old line out with without first and add the new one here; the set
// keeps both otherwise.
std::set<std::string> with(std::set<std::string> book, const std::vector<std::string>& more) {
  book.insert(more.begin(), more.end());
  return book;
}

// Each case opens the untouched book with the cursor on Ann Bonner, presses its keys, then
// compares the view, the start of the status line and the book read back from disk. A case that
// ends at an open question expects whole_book, which shows that nothing is written before the
// answer.
TEST_F(BrowserOnABook, KeysChangeTheViewTheMessageAndTheBook) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    View view;
    std::string status;  // how the status line starts
    std::set<std::string> book;
  };
  const std::vector<Case> cases = {
      {"d asks, y deletes the contact under the cursor", typed("dy"), View::list,
       "Deleted Ann Bonner.", without(whole_book, {"Ann Bonner|Boston|ab@example.org"})},
      {"d asks, any other key keeps it", typed("dx"), View::list, "by last name", whole_book},
      {"d deletes the marked after one question naming how many", typed("  d"), View::list,
       "Delete the 2 marked contacts? (y/n)", whole_book},
      {"the marked are deleted together", typed("  dy"), View::list, "Deleted 2 contacts.",
       without(whole_book, {"Ann Bonner|Boston|ab@example.org", "Ann Lee|Boston|ann@example.org"})},
      {"a deletion under a filter says so",
       typed("/austin") + std::vector<int>{key_enter} + typed("dy"), View::list, "Deleted Bob Ng.",
       without(whole_book, {"Bob Ng|Austin|bob@example.net"})},
      {"u puts a deleted contact back", typed("dyu"), View::list,
       "Undid the deletion of Ann Bonner.", whole_book},
      {"u again and again, newest first", typed("dydyuu"), View::list,
       "Undid the deletion of Ann Bonner.", whole_book},
      {"u with nothing done", typed("u"), View::list, "Nothing to undo.", whole_book},
      {"the form saves an edit",
       typed("e") + std::vector<int>{key_tab, key_tab, key_tab, 21} + typed("Oslo") +
           std::vector<int>{key_enter},
       View::list, "Saved Ann Bonner.",
       with(without(whole_book, {"Ann Bonner|Boston|ab@example.org"}),
            {"Ann Bonner|Oslo|ab@example.org"})},
      {"u undoes an edit",
       typed("e") + std::vector<int>{key_tab, key_tab, key_tab, 21} + typed("Oslo") +
           std::vector<int>{key_enter} + typed("u"),
       View::list, "Undid the edit of Ann Bonner.", whole_book},
      {"a adds a contact",
       typed("aZed") + std::vector<int>{key_tab} + typed("Zulu") + std::vector<int>{key_enter},
       View::list, "Saved Zed Zulu.", with(whole_book, {"Zed Zulu||"})},
      {"u undoes an add", typed("aZed") + std::vector<int>{key_enter} + typed("u"), View::list,
       "Undid the addition of Zed.", whole_book},
      {"M merges the marked, asking where they differ", typed("  M21"), View::list,
       "Merged 2 contacts into Ann Lee.",
       with(without(whole_book,
                    {"Ann Bonner|Boston|ab@example.org", "Ann Lee|Boston|ann@example.org"}),
            {"Ann Lee|Boston|ab@example.org"})},
      {"u undoes a merge", typed("  M21u"), View::list, "Undid the merge of 2 contacts.",
       whole_book},
      {"Esc leaves a merge unmade", typed("  M") + std::vector<int>{key_escape}, View::list,
       "Not merged.", whole_book},
      {"M with fewer than two marked", typed("M"), View::list,
       "Mark two or more contacts (space) to merge them.", whole_book},
      {"a letter starts no filter", typed("x"), View::list, "by last name", whole_book},
      {"s sorts by the next column, S reverses", typed("sS"), View::list, "by first name, reversed",
       whole_book},
      {"m without a mail program", typed("m"), View::list, "No mail program: set MAILER to one.",
       whole_book},
      {"n without a filter", typed("n"), View::list, "No filter: / starts one.", whole_book},
      {"? shows the help, q goes back", typed("?"), View::help, "", whole_book},
      {"q goes back from the help", typed("?q"), View::list, "by last name", whole_book},
      {"Enter shows the contact, e edits it", std::vector<int>{key_enter} + typed("e"), View::form,
       "", whole_book},
      {"Esc in a changed form asks first", typed("ax") + std::vector<int>{key_escape}, View::form,
       "Discard the changes? (y/n)", whole_book},
      {"a name another contact has asks before it is saved",
       typed("aAnn") + std::vector<int>{key_tab} + typed("Lee") + std::vector<int>{key_enter},
       View::form, "Another contact has this name. Save anyway? (y/n)", whole_book},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner block ends the browser and its file before TearDown removes the folder they work
      // in.
      BookFile file = book_file();
      Browser browser = open(file);
      press(browser, c.keys);
      EXPECT_EQ(browser.view, c.view);
      // Where the expected status is "" this check passes for every text, so those cases rest on
      // the view and the book alone.
      EXPECT_TRUE(status_line(browser).starts_with(c.status)) << status_line(browser);
      EXPECT_EQ(book_now(), c.book);
    }
    // Each case starts from the whole book again.
    TearDown();
    // This also runs after the last case, which leaves a folder in place for the framework's own
    // TearDown to remove.
    SetUp();
  }
}

// None of these keys writes, so the cases can share one book and one BookFile; a new browser each
// time puts the cursor back on the first contact.
TEST_F(BrowserOnABook, MovingKeys) {
  struct Case {
    std::vector<int> keys;
    std::string selected;
  };
  using terminal::key_ctrl_n;
  using terminal::key_ctrl_p;
  // "jjk" goes Bonner, Lee, Mann and back to Lee. The filter "ng" leaves Bob and Robert with the
  // cursor on Bob: n moves to Robert, a second n wraps round to Bob, and N from Bob wraps the
  // other way to Robert. Page Down has more room than there are contacts and stops at the last.
  const std::vector<Case> cases = {
      {typed("j"), "Ann Lee"},
      {typed("jjk"), "Ann Lee"},
      {{key_ctrl_n, key_ctrl_n, key_ctrl_p}, "Ann Lee"},
      {typed("G"), "Robert Ng"},
      {typed("Gg"), "Ann Bonner"},
      {{terminal::key_page_down}, "Robert Ng"},
      {typed("/ng") + std::vector<int>{key_enter} + typed("n"), "Robert Ng"},
      {typed("/ng") + std::vector<int>{key_enter} + typed("nn"), "Bob Ng"},
      {typed("/ng") + std::vector<int>{key_enter} + typed("N"), "Robert Ng"},
  };
  BookFile file = book_file();
  for (const Case& c : cases) {
    Browser browser = open(file);
    press(browser, c.keys);
    EXPECT_EQ(selected_name(browser), c.selected);
  }
}

// Checks that a filter narrowed or widened key by key ends with the same contacts as one worked
// out in one go. "m\xC3\xBC" passes through a state where the filter ends in half a letter. The
// text with Backspaces is split before "bob" because the b would otherwise be read as a further
// digit of the \x7f escape.
TEST_F(BrowserOnABook, TypingLetterByLetterShowsWhatTheWholeFilterShows) {
  // Each is typed after "/" one key at a time; the same text typed into a fresh filter in one
  // piece goes through the whole book. Backspace (127) widens again.
  const std::vector<std::string> texts = {"bo",
                                          "boston",
                                          "ann b",
                                          "ann\x7f\x7f\x7f"
                                          "bob",
                                          "555",
                                          "555-01",
                                          "example.org",
                                          "m\xC3\xBC",
                                          "zz"};
  BookFile file = book_file();
  for (const std::string& keys : texts) {
    SCOPED_TRACE(keys);
    std::string whole;
    // Replays the keys on a plain string to find the text they end with: "ann", three Backspaces
    // and "bob" leave "bob". pop_back needs a string that is not empty, so a text must not hold
    // more Backspaces than letters before them.
    for (char c : keys) {
      if (c == '\x7f') {
        whole.pop_back();
      } else {
        whole.push_back(c);
      }
    }
    Browser fresh = open(file);
    // Setting the field directly does not touch list.shown. The x and the Backspace that follow
    // leave the text as it was, but they are real edits and make the browser work out the list.
    fresh.list.filter = terminal::field_with(whole);
    press(fresh, {'/', 'x', 127});  // the filter is made afresh for the whole text
    Browser typed_in = open(file);
    press(typed_in, typed("/" + keys));
    EXPECT_EQ(shown_names(typed_in), shown_names(fresh));
  }
  // The loop compares two browsers with each other and would pass if both were wrong in the same
  // way; this fixed answer rules that out.
  Browser browser = open(file);
  press(browser, typed("/boston"));
  EXPECT_EQ(shown_names(browser), (std::vector<std::string>{"Ann Bonner", "Ann Lee"}));
}

// Two BookFiles on one path stand for two programs. The steps build on each other: an addition
// seen while idle, an edit that collides with another, its undo, and at last a deletion of the
// contact on view.
TEST_F(BrowserOnABook, AnotherProgramsChangesShowAndAreNotOverwritten) {
  BookFile file = book_file();
  Browser browser = open(file);
  press(browser, typed("j"));  // on Ann Lee
  BookFile other = book_file();
  const Contact aaron = contact_of({"Aaron", "Aa"});
  ASSERT_TRUE(other.write({Change{0, {}, aaron, {}, {}}}, false).kept);
  // The idle key stands for time passing without input; it is enough to make the browser look at
  // the file again. Aaron Aa sorts before Bonner, so Ann Lee moves from the second place to the
  // third, and a cursor kept as a bare number would now be on Ann Bonner.
  press_key(browser, terminal::key_idle);
  EXPECT_EQ(shown_names(browser).front(), "Aaron Aa");
  EXPECT_EQ(selected_name(browser), "Ann Lee");  // the cursor stays on its contact

  // The form opened on Ann Lee; another program changes her; the save asks first.
  press(browser, typed("e") + std::vector<int>{key_tab, key_tab, key_tab, 21} + typed("Oslo"));
  // A copy, because the browser's entries can change when it reads the book again, and the key and
  // the old contact are needed for the other program's change.
  const Entry lee = browser.list.entries[browser.list.shown[browser.list.cursor]];
  Contact changed = lee.contact;
  changed[contacts::city] = "Rome";
  // From here on the form is based on a contact that is out of date: it was opened with Boston,
  // while the book now says Rome.
  ASSERT_TRUE(other.write({Change{lee.key, lee.contact, changed, {}, {}}}, false).kept);
  // Enter tries to save, finds the contact changed and asks instead, so the book must still say
  // Rome.
  press_key(browser, key_enter);
  EXPECT_EQ(browser.question, Question::overwrite);
  EXPECT_TRUE(book_now().contains("Ann Lee|Rome|ann@example.org"));
  press_key(browser, 'n');
  EXPECT_EQ(browser.view, View::form);  // what was typed is still there
  EXPECT_TRUE(book_now().contains("Ann Lee|Rome|ann@example.org"));
  // The earlier n did not settle the matter: Enter asks once more, and it is the y that writes
  // Oslo over Rome.
  press(browser, {key_enter, 'y'});
  EXPECT_EQ(browser.view, View::list);
  EXPECT_TRUE(book_now().contains("Ann Lee|Oslo|ann@example.org"));
  // The undo of the overwrite puts back what the other program had written.
  press_key(browser, 'u');
  EXPECT_TRUE(book_now().contains("Ann Lee|Rome|ann@example.org"));

  // Deleted by another program while shown: back to the list, saying so.
  press(browser, {key_enter});
  // In the contact view, editing holds the key of the contact shown. It is taken before the
  // deletion, after which the list can no longer supply it.
  const int64_t shown_key = browser.editing;
  // std::nullopt in the place of the new contact makes this a deletion. The old contact comes from
  // the browser's list, which the undo has just brought to the state of the book.
  ASSERT_TRUE(
      other
          .write({Change{shown_key,
                         browser.list.entries[browser.list.shown[browser.list.cursor]].contact,
                         std::nullopt,
                         {},
                         {}}},
                 false)
          .kept);
  press_key(browser, terminal::key_idle);
  EXPECT_EQ(browser.view, View::list);
  EXPECT_EQ(browser.message, "The contact was deleted by another program.");
}

// Uses the fixture's folder but not its book. Opening, drawing and quitting must leave the path
// without a file; the first saved contact creates it.
TEST_F(BrowserOnABook, WithoutABookTheListSaysSoAndTheFirstSaveMakesIt) {
  const std::string missing = folder + "/none.edb";
  // The function refers to the local string missing, which is declared first and so outlives the
  // BookFile.
  BookFile file(missing, [&missing](contacts::OpenRequest request) {
    return contacts::open_book(missing, request);
  });
  Browser browser = open_browser(file, file.read(), Settings{}, terminal::TextMode::utf8, 80, 24);
  const screen::Screen screen = draw(browser);
  std::string row;
  // Row 1 is the first row of the list, where the first contact stands when there is one.
  for (int c = 0; c < screen.columns; ++c) row += screen::cell_at(screen, 1, c).text;
  EXPECT_TRUE(row.starts_with("No book yet")) << row;
  EXPECT_FALSE(std::filesystem::exists(missing));
  press(browser, typed("q"));
  EXPECT_FALSE(std::filesystem::exists(missing));
  // q has set the flag; it is cleared so that the same browser can go on to the save.
  browser.quit = false;
  press(browser, typed("aZed") + std::vector<int>{key_enter});
  EXPECT_TRUE(status_line(browser).starts_with("Saved Zed.")) << status_line(browser);
  EXPECT_TRUE(std::filesystem::exists(missing));
}

// The first half goes through the keys, from the duplicates view to a merge made in it; the second
// half calls duplicate_groups directly with small lists, one rule to a case.
TEST_F(BrowserOnABook, DuplicatesShareANameAnAddressOrAPhoneNumber) {
  BookFile file = book_file();
  Browser browser = open(file);
  press_key(browser, 'D');
  // Bob and Robert Ng share the digits 5550199.
  EXPECT_EQ(shown_names(browser), (std::vector<std::string>{"Bob Ng", "Robert Ng"}));
  // Marked there and merged: one contact of the two, asked about the first name, the phone and
  // the e-mail.
  press(browser, typed("  M112"));
  // The answers 1, 1 and 2 take Bob, his way of writing the phone number and Robert's e-mail. The
  // last name is the same and Robert has no city, so neither is asked about, and Austin stays.
  EXPECT_TRUE(status_line(browser).starts_with("Merged 2 contacts into Bob Ng."))
      << status_line(browser);
  EXPECT_TRUE(book_now().contains("Bob Ng|Austin|rob@example.net"));
  EXPECT_FALSE(book_now().contains("Robert Ng||rob@example.net"));
  press_key(browser, 'q');  // back to the whole list
  // In the duplicates view q goes back instead of leaving the browser. Six contacts less the one
  // merged away are five.
  EXPECT_FALSE(browser.quit);
  EXPECT_EQ(shown_names(browser).size(), 5U);

  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> contacts;
    // Each group lists places in contacts, counted from 0, in rising order.
    std::vector<std::vector<size_t>> groups;
  };
  // Phones are compared by their digits: "12" and "1-2" agree but have two digits, too few to
  // count, while "+1 555" and "1555" are both 1555 and make the group {2, 3}. In the case of
  // three, 0 and 1 share an e-mail and 1 and 2 a name, so 0 and 2 land in one group without
  // sharing anything. Two empty contacts agree in every field and still make no group.
  const std::vector<Case> cases = {
      {"a name, case and accents aside",
       {{"José", "Müller"}, {"jose", "MULLER"}, {"Jo", "M"}},
       {{0, 1}}},
      {"an e-mail",
       {{"A", "", "", "", "", "", "", "x@y.z"}, {"B"}, {"C", "", "", "", "", "", "", "X@Y.Z"}},
       {{0, 2}}},
      {"phone digits, at least four",
       {{"A", "", "", "", "", "", "12"},
        {"B", "", "", "", "", "", "1-2"},
        {"C", "", "", "", "", "", "+1 555"},
        {"D", "", "", "", "", "", "1555"}},
       {{2, 3}}},
      {"joined through a third",
       {{"A", "B", "", "", "", "", "", "m@n"},
        {"C", "D", "", "", "", "", "", "m@n"},
        {"C", "D"},
        {"E"}},
       {{0, 1, 2}}},
      {"empty contacts are no duplicates", {{}, {}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Entry> entries;
    std::vector<size_t> among;
    for (const auto& fields : c.contacts) {
      // The size before the push is the index the entry is about to get. The list among tells
      // duplicate_groups which entries to look at, here all of them. Keys start at 1, since 0
      // marks a contact not yet in the book.
      among.push_back(entries.size());
      entries.push_back(Entry{static_cast<int64_t>(entries.size() + 1), contact_of(fields)});
    }
    EXPECT_EQ(duplicate_groups(entries, among), c.groups) << c.name;
  }
}

// A marked contact shows "* " before its name; the status line counts the marks.
TEST_F(BrowserOnABook, MarksShowInTheListAndTheCount) {
  // The first * finds one contact marked and marks all six; the second finds all marked and takes
  // the marks off. The list writes the last name first, unlike the status messages.
  BookFile file = book_file();
  Browser browser = open(file);
  press(browser, typed(" "));
  const screen::Screen screen = draw(browser);
  std::string row;
  for (int c = 0; c < screen.columns; ++c) row += screen::cell_at(screen, 1, c).text;
  EXPECT_TRUE(row.starts_with("* Bonner, Ann")) << row;
  EXPECT_TRUE(status_line(browser).ends_with("1 marked, 6 contacts")) << status_line(browser);
  press(browser, typed("*"));
  EXPECT_TRUE(status_line(browser).starts_with("6 marked.")) << status_line(browser);
  press(browser, typed("*"));
  EXPECT_TRUE(status_line(browser).starts_with("Marks taken off.")) << status_line(browser);
}

// A message longer than the room is cut with the mark before the count, which stays whole.
TEST_F(BrowserOnABook, ALongMessageStopsBeforeTheCount) {
  BookFile file = book_file();
  Browser browser = open(file, 40, 15);
  press(browser, typed("a" + std::string(50, 'Z')) + std::vector<int>{key_enter});
  // The parts fill the 40 columns exactly: "Saved " takes 6, the name 22, the cut mark 1 and " 7
  // contacts" 11. The mark is three bytes but one column, so counting bytes would cut the name too
  // early.
  EXPECT_EQ(status_line(browser), "Saved ZZZZZZZZZZZZZZZZZZZZZZ\xE2\x80\xA6 7 contacts");
}

// Every size from one cell: nothing drawn outside the buffer (the sanitizer build checks the
// reads), each row one part's, and the status line always there.
TEST_F(BrowserOnABook, EverySizeDrawsEachPartInItsOwnRows) {
  // The five key lists reach the list, the filter line, the form, the help and the contact view,
  // each at 25 sizes. The browser is opened at its size, so the keys too are handled in that
  // little room.
  BookFile file = book_file();
  for (int rows = 1; rows <= 5; ++rows) {
    for (int columns : {1, 2, 5, 13, 20}) {
      SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
      for (const std::vector<int>& keys :
           {typed("3"), typed("/3"), typed("a"), typed("?"), std::vector<int>{key_enter}}) {
        Browser browser = open(file, columns, rows);
        press(browser, keys);
        const screen::Screen screen = draw(browser);
        EXPECT_EQ(screen.rows, rows);
        if (browser.list.filtering) {
          // With four rows or more the filter line is the last but one, as in row 2 of 4; with
          // fewer it is the last, as in row 2 of 3 or row 0 of 1.
          EXPECT_EQ(screen::cell_at(screen, rows - (rows >= 4 ? 2 : 1), 0).text, "/");
        }
      }
    }
  }
}

// Keys in any order, at any size, keep the list whole: every shown contact is live and shown
// once, the cursor inside what is shown, the marks counted right, every screen drawn; and what
// the browser holds is what the book holds once no question is open.
TEST_F(BrowserOnABook, AnyKeysKeepTheListWhole) {
  // y, u and space stand here twice, which doubles their chance, so that more questions are
  // answered yes and more marks set and changes undone.
  const std::vector<int> vocabulary = {'j',
                                       'k',
                                       'g',
                                       'G',
                                       'n',
                                       'N',
                                       'a',
                                       'e',
                                       'd',
                                       'y',
                                       'y',
                                       'M',
                                       'D',
                                       's',
                                       'S',
                                       'u',
                                       'u',
                                       '?',
                                       'q',
                                       ' ',
                                       ' ',
                                       '*',
                                       '/',
                                       'b',
                                       'o',
                                       '1',
                                       '2',
                                       key_enter,
                                       key_escape,
                                       key_tab,
                                       127,
                                       terminal::key_down,
                                       terminal::key_page_down,
                                       terminal::key_f1,
                                       terminal::key_idle};
  // The fixed seed makes a failing run come back with the same build; the trace names its number.
  std::mt19937 random(32);
  BookFile file = book_file();
  // The runs share one book that is not set up again, so later runs start from whatever the
  // earlier ones saved, deleted or merged. The checks therefore compare the browser with the book
  // as it is and not with whole_book.
  for (int run = 0; run < 40; ++run) {
    SCOPED_TRACE(run);
    Browser browser =
        open(file, 1 + static_cast<int>(random() % 90), 1 + static_cast<int>(random() % 30));
    for (int k = 0; k < 30 && !browser.quit; ++k) {
      press_key(browser, vocabulary[random() % vocabulary.size()]);
      const ListState& list = browser.list;
      // A set drops repeats, so it is smaller than shown as soon as one contact is shown twice.
      std::set<size_t> once(list.shown.begin(), list.shown.end());
      ASSERT_EQ(once.size(), list.shown.size());
      for (size_t entry : list.shown) ASSERT_TRUE(list.alive[entry]);
      // With nothing shown the cursor has no valid place, so its value is not checked then.
      ASSERT_TRUE(list.shown.empty() || list.cursor < list.shown.size());
      // marked holds one flag for each entry and marked_count the total kept beside it; every key
      // that marks, deletes or merges has to keep the two in step.
      ASSERT_EQ(static_cast<size_t>(std::count(list.marked.begin(), list.marked.end(), 1)),
                list.marked_count);
      (void)draw(browser);
    }
    // Compared in the list view with no question open, since a form can hold text not yet saved.
    // The contacts are taken from sorted, not from shown, because a filter or the duplicates view
    // leaves some out of shown.
    if (browser.question == Question::none && browser.view == View::list) {
      std::set<std::string> held;
      for (size_t entry : browser.list.sorted) {
        const Contact& c = browser.list.entries[entry].contact;
        held.insert(c[contacts::first_name] + " " + c[contacts::last_name] + "|" +
                    c[contacts::city] + "|" + c[contacts::email]);
      }
      EXPECT_EQ(held, book_now());
    }
  }
}

// The README documents the keys from the same tables the browser dispatches by.
// ---- the whole card

// The details as content lines, "NAME;PARAMS:value", in the card's order.
std::vector<std::string> lines_of(const std::vector<contact::Property>& details) {
  std::vector<std::string> lines;
  for (const contact::Property& property : details) {
    const std::string params = contact::params_text(property.params);
    // The semicolon is written when there are parameters and left out otherwise. The value goes in
    // as stored, with its escapes, so a comma in a note appears as "\,".
    lines.push_back(property.name + (params.empty() ? "" : ";" + params) + ":" + property.value);
  }
  return lines;
}

// Undoes lines_of for the lines used here. Each line must have a colon, and the first one ends the
// name and parameters, so a parameter value must not contain a colon.
std::vector<contact::Property> details_of_lines(const std::vector<std::string>& lines) {
  std::vector<contact::Property> details;
  for (const std::string& line : lines) {
    const size_t colon = line.find(':');
    const size_t semicolon = line.find(';');
    contact::Property property;
    property.value = line.substr(colon + 1);
    // A semicolon introduces parameters if it comes before the colon. In "EMAIL;TYPE=home:..."
    // they are at 5 and 15, and the 9 characters between are "TYPE=home". In "N:Bonner;Ann;;;" the
    // colon at 1 comes first, so the semicolons belong to the value. With no semicolon find gives
    // npos, the largest value, and the test fails as it should.
    if (semicolon < colon) {
      property.name = line.substr(0, semicolon);
      property.params = contact::params_of(line.substr(semicolon + 1, colon - semicolon - 1));
    } else {
      property.name = line.substr(0, colon);
    }
    details.push_back(std::move(property));
  }
  return details;
}

// Ann Bonner's card, as stored: in step with her fields (her city makes the address).
const std::vector<std::string> bonner_card = {
    "N:Bonner;Ann;;;",
    "FN:Ann Bonner",
    "EMAIL;TYPE=home:ab@example.org",
    "EMAIL;TYPE=work:ann@work.example",
    "ORG:Acme;Sales",
    "BDAY:1980-02-29",
    "NOTE:likes tea",
    "X-CUSTOM;X-P=1:kept as it is",
    "PHOTO;ENCODING=b;TYPE=JPEG:AAAA",
    "CATEGORIES:friends,tennis",
    "ADR:;;;Boston;;;",
};

// Gives Ann Bonner a whole card and leaves the other five with their fields alone, so that both
// kinds of contact are in one book. A test that calls SetUp by hand gets this one, with the card
// and a new value of bonner.
class WholeCard : public BrowserOnABook {
 protected:
  void SetUp() override {
    // Must come first: it makes the folder and the path that book_file uses, and the contact the
    // card is added to.
    BrowserOnABook::SetUp();
    BookFile file = book_file();
    for (const Entry& entry : file.read().entries) {
      if (entry.contact[contacts::last_name] == "Bonner") bonner = entry;
    }
    // The contact is the same before and after, so the details are all that this change writes.
    ASSERT_TRUE(
        file.write(
                {Change{
                    bonner.key, bonner.contact, bonner.contact, {}, details_of_lines(bonner_card)}},
                false)
            .kept);
  }

  // Reads by key through a BookFile of its own. A deleted contact gives an empty list, and after
  // an undo the card is found here only if the contact came back under its old key.
  std::vector<std::string> bonner_now() {
    BookFile file = book_file();
    return lines_of(file.details_of(bonner.key).value());
  }

  // Ann Bonner as SetUp found her. The tests use the key and the contact for changes made by
  // another program, which holds as long as her fields have not been edited.
  Entry bonner;
};

// The Tabs that take the form from its current row to the nth line of that label (its value
// row, or its types row) further down.
std::vector<int> tab_to(const Browser& browser, const std::string& label, int nth = 1,
                        bool types = false) {
  const std::vector<FormRow> rows = form_rows(browser.form);
  std::vector<int> keys;
  for (size_t k = 0; k < rows.size(); ++k) {
    const FormRow& row = rows[k];
    // The test for a field comes first, so that row.line is used as an index just for the rows
    // that belong to a line.
    const bool named =
        !row.field && line_label(browser.form.lines[row.line]) == label && row.types == types;
    // nth goes down at matching rows alone, since the left side of && is tested first. The
    // difference from the current row is the number of Tabs; the row must not lie above the
    // current one, as the unsigned subtraction would wrap round to a huge count.
    if (named && --nth == 0) return std::vector<int>(k - browser.form.field, key_tab);
  }
  ADD_FAILURE() << "no row " << label;
  return {};
}

// Blanks at the end of each row are removed, so a text ending in "\n" matches only if nothing else
// follows on that row.
std::string screen_text(const Browser& browser) {
  const screen::Screen screen = draw(browser);
  std::string text;
  for (int r = 0; r < screen.rows; ++r) {
    std::string row;
    for (int c = 0; c < screen.columns; ++c) row += screen::cell_at(screen, r, c).text;
    while (row.ends_with(' ')) row.pop_back();
    text += row + "\n";
  }
  return text;
}

TEST_F(WholeCard, TheContactsViewShowsEveryDetail) {
  BookFile file = book_file();
  Browser browser = open(file, 80, 30);
  press(browser, {key_enter});  // Ann Bonner is first
  const std::string text = screen_text(browser);
  // Labels take 12 columns with their blanks, so "Organisation" is cut to ten letters and a mark.
  // The preferred e-mail appears twice, as the field and as a detail with its type. The photo's 4
  // bytes are the length of the stored text "AAAA", not of the decoded data.
  for (const char* line :
       {"E-mail      ab@example.org\n", "E-mail      ab@example.org (home)\n",
        "E-mail      ann@work.example (work)\n", "Organisati… Acme, Sales\n",
        "Birthday    1980-02-29\n", "Note        likes tea\n", "X-CUSTOM    kept as it is\n",
        "Photo       inline data, 4 bytes (jpeg)\n", "Categories  friends, tennis\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
  }
  // The search starts at 1 to step past the title, which is the same name at position 0.
  EXPECT_EQ(text.find("Ann Bonner\n", 1), std::string::npos) << "no FN line\n" << text;

  // A card longer than the screen scrolls with j and k, until its last line is the first shown.
  resize(browser, 80, 12);
  // Three lines scroll away: first name, last name and street. Three times k brings them back.
  press(browser, typed("jjj"));
  EXPECT_TRUE(screen_text(browser).find("Street") == std::string::npos);
  press(browser, typed("kkk"));
  EXPECT_TRUE(screen_text(browser).find("First name  Ann") != std::string::npos);
  // Fifty is more than the card has lines. The single k below must move back one line at once,
  // which shows that the presses beyond the end were not stored up.
  press(browser, std::vector<int>(50, 'j'));
  EXPECT_TRUE(screen_text(browser).starts_with("Ann Bonner\n\nCategories  friends, tennis\n"))
      << screen_text(browser);
  press(browser, typed("k"));
  EXPECT_TRUE(screen_text(browser).starts_with(
      "Ann Bonner\n\nPhoto       inline data, 4 bytes (jpeg)\nCategories"))
      << screen_text(browser);
}

// Each case opens the form on Ann Bonner, goes to a row, presses its keys and compares her whole
// card. Lines the case does not touch, such as X-CUSTOM and PHOTO, must come back unchanged and in
// their places.
TEST_F(WholeCard, TheFormEditsTheDetails) {
  using terminal::key_ctrl_d;
  using terminal::key_ctrl_o;
  constexpr int ctrl_u = 21;
  struct Case {
    const char* name;
    std::string label;  // the row the keys start on ("" the first row)
    int nth;            // of the rows of that label
    bool types;         // its types row
    std::vector<int> keys;
    View view;
    std::string status;
    std::vector<std::string> card;  // Ann Bonner's details afterwards
  };
  // Replaces the line at this place, or removes it when the new text is empty. The card is a copy,
  // so bonner_card serves every case.
  auto but = [](std::vector<std::string> card, size_t at, const std::string& line) {
    if (line.empty()) {
      card.erase(card.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      card[at] = line;
    }
    return card;
  };
  // Inserts before the given place; 11 is the length of bonner_card and puts the line at the end.
  auto plus = [](std::vector<std::string> card, size_t at, const std::string& line) {
    card.insert(card.begin() + static_cast<std::ptrdiff_t>(at), line);
    return card;
  };
  const std::vector<Case> cases = {
      {"nothing changed saves nothing",
       "",
       1,
       false,
       {key_enter},
       View::list,
       "Nothing was changed.",
       bonner_card},
      {"a line edited changes its detail alone", "Note", 1, false,
       std::vector<int>{ctrl_u} + typed("likes coffee, black") + std::vector<int>{key_enter},
       View::list, "Saved Ann Bonner.", but(bonner_card, 6, "NOTE:likes coffee\\, black")},
      {"a line emptied removes its detail", "Birthday", 1, false,
       std::vector<int>{ctrl_u, key_enter}, View::list, "Saved Ann Bonner.",
       but(bonner_card, 5, "")},
      {"an empty line filled adds its detail after the others", "Title", 1, false,
       typed("Boss") + std::vector<int>{key_enter}, View::list, "Saved Ann Bonner.",
       plus(bonner_card, 11, "TITLE:Boss")},
      {"a list is typed with commas", "Categories", 1, false,
       std::vector<int>{ctrl_u} + typed("golf,  chess ,") + std::vector<int>{key_enter}, View::list,
       "Saved Ann Bonner.", but(bonner_card, 9, "CATEGORIES:golf,chess")},
      {"an organisation by its parts", "Organisation", 1, false,
       std::vector<int>{ctrl_u} + typed("Acme; R&D") + std::vector<int>{key_enter}, View::list,
       "Saved Ann Bonner.", but(bonner_card, 4, "ORG:Acme;R&D")},
      {"types are typed as words", "E-mail", 2, true,
       std::vector<int>{ctrl_u} + typed("home, voice") + std::vector<int>{key_enter}, View::list,
       "Saved Ann Bonner.", but(bonner_card, 3, "EMAIL;TYPE=home,voice:ann@work.example")},
      {"the preferred e-mail's types under its field", "E-mail", 1, true,
       std::vector<int>{ctrl_u} + typed("internet") + std::vector<int>{key_enter}, View::list,
       "Saved Ann Bonner.", but(bonner_card, 2, "EMAIL;TYPE=internet:ab@example.org")},
      {"Ctrl-O adds an e-mail with its type", "E-mail", 1, false,
       std::vector<int>{key_ctrl_o} + typed("third@example.org") + std::vector<int>{key_tab} +
           typed("other") + std::vector<int>{key_enter},
       View::list, "Saved Ann Bonner.", plus(bonner_card, 4, "EMAIL;TYPE=other:third@example.org")},
      {"Ctrl-O on the city adds an address of its parts", "", 1, false,
       std::vector<int>{key_tab, key_tab, key_tab, key_ctrl_o} +
           typed("2 Side St; Cambridge; MA; 02139") + std::vector<int>{key_enter},
       View::list, "Saved Ann Bonner.",
       plus(bonner_card, 11, "ADR:;;2 Side St;Cambridge;MA;02139;")},
      {"Ctrl-O where no list is says where",
       "",
       1,
       false,
       {key_ctrl_o},
       View::form,
       "Lines are added to the e-mails, phones and addresses",
       bonner_card},
      {"Ctrl-D removes the line",
       "E-mail",
       1,
       false,
       {key_ctrl_d, key_enter},
       View::list,
       "Saved Ann Bonner.",
       but(bonner_card, 3, "")},
      {"Ctrl-D on a field empties nothing and says why", "", 1, false,
       std::vector<int>(7, key_tab) + std::vector<int>{key_ctrl_d}, View::form,
       "Only a line of more e-mails", bonner_card},
      {"an added line removed again adds nothing", "E-mail", 1, false,
       std::vector<int>{key_ctrl_o} + typed("x@y") + std::vector<int>{key_ctrl_d, key_enter},
       View::list, "Nothing was changed.", bonner_card},
      {"the e-mail field emptied takes the next e-mail", "", 1, false,
       std::vector<int>(7, key_tab) + std::vector<int>{ctrl_u, key_enter}, View::list,
       "Saved Ann Bonner.", but(bonner_card, 2, "")},
      {"Esc after a detail changed asks first", "Note", 1, false,
       typed("!") + std::vector<int>{key_escape}, View::form, "Discard the changes? (y/n)",
       bonner_card},
      {"u undoes a detail's edit", "Note", 1, false,
       typed("!") + std::vector<int>{key_enter} + typed("u"), View::list,
       "Undid the edit of Ann Bonner.", bonner_card},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      BookFile file = book_file();
      Browser browser = open(file);
      press(browser, typed("e"));
      ASSERT_EQ(browser.view, View::form);
      // The number of Tabs is worked out from the open form, so this has to follow the e that
      // opens it.
      if (!c.label.empty()) press(browser, tab_to(browser, c.label, c.nth, c.types));
      press(browser, c.keys);
      EXPECT_EQ(browser.view, c.view);
      EXPECT_TRUE(status_line(browser).starts_with(c.status)) << status_line(browser);
      EXPECT_EQ(bonner_now(), c.card);
      // An edit must not add or lose a contact; the six lines are all different, so the size of
      // the set shows it.
      EXPECT_EQ(book_now().size(), whole_book.size());
    }
    TearDown();
    SetUp();
  }
}

TEST_F(WholeCard, UndoPutsBackADeletedContactWithItsDetails) {
  BookFile file = book_file();
  Browser browser = open(file);
  press(browser, typed("dy"));
  ASSERT_EQ(browser.message, "Deleted Ann Bonner.");
  // Shows that the details went with the contact, so that the last check proves they were put back
  // and not merely left lying.
  EXPECT_EQ(bonner_now(), std::vector<std::string>{});
  press(browser, typed("u"));
  ASSERT_EQ(browser.message, "Undid the deletion of Ann Bonner.");
  EXPECT_EQ(bonner_now(), bonner_card);
}

TEST_F(WholeCard, DetailsChangedByAnotherProgramAskBeforeTheyAreOverwritten) {
  BookFile file = book_file();
  Browser browser = open(file);
  press(browser, typed("e"));
  press(browser, tab_to(browser, "Note") + typed(" and cake"));
  BookFile other = book_file();
  std::vector<std::string> theirs = bonner_card;
  // The other program changes the birthday and the form the note. The fields are equal on both
  // sides, so the question comes up only if the details are compared as well.
  theirs[5] = "BDAY:1981-03-01";
  ASSERT_TRUE(
      other
          .write({Change{bonner.key, bonner.contact, bonner.contact, {}, details_of_lines(theirs)}},
                 false)
          .kept);
  press_key(browser, key_enter);
  EXPECT_EQ(browser.question, Question::overwrite);
  EXPECT_EQ(bonner_now(), theirs);
  press(browser, {'n'});
  EXPECT_EQ(browser.view, View::form);
  press(browser, {key_enter, 'y'});
  EXPECT_EQ(browser.view, View::list);
  // The yes writes the form's whole card: the note has the cake, and the birthday is 1980 again,
  // not the other program's 1981. The two changes are not combined line by line.
  EXPECT_EQ(bonner_now(), [] {
    std::vector<std::string> mine = bonner_card;
    mine[6] = "NOTE:likes tea and cake";
    return mine;
  }());
  // The undo of the overwrite puts back what the other program had written.
  press(browser, typed("u"));
  EXPECT_EQ(bonner_now(), theirs);
}

TEST_F(WholeCard, AContactOfFieldsAloneStaysOneAndAnAddTakesItsDetails) {
  BookFile file = book_file();
  Browser browser = open(file);
  // Ann Lee, second, has no details; a field edited leaves her without.
  press(browser, typed("je") + std::vector<int>{key_tab, key_tab, key_tab, 21} + typed("Oslo") +
                     std::vector<int>{key_enter});
  ASSERT_EQ(browser.message, "Saved Ann Lee.");
  // After a save the cursor is on the saved contact, which is how its key is found here and for
  // Zed below.
  const int64_t lee = browser.list.entries[browser.list.shown[browser.list.cursor]].key;
  EXPECT_EQ(file.details_of(lee).value(), std::vector<contact::Property>{});

  press(browser, typed("aZed") + std::vector<int>{key_tab} + typed("Zulu"));
  // Pressed apart from the keys above, because tab_to has to see the form already open and counts
  // from the last-name row, where the Tab has left it.
  press(browser, tab_to(browser, "Title") + typed("Boss") + std::vector<int>{key_enter});
  ASSERT_EQ(browser.message, "Saved Zed Zulu.");
  const int64_t zed = browser.list.entries[browser.list.shown[browser.list.cursor]].key;
  EXPECT_EQ(lines_of(file.details_of(zed).value()),
            (std::vector<std::string>{"N:Zulu;Zed;;;", "FN:Zed Zulu", "TITLE:Boss"}));

  // An e-mail line added beside the empty e-mail field moves into the field.
  press(browser, typed("aYul") + std::vector<int>(7, key_tab) +
                     std::vector<int>{terminal::key_ctrl_o} + typed("yul@example.org") +
                     std::vector<int>{key_enter});
  ASSERT_EQ(browser.message, "Saved Yul.");
  // An empty last name still leaves the blank that book_now puts between the names.
  EXPECT_TRUE(book_now().contains("Yul ||yul@example.org"));
}

// Ann Bonner, Ann Lee and Jürgen Mann with whole cards, each in step with its fields, that
// share some details (the same e-mail in another case, the same phone digits written
// otherwise, the same note) and differ in others; the Ngs have their fields alone.
const std::vector<std::pair<std::string, std::vector<std::string>>> merge_cards = {
    {"Bonner",
     {"UID:bonner-uid", "N:Bonner;Ann;;;", "FN:Ann Bonner", "EMAIL;TYPE=home;PREF=1:ab@example.org",
      "EMAIL;TYPE=work:ann@work.example", "NOTE:likes tea", "BDAY:1980-02-29", "ADR:;;;Boston;;;"}},
    {"Lee",
     {"UID:lee-uid", "N:Lee;Ann;;;", "FN:Ann Lee", "EMAIL;TYPE=work,pref:ann@example.org",
      "EMAIL:AB@example.org", "TEL;TYPE=cell:+1 555-0100",
      "ADR;TYPE=home:;;1 Main St;Boston;MA;02101;", "NOTE:likes tea", "NOTE:plays chess",
      "BDAY:1979-01-01", "X-LEE:only hers"}},
    {"Mann",
     {"UID:mann-uid", "N:Mann;Jürgen;;;", "FN:Jürgen Mann", "EMAIL;PREF=1:jm@example.de",
      "TEL;TYPE=work:0228 555", "TEL:+1 (555) 0100", "ADR:;;;Bonn;;;", "NOTE:plays chess",
      "BDAY:1970-07-07", "X-LEE:only hers", "CATEGORIES:work"}},
};

// Puts whole cards on three of the six contacts and keeps the keys of all, so that the details of
// a contact can be asked for after a merge has taken it out of the list.
class Merging : public BrowserOnABook {
 protected:
  void SetUp() override {
    BrowserOnABook::SetUp();
    BookFile file = book_file();
    std::vector<Change> changes;
    for (const Entry& entry : file.read().entries) {
      keys[entry.contact[contacts::last_name] + " " + entry.contact[contacts::first_name]] =
          entry.key;
      for (const auto& [last, card] : merge_cards) {
        // Cards are matched by last name alone, so a name in merge_cards must belong to one
        // contact. The Ngs and Müller match none and keep their fields alone.
        if (entry.contact[contacts::last_name] != last) continue;
        changes.push_back(
            Change{entry.key, entry.contact, entry.contact, {}, details_of_lines(card)});
      }
    }
    ASSERT_TRUE(file.write(changes, false).kept);
  }

  // at throws on a misspelt name, where [] would quietly add it with key 0.
  std::vector<std::string> details_now(const std::string& who) {
    BookFile file = book_file();
    return lines_of(file.details_of(keys.at(who)).value());
  }

  std::map<std::string, int64_t> keys;  // by "Last First"
};

// Every detail of every contact merged stays on the kept one (the first in the list), a detail
// two hold kept once, a second birthday as a note that says what it was; the e-mail, phone and
// address chosen are the preferred ones, the kept contact's UID stays; and the undo puts every
// contact back with its details as they were.
TEST_F(Merging, TheKeptContactHoldsEveryDetailAndUndoPutsAllBack) {
  struct Case {
    std::vector<int> keys;  // from the top of the list
    std::string message;
    std::vector<std::string> gone;  // "Last First" of the contacts merged
    std::string merged;             // as book_now() shows it
    std::vector<std::string> card;  // the kept contact's details afterwards
  };
  const std::vector<Case> cases = {
      {typed("  M12"),  // Bonner's last name, Lee's e-mail
       "Merged 2 contacts into Ann Bonner.",
       {"Bonner Ann", "Lee Ann"},
       "Ann Bonner|Boston|ann@example.org",
       {"UID:bonner-uid", "N:Bonner;Ann;;;", "FN:Ann Bonner", "EMAIL;TYPE=work:ann@example.org",
        "EMAIL;TYPE=home:ab@example.org", "EMAIL;TYPE=work:ann@work.example", "NOTE:likes tea",
        "BDAY:1980-02-29", "ADR;TYPE=home:;;1 Main St;Boston;MA;02101;", "ADR:;;;Boston;;;",
        "TEL;TYPE=cell:+1 555-0100", "NOTE:plays chess", "NOTE:Birthday: 1979-01-01",
        "X-LEE:only hers"}},
      {typed("  M11"),  // Bonner's e-mail stays the preferred one
       "Merged 2 contacts into Ann Bonner.",
       {"Bonner Ann", "Lee Ann"},
       "Ann Bonner|Boston|ab@example.org",
       {"UID:bonner-uid", "N:Bonner;Ann;;;", "FN:Ann Bonner",
        "EMAIL;TYPE=home;PREF=1:ab@example.org", "EMAIL;TYPE=work:ann@work.example",
        "NOTE:likes tea", "BDAY:1980-02-29", "ADR;TYPE=home:;;1 Main St;Boston;MA;02101;",
        "ADR:;;;Boston;;;", "EMAIL;TYPE=work:ann@example.org", "TEL;TYPE=cell:+1 555-0100",
        "NOTE:plays chess", "NOTE:Birthday: 1979-01-01", "X-LEE:only hers"}},
      // First name, last name, city, phone, e-mail: Ann, Mann, Bonn (an address none of them
      // has, so it is a new one), Mann's phone and e-mail.
      {typed("   M13223"),
       "Merged 3 contacts into Ann Mann.",
       {"Bonner Ann", "Lee Ann", "Mann Jürgen"},
       "Ann Mann|Bonn|jm@example.de",
       {"UID:bonner-uid",
        "N:Mann;Ann;;;",
        "FN:Ann Mann",
        "EMAIL:jm@example.de",
        "EMAIL;TYPE=home:ab@example.org",
        "EMAIL;TYPE=work:ann@work.example",
        "NOTE:likes tea",
        "BDAY:1980-02-29",
        "ADR:;;1 Main St;Bonn;MA;02101;",
        "ADR:;;;Boston;;;",
        "EMAIL;TYPE=work:ann@example.org",
        "TEL;TYPE=work:0228 555",
        "TEL;TYPE=cell:+1 555-0100",
        "ADR;TYPE=home:;;1 Main St;Boston;MA;02101;",
        "NOTE:plays chess",
        "NOTE:Birthday: 1979-01-01",
        "X-LEE:only hers",
        "ADR:;;;Bonn;;;",
        "NOTE:Birthday: 1970-07-07",
        "CATEGORIES:work"}},
      // A contact of fields alone brings them as details; an address the fields mix is new.
      {typed("jj  M11111"),
       "Merged 2 contacts into Jürgen Mann.",
       {"Mann Jürgen", "Müller José"},
       "Jürgen Mann|Bonn|jm@example.de",
       {"UID:mann-uid", "N:Mann;Jürgen;;;", "FN:Jürgen Mann", "EMAIL;PREF=1:jm@example.de",
        "TEL;TYPE=work:0228 555", "TEL:+1 (555) 0100", "ADR:;;Hauptstr. 5;Bonn;;;",
        "ADR:;;;Bonn;;;", "NOTE:plays chess", "BDAY:1970-07-07", "X-LEE:only hers",
        "CATEGORIES:work", "EMAIL:jm@example.com", "TEL:+49 89 1234567",
        "ADR:;;Hauptstr. 5;München;;;"}},
      // Contacts of fields alone stay one.
      {typed("jjjj  M111"),
       "Merged 2 contacts into Bob Ng.",
       {"Ng Bob", "Ng Robert"},
       "Bob Ng|Austin|bob@example.net",
       {}},
  };
  // The book is not set up again between the cases. Each relies on the undo of the one before to
  // have put everything back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + " " + c.merged);
    std::map<std::string, std::vector<std::string>> before;
    // Read from the book before the merge, so the contacts without a card are covered too, with
    // empty lists.
    for (const std::string& who : c.gone) before[who] = details_now(who);
    BookFile file = book_file();
    Browser browser = open(file);
    press(browser, c.keys);
    ASSERT_EQ(browser.message, c.message);
    std::vector<std::string> merged_away;
    for (const std::string& who : c.gone) {
      const size_t blank = who.find(' ');
      // Turns "Bonner Ann" into "Ann Bonner" to find the line in whole_book. The "|" in the
      // comparison ends the name, so that a longer last name starting the same way does not match.
      const std::string name = who.substr(blank + 1) + " " + who.substr(0, blank);
      for (const std::string& line : whole_book) {
        if (line.starts_with(name + "|")) merged_away.push_back(line);
      }
    }
    EXPECT_EQ(book_now(), with(without(whole_book, merged_away), {c.merged}));
    // The first name in gone has to be the topmost of the marked contacts, since that is the one
    // whose key is kept. The others must have no details left.
    EXPECT_EQ(details_now(c.gone[0]), c.card);
    for (size_t k = 1; k < c.gone.size(); ++k) {
      EXPECT_EQ(details_now(c.gone[k]), std::vector<std::string>{}) << c.gone[k];
    }
    press(browser, typed("u"));
    ASSERT_EQ(browser.message,
              "Undid the merge of " + std::to_string(c.gone.size()) + " contacts.");
    EXPECT_EQ(book_now(), whole_book);
    for (const std::string& who : c.gone) EXPECT_EQ(details_now(who), before[who]) << who;
  }
}

TEST(BrowserKeys, TheReadmeShowsTheKeyTables) {
  std::ifstream readme(NAMEWELL_SOURCE_DIR "/README.md");
  std::stringstream text;
  text << readme.rdbuf();
  // The tables must stand in the README as one unbroken piece, equal to the last blank. If the
  // file cannot be opened the text is empty and the search fails; the message then prints what the
  // section should hold.
  EXPECT_NE(text.str().find(keys_as_markdown()), std::string::npos)
      << "README.md's browser section should hold:\n"
      << keys_as_markdown();
}

// No key is listed twice in a view, and every binding has its help.
TEST(BrowserKeys, EachKeyOnceAndDocumented) {
  for (std::span<const KeyBinding> table :
       {list_keys(), filter_keys(), contact_keys(), form_keys(), help_keys()}) {
    // A new set for each table, because the same key may well mean something else in another view.
    std::set<int> seen;
    for (const KeyBinding& binding : table) {
      EXPECT_FALSE(binding.name.empty());
      EXPECT_FALSE(binding.help.empty()) << binding.name;
      for (int key : binding.keys) {
        // Zeros fill the unused places of a binding and may repeat. For other keys, insert reports
        // false in second when the key was already there, whether from another binding or from the
        // same one.
        if (key != 0) {
          EXPECT_TRUE(seen.insert(key).second) << binding.name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace nw::browse
