// Whole cards through the real binary: real cards (khard's, an iPhone's, an Android 2.1 export)
// imported and exported give back every property with its group, parameters and value and the
// card's UID; a contact changed through its record alone (as the dialogue changes it) exports
// with its details in step; deleting a contact deletes its details; a book whose contacts have
// no details keeps no details table.
#include <filesystem>
#include <string>
#include <vector>

#include "contacts/details.h"
#include "run_namewell.h"
#include "stored_book.h"

namespace nw::cli_test {
namespace {

using contacts::Contact;

// The content lines of an export, line ends as LF and folds undone.
std::string unfolded(std::string text) {
  // A fold is a line end followed by one space, so "NOTE:ab\r\n c" becomes "NOTE:abc". Only a
  // space counts as the mark of a fold; the LF of a line that starts with anything else is kept.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // CRs go first and wherever they stand, so the fold test below needs to know only LF, and a
    // card written with CR LF compares equal to one written with LF.
    if (text[i] == '\r') continue;
    // The bound on i + 1 keeps the LF at the very end of the text, which has no next character to
    // look at. The extra step over i drops the space together with the LF.
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == ' ') {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// One round trip: card is imported, fields is compared with the stored record and exported with
// the unfolded export. A line "UID:@" in exported stands for a UID the card did not bring; the
// test puts the exported one in its place before comparing.
struct CardCase {
  const char* what;
  const char* card;      // as the other program wrote it
  const char* exported;  // namewell's vCard 3.0 of it, unfolded
  Contact fields;        // the contact's eight fields
};

// Adds nothing to the base fixture but a suite name. Tests that bring their own cards or contacts
// use it; those that start from anne_card already imported use DetailCommands.
class WholeCards : public CommandLineTest {};

// Each card goes through the program twice: import and export by standard output, then export to a
// folder and import from it. The first pass shows that the content survives, the second that the
// program recognises its own card.
TEST_F(WholeCards, RealCardsComeBackWhole) {
  // What may differ between card and exported is the spelling. PRODID becomes namewell's, names
  // become upper case (X-ABLabel to X-ABLABEL), a bare 2.1 parameter gets its name (TEL;CELL to
  // TEL;TYPE=CELL), and quoted-printable is decoded, so =0D=0A turns into the escape \n. The order
  // of the properties stays as it was, which is why the last card's UID comes at its end. With an
  // empty N, FN fills the first name field.
  const CardCase cases[] = {
      {"khard's card with three e-mails, two phones and the rest",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:7l0klq6cu4cavqnt0ydk64s9a71xfskq38us\r\n"
       "ADR;TYPE=home:;;1 Main St;Rome;RM;00100;Italy\r\nBDAY:1980-04-12\r\n"
       "CATEGORIES:friends,work\r\nEMAIL;TYPE=home:anne@home.example\r\n"
       "EMAIL;TYPE=work:anne@work.example\r\n"
       "itememail1.EMAIL;TYPE=X-other:anne@other.example\r\nFN:Anne Ray\r\nN:Ray;Anne;;;\r\n"
       "NICKNAME:Annie\r\nNOTE:met at the conference\\, twice\r\nORG:ACME Corp\r\n"
       "REV:20270103T172147Z\r\nTEL;TYPE=cell:+39 333 1234\r\nTEL;TYPE=work:+39 06 5555\r\n"
       "TITLE:Engineer\r\nitememail1.X-ABLABEL:other\r\nEND:VCARD\r\n",
       "BEGIN:VCARD\nVERSION:3.0\nPRODID:-//Namewell//Namewell//EN\n"
       "UID:7l0klq6cu4cavqnt0ydk64s9a71xfskq38us\n"
       "ADR;TYPE=home:;;1 Main St;Rome;RM;00100;Italy\nBDAY:1980-04-12\n"
       "CATEGORIES:friends,work\nEMAIL;TYPE=home:anne@home.example\n"
       "EMAIL;TYPE=work:anne@work.example\nitememail1.EMAIL;TYPE=X-other:anne@other.example\n"
       "FN:Anne Ray\nN:Ray;Anne;;;\nNICKNAME:Annie\nNOTE:met at the conference\\, twice\n"
       "ORG:ACME Corp\nREV:20270103T172147Z\nTEL;TYPE=cell:+39 333 1234\n"
       "TEL;TYPE=work:+39 06 5555\nTITLE:Engineer\nitememail1.X-ABLABEL:other\nEND:VCARD\n",
       Contact{{"Anne", "Ray", "1 Main St", "Rome", "RM", "00100", "+39 333 1234",
                "anne@home.example"}}},
      {"an iPhone's company card with a photo and a preferred work phone",
       "BEGIN:VCARD\nVERSION:3.0\nPRODID:-//Apple Inc.//iPhone OS 17.2//EN\nN:;;;;\n"
       "FN:ACME Corp\nORG:ACME Corp;\nitem1.TEL;type=pref:+1 555 0100\n"
       "TEL;type=WORK;type=VOICE:+1 555 0199\nitem1.X-ABLabel:main\n"
       "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD\nX-ABShowAs:COMPANY\nEND:VCARD\n",
       "BEGIN:VCARD\nVERSION:3.0\nPRODID:-//Namewell//Namewell//EN\n"
       "UID:@\nN:;;;;\nFN:ACME Corp\nORG:ACME Corp;\n"
       "item1.TEL;TYPE=pref:+1 555 0100\nTEL;TYPE=WORK;TYPE=VOICE:+1 555 0199\n"
       "item1.X-ABLABEL:main\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD\n"
       "X-ABSHOWAS:COMPANY\nEND:VCARD\n",
       Contact{{"ACME Corp", "", "", "", "", "", "+1 555 0100", ""}}},
      {"an Android 2.1 export: quoted-printable, CHARSET, a birthday without a year",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3="
       "BCrgen;;;\r\n"
       "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BCller\r\n"
       "TEL;CELL;PREF:+49 170 1\r\nTEL;HOME:+49 30 2\r\nEMAIL;HOME:j@m.de\r\n"
       "NOTE;ENCODING=QUOTED-PRINTABLE:line one=0D=0Aline two\r\nBDAY:--0412\r\n"
       "UID:android-7\r\nEND:VCARD\r\n",
       "BEGIN:VCARD\nVERSION:3.0\nPRODID:-//Namewell//Namewell//EN\n"
       "N:Müller;Jürgen;;;\nFN:Jürgen Müller\nTEL;TYPE=CELL;TYPE=PREF:+49 170 1\n"
       "TEL;TYPE=HOME:+49 30 2\nEMAIL;TYPE=HOME:j@m.de\nNOTE:line one\\nline two\n"
       "BDAY:--0412\nUID:android-7\nEND:VCARD\n",
       Contact{{"Jürgen", "Müller", "", "", "", "", "+49 170 1", "j@m.de"}}},
  };
  for (const CardCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty book: a contact left from the case before would join the stored
    // contacts and the export, which are compared whole.
    std::filesystem::remove(book());
    write_file(home + "/in.vcf", c.card);
    const Outcome imported = run({"import", home + "/in.vcf"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    // The report comes on the error stream, so standard output is free for data. "left out 0
    // values" is the claim that nothing of the card was lost.
    EXPECT_EQ(imported.err, "Imported 1 contact, skipped 0 already present, left out 0 values.\n");
    ASSERT_EQ(stored_contacts(book()), std::vector<Contact>{c.fields});
    const Outcome exported = run({"export"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // A copy, because the placeholder may be replaced in it while the case table stays constant.
    std::string expected = c.exported;
    // A card without a UID gets the one its names give, as every export gives it.
    if (const size_t at = expected.find("UID:@\n"); at != std::string::npos) {
      // The search takes the first UID in the output, which is the right one because the book
      // holds a single contact.
      const size_t start = exported.out.find("UID:");
      ASSERT_NE(start, std::string::npos);
      // at + 4 steps over "UID:" to the one character "@", and 36 characters of the output's UID
      // go in. A UID of any other length would make the comparison below fail, so the length is
      // checked as well.
      expected.replace(at + 4, 1, exported.out.substr(start + 4, 36));
    }
    // Compared as one whole text, so an additional, missing or moved line fails as surely as a
    // changed value does.
    EXPECT_EQ(unfolded(exported.out), expected);
    // Exported into the folder it came from, the card keeps its file and its identity.
    const std::string vdir = home + "/vdir";
    // The folder is emptied for each case, or the card of the case before would be imported too
    // and spoil both the counts and the single file expected below.
    std::filesystem::remove_all(vdir);
    ASSERT_EQ(run({"export", "--vdir", vdir}).status, 0);
    // The contact is still in the book, so the card just written must be recognised as the same
    // one: skipped, not imported a second time.
    ASSERT_EQ(run({"import", vdir}).err,
              "Imported 0 contacts, skipped 1 already present, left out 0 values.\n");
    // Neither the export nor the import may leave a second file beside the card.
    EXPECT_EQ(folder_entries(vdir).size(), 1u);
  }
}

// The record and the details are stored apart, so a change made to the record alone has to be
// reconciled when the card is next written. This test makes such a change, then checks that
// removing the contact takes its details too.
TEST_F(WholeCards, DetailsFollowTheRecordAndGoWithIt) {
  // Two e-mails but one phone: changing the record's e-mail must touch only the first EMAIL, while
  // emptying the phone must remove the only TEL.
  write_file(home + "/in.vcf",
             "BEGIN:VCARD\nVERSION:3.0\nN:Ray;Anne;;;\nFN:Anne Ray\nEMAIL;TYPE=home:a@home.x\n"
             "EMAIL;TYPE=work:a@work.x\nTEL:111\nNOTE:kept\nEND:VCARD\n");
  // A second contact with nothing but its name. It must not add a details record, and it must
  // outlive the removal at the end.
  ASSERT_EQ(run({"add", "--first", "Bo", "--last", "Li"}).status, 0);
  ASSERT_EQ(run({"import", home + "/in.vcf"}).status, 0);
  // Two contacts are stored, but only the imported one has details, hence 1.
  EXPECT_EQ(table_size(book(), contacts::details_table_name), 1);

  // Changed as the dialogue changes it, through the record alone: renamed, its e-mail and phone
  // changed and emptied. The details say what the record says, and keep the rest.
  ASSERT_TRUE(edit_stored_contact(book(), "Anne", "Ray",
                                  Contact{{"Ann", "Ray-Lee", "", "Oslo", "", "", "", "a@new.x"}}));
  // The export holds both contacts. The edited one was added last and is written last, so rfind
  // finds the start of its card.
  const Outcome exported = run({"export"});
  const std::string card = unfolded(exported.out.substr(exported.out.rfind("BEGIN:VCARD")));
  // The + 1 steps over the line end found in front of N, so the comparison starts at N and leaves
  // out the head with the UID. EMAIL;TYPE=home keeps its place and type with the new address, TEL
  // is gone because the phone was emptied, and the new city makes an ADR at the end with Oslo as
  // its fourth part.
  EXPECT_EQ(card.substr(card.find("\nN:") + 1),
            "N:Ray-Lee;Ann;;;\nFN:Ann Ray-Lee\nEMAIL;TYPE=home:a@new.x\nEMAIL;TYPE=work:a@work.x\n"
            "NOTE:kept\nADR:;;;Oslo;;;\nEND:VCARD\n");

  // Removed under the new name, which shows that the record change also holds for finding the
  // contact.
  ASSERT_EQ(run({"remove", "--first", "Ann", "--last", "Ray-Lee"}).status, 0);
  // 0 is a table that exists and is empty. A book that never had details gives -1, as the next
  // test expects.
  EXPECT_EQ(table_size(book(), contacts::details_table_name), 0);
  EXPECT_EQ(stored_contacts(book()).size(), 1u);
}

// Adding, importing and removing contacts that have only the eight fields must not create a table
// as a side effect, not even an empty one.
TEST_F(WholeCards, ABookWithoutDetailsHasNoDetailsTable) {
  // The columns are all among the contact's own fields, so this import has nothing to keep as a
  // detail.
  write_file(home + "/in.csv", "first_name,last_name,email\nAnn,Lee,a@x.org\n");
  ASSERT_EQ(run({"add", "--first", "Bo", "--last", "Li", "--email", "b@x.org"}).status, 0);
  ASSERT_EQ(run({"import", home + "/in.csv"}).status, 0);
  ASSERT_EQ(run({"remove", "--first", "Bo", "--last", "Li"}).status, 0);
  // -1 says that there is no such table, unlike 0 for an empty one, so a table created and then
  // emptied would fail here.
  EXPECT_EQ(table_size(book(), contacts::details_table_name), -1);
  // The same holds for the sync state: without a sync its table is not created either.
  EXPECT_EQ(table_size(book(), "Sync State"), -1);
}

// A details record's lines: the group, name and parameters in front of the value, and every raw
// line break (CR LF, CR or LF) as the one escape a card writes for it, so that no value can end
// its line early.
TEST(DetailLines, HoldEachPropertyOnOneLine) {
  // In the third case each of the two leading CR LF pairs becomes one escape, not two, and the
  // lone CR at the end becomes one more. In the expected text \\n is the two characters backslash
  // and n, while the last \n is the real end of the line. An empty value still gives its line.
  const struct {
    contact::Property property;
    const char* line;
  } cases[] = {
      {{"item1", "EMAIL", {{"TYPE", {"home"}}}, "a@b.org"}, "item1.EMAIL;TYPE=home:a@b.org\n"},
      {{"", "NOTE", {}, "one\r\ntwo\rthree\nfour"}, "NOTE:one\\ntwo\\nthree\\nfour\n"},
      {{"", "NOTE", {}, "\r\n\r\nend\r"}, "NOTE:\\n\\nend\\n\n"},
      {{"", "NOTE", {}, ""}, "NOTE:\n"},
  };
  for (const auto& c : cases) {
    // The inner braces make a list of one property, so the result is that property's line and
    // nothing else.
    EXPECT_EQ(contacts::lines_of_details({c.property}), c.line) << c.line;
  }
}

// The card every detail test starts from: khard's, with its UID, under key 1.
const char* const anne_card =
    "BEGIN:VCARD\nVERSION:3.0\nUID:anne-1\nN:Ray;Anne;;;\nFN:Anne Ray\n"
    "EMAIL;TYPE=home:anne@home.example\nEMAIL;TYPE=work:anne@work.example\n"
    "TEL;TYPE=cell:+39 333\nTEL;TYPE=work:+39 06\nCATEGORIES:friends,work\nNOTE:a note\n"
    "END:VCARD\n";

// Starts each test with anne_card imported by the real program, so the contact has key 1, a UID
// and details. Tests that add another contact rely on that one getting key 2.
class DetailCommands : public CommandLineTest {
 protected:
  void SetUp() override {
    // The base goes first because the lines after it already use home and run the program.
    CommandLineTest::SetUp();
    write_file(home + "/anne.vcf", anne_card);
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
    // with a book that lacks the card.
    ASSERT_EQ(run({"import", home + "/anne.vcf"}).status, 0);
  }
  // The card's lines after FN's, as show --format vcard gives them.
  std::string card_tail() const {
    const std::string card = unfolded(run({"show", "--key", "1", "--format", "vcard"}).out);
    // The cut starts at "FN:" itself, so the expected tails begin with FN's own line. What stands
    // before it, such as the UID and N, is not compared.
    return card.substr(card.find("FN:"));
  }
};

// One edit and the state expected after it. The tail describes the card after this and all earlier
// cases, since the book is not reset between them.
struct EditCase {
  const char* what;
  std::vector<std::string> words;  // after "edit --key 1"
  const char* tail;                // the card from its FN on
  const char* email;               // the contact's e-mail and phone fields after it
  const char* phone;
};

TEST_F(DetailCommands, EditOptionsChangeTheCardAndKeepTheFieldsInStep) {
  // The cases build on each other, so their order matters. Categories go from friends,work to
  // friends,vip in the first and stay so. In the second the first EMAIL and TEL go, and the fields
  // take the next ones. In the third ";" is stored escaped as "\;", and an empty note removes the
  // property instead of leaving "NOTE:". In the last the new address takes the place of the first
  // EMAIL and keeps its TYPE=work. Properties that are new to the card go to its end.
  const EditCase cases[] = {
      {"an e-mail added with its type, a category added and one taken away",
       {"--add-email", "a@new.example", "--type", "work", "--category", "vip", "--remove-category",
        "work"},
       "FN:Anne Ray\nEMAIL;TYPE=home:anne@home.example\nEMAIL;TYPE=work:anne@work.example\n"
       "TEL;TYPE=cell:+39 333\nTEL;TYPE=work:+39 06\nCATEGORIES:friends,vip\nNOTE:a note\n"
       "EMAIL;TYPE=work:a@new.example\nEND:VCARD\n",
       "anne@home.example",
       "+39 333"},
      {"the field's e-mail and phone removed: the next ones take their place",
       {"--remove-email", "anne@home.example", "--remove-phone", "+39 333"},
       "FN:Anne Ray\nEMAIL;TYPE=work:anne@work.example\nTEL;TYPE=work:+39 06\n"
       "CATEGORIES:friends,vip\nNOTE:a note\nEMAIL;TYPE=work:a@new.example\nEND:VCARD\n",
       "anne@work.example",
       "+39 06"},
      {"organisation, title, dates, nickname and URL set; the note emptied away",
       {"--org", "ACME; Sales", "--title", "Boss", "--birthday", "1980-02-29", "--anniversary",
        "--06-01", "--nickname", "Annie", "--url", "https://a.example", "--note", ""},
       "FN:Anne Ray\nEMAIL;TYPE=work:anne@work.example\nTEL;TYPE=work:+39 06\n"
       "CATEGORIES:friends,vip\nEMAIL;TYPE=work:a@new.example\nORG:ACME\\; Sales\nTITLE:Boss\n"
       "BDAY:1980-02-29\nANNIVERSARY:--06-01\nNICKNAME:Annie\nURL:https://a.example\nEND:VCARD\n",
       "anne@work.example",
       "+39 06"},
      {"a field option and its detail together: the field's e-mail replaced in place",
       {"--email", "ray@x.example", "--city", "Rome"},
       "FN:Anne Ray\nEMAIL;TYPE=work:ray@x.example\nTEL;TYPE=work:+39 06\n"
       "CATEGORIES:friends,vip\nEMAIL;TYPE=work:a@new.example\nORG:ACME\\; Sales\nTITLE:Boss\n"
       "BDAY:1980-02-29\nANNIVERSARY:--06-01\nNICKNAME:Annie\nURL:https://a.example\n"
       "ADR:;;;Rome;;;\nEND:VCARD\n",
       "ray@x.example",
       "+39 06"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The key is used instead of the name so that the selection cannot be mistaken for one of the
    // options under test.
    std::vector<std::string> words = {"edit", "--key", "1"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const Outcome edited = run(words);
    EXPECT_EQ(edited.status, 0) << edited.err;
    EXPECT_EQ(edited.out, "Changed Anne Ray.\n");
    // The card is checked whole after each edit, so a property that the edit was not meant to
    // touch is covered as well.
    EXPECT_EQ(card_tail(), c.tail);
    const std::vector<Contact> stored = stored_contacts(book());
    ASSERT_EQ(stored.size(), 1u);
    // Read from the stored record and not from the card: the two are kept separately, and each
    // edit has to update both.
    EXPECT_EQ(stored[0][contacts::email], c.email);
    EXPECT_EQ(stored[0][contacts::phone], c.phone);
  }
}

TEST_F(DetailCommands, AnEditThatChangesNothingOrIsRefusedWritesNothing) {
  // The whole file is kept as bytes, so the comparison at the end notices any write, even one that
  // would store the same contact again.
  const std::string before = read_file(book());
  // Each option names what the contact already has: its first e-mail, one of its categories and
  // its note. A category that is already there must be neither doubled nor taken as a change.
  const Outcome same = run({"edit", "--first", "Anne", "--last", "Ray", "--email",
                            "anne@home.example", "--category", "friends", "--note", "a note"});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "Anne Ray: nothing to change\n");
  EXPECT_EQ(same.err, "");
  // 1981 is no leap year, so February 29 is refused although its form is right; "12-01" lacks the
  // two leading hyphens of a date without a year. The last one puts --type before the --add-phone
  // it should follow.
  const std::pair<std::vector<std::string>, std::string> refusals[] = {
      {{"--birthday", "1981-02-29"}, "--birthday takes YYYY-MM-DD or --MM-DD, not \"1981-02-29\""},
      {{"--anniversary", "12-01"}, "--anniversary takes YYYY-MM-DD or --MM-DD, not \"12-01\""},
      {{"--remove-email", "nobody@x"}, "the contact has no e-mail nobody@x"},
      {{"--type", "home", "--add-phone", "1"},
       "--type goes after the --add-email or --add-phone it gives a type to"},
  };
  for (const auto& [options, message] : refusals) {
    // A valid change, the city, stands in front of each bad option. If the edit were applied piece
    // by piece, Oslo would be in the book when the refusal comes.
    std::vector<std::string> words = {"edit", "--key", "1", "--city", "Oslo"};
    words.insert(words.end(), options.begin(), options.end());
    const Outcome refused = run(words);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "namewell: " + message + " (see namewell --help)\n");
  }
  // One check covers the edit that had nothing to change and all four refusals.
  EXPECT_EQ(read_file(book()), before);
}

TEST_F(DetailCommands, KeyAlonePicksTheContactToShowEditAndRemove) {
  // Each e-mail and phone has a line of its own with its type in brackets, while the categories
  // share one line.
  const Outcome shown = run({"show", "--key", "1"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out,
            "Anne Ray\n"
            "  Key:          1\n"
            "  UID:          anne-1\n"
            "  E-mail:       anne@home.example (home)\n"
            "  E-mail:       anne@work.example (work)\n"
            "  Phone:        +39 333 (cell)\n"
            "  Phone:        +39 06 (work)\n"
            "  Categories:   friends, work\n"
            "  Note:         a note\n");
  // Picking by name must lead to the same contact and the same text as picking by key.
  EXPECT_EQ(run({"show", "--first", "Anne", "--last", "Ray"}).out, shown.out);
  // Only a piece of the JSON is compared: the key follows the last field, then the details begin
  // with the UID, in the order of the card.
  const Outcome json = run({"show", "--key", "1", "--format", "json"});
  EXPECT_NE(json.out.find("\"email\": \"anne@home.example\", \"key\": 1, \"details\": [{\"name\": "
                          "\"UID\", \"value\": \"anne-1\"}"),
            std::string::npos)
      << json.out;
  EXPECT_EQ(run({"show", "--key", "2"}).err, "namewell: no contact has the key 2\n");
  // --set-last gives the new name, as --last is the option that picks a contact by name. The
  // answer, like that of the removal after it, already uses the new name.
  EXPECT_EQ(run({"edit", "--key", "1", "--set-last", "Lee"}).out, "Changed Anne Lee.\n");
  EXPECT_EQ(run({"remove", "--key", "1"}).out, "Removed Anne Lee.\n");
  EXPECT_EQ(stored_contacts(book()), std::vector<Contact>{});
  // The details went with the contact, and the table stays behind empty.
  EXPECT_EQ(table_size(book(), contacts::details_table_name), 0);
}

TEST_F(WholeCards, AddNeedsANameOrWhatNamesTheCard) {
  // Without a name the e-mail stands in for it in the answer, but the record's name fields stay
  // empty, as the stored contacts below show.
  EXPECT_EQ(run({"add", "--email", "solo@x.example"}).out, "Added solo@x.example.\n");
  // With a phone present the organisation is not copied into the name; it stays a detail, and the
  // phone names the contact.
  EXPECT_EQ(run({"add", "--org", "ACME Corp", "--add-phone", "+1 555", "--type", "work"}).out,
            "Added +1 555.\n");
  // An organisation alone has neither phone nor e-mail to name the contact, so it goes into the
  // last name field, as the third stored contact shows.
  EXPECT_EQ(run({"add", "--org", "Big Co"}).out, "Added Big Co.\n");
  // The two blanks are expected: an empty first name, the separating space, then the last name.
  EXPECT_EQ(run({"add", "--last", "Lee"}).out, "Added  Lee.\n");
  // Names given but empty count as no name, and a city cannot stand in for one, so this is refused
  // and the list below holds four contacts, not five.
  const Outcome empty = run({"add", "--first", "", "--last", "", "--city", "Rome"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(stored_contacts(book()),
            (std::vector<Contact>{Contact{{"", "", "", "", "", "", "", "solo@x.example"}},
                                  Contact{{"", "", "", "", "", "", "+1 555", ""}},
                                  Contact{{"", "Big Co", "", "", "", "", "", ""}},
                                  Contact{{"", "Lee", "", "", "", "", "", ""}}}));
  // The second contact's organisation and typed phone must be in its card although the record
  // holds only the phone.
  const std::string card = unfolded(run({"show", "--key", "2", "--format", "vcard"}).out);
  EXPECT_NE(card.find("ORG:ACME Corp\nTEL;TYPE=work:+1 555\n"), std::string::npos) << card;
}

// Covers the edges of the period, the turn of the year, a date without a year and February 29 in a
// year that has none.
TEST_F(WholeCards, BirthdaysComeInDateOrderWithTheirAges) {
  write_file(home + "/in.vcf",
             "BEGIN:VCARD\nVERSION:3.0\nN:Ray;Anne;;;\nBDAY:1980-01-05\nEND:VCARD\n"
             "BEGIN:VCARD\nVERSION:4.0\nN:Li;Bo;;;\nBDAY:--0104\nANNIVERSARY:20100103\nEND:VCARD\n"
             "BEGIN:VCARD\nVERSION:3.0\nN:Leap;Lu;;;\nBDAY:2000-02-29\nEND:VCARD\n"
             "BEGIN:VCARD\nVERSION:3.0\nN:Far;Fa;;;\nBDAY:1990-03-05\nEND:VCARD\n");
  ASSERT_EQ(run({"import", home + "/in.vcf"}).status, 0);
  // The start counts as the first day, so three days are January 3, 4 and 5. The number is the
  // difference in years: 2027 - 2010 = 17 and 2027 - 1980 = 47. A birthday without a year leaves
  // that column empty but keeps its tab.
  const Outcome soon = run({"birthdays", "--from", "2027-01-03", "--days", "3"});
  EXPECT_EQ(soon.status, 0);
  EXPECT_EQ(soon.out,
            "2027-01-03\tBo Li\tanniversary\t17\n"
            "2027-01-04\tBo Li\tbirthday\t\n"
            "2027-01-05\tAnne Ray\tbirthday\t47\n");
  // 2027 has no February 29, so that birthday falls on March 1, the tenth and last day counted
  // from February 20, with 2027 - 2000 = 27. March 5 lies outside.
  EXPECT_EQ(run({"birthdays", "--from", "2027-02-20", "--days", "10"}).out,
            "2027-03-01\tLu Leap\tbirthday\t27\n");
  // Seven days from December 30 end on January 5. The dates belong to the next year, so the ages
  // count from 2028: 18 and 48.
  EXPECT_EQ(run({"birthdays", "--from", "2027-12-30", "--days", "7"}).out,
            "2028-01-03\tBo Li\tanniversary\t18\n"
            "2028-01-04\tBo Li\tbirthday\t\n"
            "2028-01-05\tAnne Ray\tbirthday\t48\n");
  // February 30 has the right form but is no date, and is refused like other wrong usage with
  // status 2.
  EXPECT_EQ(run({"birthdays", "--from", "2027-02-30"}).status, 2);
}

TEST_F(DetailCommands, SearchAndQueryReachEveryDetail) {
  // A second contact that most searches must not find, so that a search matching everything would
  // fail.
  ASSERT_EQ(run({"add", "--first", "Bo", "--last", "Li", "--email", "bo@x.example"}).status, 0);
  ASSERT_EQ(run({"edit", "--key", "1", "--org", "Zeta Labs", "--nickname", "Nan", "--title",
                 "Desk 4B-12, east"})
                .status,
            0);
  // A word's digits and signs are looked for as stored, its letters lowered; a comma, which the
  // stored lines escape, as the value reads.
  const std::pair<const char*, const char*> searches[] = {
      {"zeta", "Anne"},        {"nan ray", "Anne"},  {"note", "Anne"},       {"anne@work", "Anne"},
      {"3906", "Anne"},        {"friends", "Anne"},  {"bo@x", "Bo"},         {"labs bo", ""},
      {"+39 06 anne", "Anne"}, {"4b-12", "Anne"},    {"DESK 4B-12", "Anne"}, {"4c-12", ""},
      {"4b-12,", "Anne"},      {"12, east", "Anne"},
  };
  for (const auto& [text, first] : searches) {
    SCOPED_TRACE(text);
    const Outcome found = run({"search", text});
    // The first line is the report, so the names start after the first line end.
    const std::string names = found.out.substr(found.out.find('\n') + 1);
    // The first column ends at the first tab. When nobody is found there is no tab, so the whole
    // rest is compared and must be empty.
    EXPECT_EQ(names.substr(0, names.find('\t')), first);
    // Finding nothing gives status 1, which keeps it apart from the 2 of wrong usage.
    EXPECT_EQ(found.status, std::string(first).empty() ? 1 : 0);
  }
  // One line for each e-mail and not for each contact: address, name and type, separated by tabs.
  const Outcome query = run({"query", "ray"});
  EXPECT_EQ(query.out,
            "Found 1 contact matching \"ray\".\n"
            "anne@home.example\tAnne Ray\thome\n"
            "anne@work.example\tAnne Ray\twork\n");
  // An e-mail without a type still ends in a tab, so each line has three columns.
  EXPECT_EQ(run({"query", "bo"}).out, "Found 1 contact matching \"bo\".\nbo@x.example\tBo Li\t\n");
}

// list's TSV and JSON, and export's JSON, read back into a new book give the same contacts under
// the same keys, escapes undone and details kept; the key column is no left-out value.
TEST_F(WholeCards, ListingsReadBackExactly) {
  // Chosen for the characters that the formats must escape: backslash, tab, LF, CR and a control
  // character, with letters outside ASCII beside them and empty fields in both contacts.
  const std::vector<Contact> contacts = {
      Contact{{"Back\\slash", "Tab\there", "line\nbreak", "cr\rhere", "esc\x1b", "Müller", "",
               "a@x.org"}},
      Contact{{"Zoë", "", "", "", "", "", "+1 555", ""}},
  };
  for (const Contact& contact : contacts) {
    std::vector<std::string> words = {"add"};
    // options[i] is joined with fields[i], so this list must keep the order of the record's
    // fields. The "=" keeps option and value in one word, even when the value is empty.
    static const char* const options[] = {"--first=", "--last=", "--street=", "--city=",
                                          "--state=", "--zip=",  "--phone=",  "--email="};
    for (size_t i = 0; i < contacts::field_count; ++i)
      words.push_back(options[i] + contact.fields[i]);
    ASSERT_EQ(run(words).status, 0);
  }
  // Removed and added again below, the first contact gets a new key. The book then holds the keys
  // 2 and 3, which an import that simply numbers from 1 would not reproduce.
  ASSERT_EQ(run({"remove", "--first", "Back\\slash", "--last", "Tab\there"}).status, 0);
  ASSERT_EQ(
      run(std::vector<std::string>{"add", "--first=Back\\slash", "--last=Tab\there",
                                   "--street=line\nbreak", "--city=cr\rhere", "--state=esc\x1b",
                                   "--zip=Müller", "--email=a@x.org", "--note", "kept; all"})
          .status,
      0);
  // The order is reversed because the contact added again now comes last.
  const std::vector<Contact> expected = {contacts[1], contacts[0]};
  ASSERT_EQ(stored_contacts(book()), expected);
  const std::pair<std::vector<std::string>, const char*> listings[] = {
      {{"list", "--format", "tsv"}, "book.tsv"},
      {{"list", "--format", "json"}, "book.json"},
      {{"export", "--format", "json"}, "export.json"},
  };
  for (const auto& [words, file] : listings) {
    SCOPED_TRACE(file);
    const Outcome listed = run(words);
    ASSERT_EQ(listed.status, 0) << listed.err;
    write_file(home + "/" + file, listed.out);
    const std::string again = home + "/again.edb";
    // Each listing is read into a new book; with the one before still there its contacts would be
    // skipped as already present.
    std::filesystem::remove(again);
    const Outcome imported = run({"-f", again, "import", home + "/" + file});
    EXPECT_EQ(imported.err, "Imported 2 contacts, skipped 0 already present, left out 0 values.\n");
    EXPECT_EQ(stored_contacts(again), expected);
    // The two listings carry the key column, so the keys are checked and listing the new book must
    // give the same bytes again. The export is checked for its note instead.
    if (words.front() == "list") {
      EXPECT_TRUE(has_key(again, 2));
      EXPECT_TRUE(has_key(again, 3));
      EXPECT_EQ(run({"-f", again, "list", "--format", words[2]}).out, listed.out);
    } else {
      EXPECT_NE(run({"-f", again, "show", "--first", "Back\\slash", "--last", "Tab\there"})
                    .out.find("Note:         kept; all"),
                std::string::npos);
    }
  }
  write_file(home + "/bad.json", "[\n{\"first_name\": \"A\"},\n{\"first_name\": 3}\n]\n");
  EXPECT_EQ(run({"import", home + "/bad.json"}).err,
            "namewell: " + home + "/bad.json:3: a field that is no string; nothing was imported\n");
}

TEST_F(WholeCards, CsvInALegacyEncodingIsWrittenInIt) {
  // Three kinds of character: ü is in both encodings, the euro sign only in cp1252, and the two
  // characters of the city in neither.
  ASSERT_EQ(run({"add", "--first", "Jürgen", "--last", "Müller €", "--city", "東京"}).status, 0);
  // The euro sign becomes the byte 80. What the encoding lacks becomes one "?" for each character,
  // not for each byte of its UTF-8 form, so the city gives exactly two.
  EXPECT_EQ(run({"export", "--format", "csv", "--encoding", "cp1252"}).out,
            "first_name,last_name,street,city,state,zip_code,phone,email\r\n"
            "J\xFCrgen,M\xFCller \x80,,??,,,,\r\n");
  // 61 is the length of the header line, 59 characters and CR LF, which the check above has
  // already compared. In latin1 the euro sign becomes "?" too.
  EXPECT_EQ(run({"export", "--format", "csv", "--encoding", "latin1"}).out.substr(61),
            "J\xFCrgen,M\xFCller ?,,??,,,,\r\n");
  // Without --encoding the text comes out as UTF-8 with nothing replaced.
  EXPECT_NE(run({"export", "--format", "csv"}).out.find("Jürgen,Müller €"), std::string::npos);
}

// A Google and an Outlook export come in whole: several e-mails and phones with their types,
// addresses, organisation, birthday, notes and labels, and the report leaves nothing out that
// has a place.
TEST_F(WholeCards, MailClientCsvComesInWhole) {
  // Each pair is a file and the card it must give. In the first, the group "* myContacts" is
  // dropped and Friends kept, and the star before Home turns into the type pref. In the second,
  // 4/12/1980 is read as month, day, year and becomes 1980-04-12, and "Friends;VIP" becomes two
  // categories. The mobile phone comes first there although its column is second. In both, Mobile
  // becomes the type cell.
  const std::pair<const char*, const char*> files[] = {
      {"Name,Given Name,Family Name,Nickname,Birthday,Notes,Group Membership,E-mail 1 - Type,"
       "E-mail 1 - Value,E-mail 2 - Type,E-mail 2 - Value,Phone 1 - Type,Phone 1 - Value,"
       "Phone 2 - Type,Phone 2 - Value,Address 1 - Type,Address 1 - Street,Address 1 - City,"
       "Address 1 - Country,Organization 1 - Name,Organization 1 - Title,Website 1 - Value\n"
       "Anne Ray,Anne,Ray,Annie,1980-04-12,a note,* myContacts ::: Friends,* Home,a@home.x,Work,"
       "a@work.x,Mobile,+39 333,Work,+39 06,Home,1 Main St,Rome,Italy,ACME,Boss,https://a.x\n",
       "N:Ray;Anne;;;\nFN:Anne Ray\nNICKNAME:Annie\nBDAY:1980-04-12\nNOTE:a note\n"
       "CATEGORIES:Friends\nEMAIL;TYPE=home,pref:a@home.x\nEMAIL;TYPE=work:a@work.x\n"
       "TEL;TYPE=cell:+39 333\nTEL;TYPE=work:+39 06\nADR;TYPE=home:;;1 Main St;Rome;;;Italy\n"
       "ORG:ACME\nTITLE:Boss\nURL:https://a.x\nEND:VCARD\n"},
      {"First Name,Last Name,Company,Job Title,Business Phone,Mobile Phone,E-mail Address,"
       "E-mail Type,E-mail 2 Address,Birthday,Categories,Notes,Priority\n"
       "Anne,Ray,ACME,Boss,+39 06,+39 333,a@home.x,SMTP,a@work.x,4/12/1980,Friends;VIP,"
       "a note,Normal\n",
       "N:Ray;Anne;;;\nFN:Anne Ray\nORG:ACME\nTITLE:Boss\nTEL;TYPE=cell:+39 333\n"
       "TEL;TYPE=work:+39 06\nEMAIL:a@home.x\nEMAIL:a@work.x\nBDAY:1980-04-12\n"
       "CATEGORIES:Friends,VIP\nNOTE:a note\nEND:VCARD\n"},
  };
  for (const auto& [csv, card] : files) {
    SCOPED_TRACE(card);
    std::filesystem::remove(book());
    write_file(home + "/in.csv", csv);
    const Outcome imported = run({"import", home + "/in.csv"});
    // The second file's Priority and E-mail Type do not appear in the card, yet they are not
    // counted as values left out.
    EXPECT_EQ(imported.err, "Imported 1 contact, skipped 0 already present, left out 0 values.\n");
    const std::string exported = unfolded(run({"export"}).out);
    // Compared from N to the end, so the UID in front, which the files do not give, does not
    // matter.
    EXPECT_EQ(exported.substr(exported.find("\nN:") + 1), card);
  }
}

TEST_F(DetailCommands, ListFieldsChoosesTheColumnsDetailsAmongThem) {
  ASSERT_EQ(run({"add", "--first", "Bo", "--last", "Li", "--email", "bo@x.example"}).status, 0);
  ASSERT_EQ(run({"edit", "--key", "1", "--org", "ACME; Sales", "--birthday", "1980-04-12"}).status,
            0);
  // Several e-mails are joined by a comma and a blank, categories by a comma alone. The
  // organisation reads as its value, "ACME; Sales", without the backslash the card has. A contact
  // without a detail keeps the empty columns.
  EXPECT_EQ(run({"list", "--fields", "key,last_name,emails,org,birthday,categories"}).out,
            "key\tlast_name\temails\torg\tbirthday\tcategories\n"
            "1\tRay\tanne@home.example, anne@work.example\tACME; Sales\t1980-04-12\tfriends,work\n"
            "2\tLi\tbo@x.example\t\t\t\n");
  // The chosen columns hold for search and JSON as well, and what was not asked for, the key
  // included, is left out.
  EXPECT_EQ(run({"search", "acme", "--fields", "first_name,phones", "--format", "json"}).out,
            "[\n{\"first_name\": \"Anne\", \"phones\": \"+39 333, +39 06\"}\n]\n");
  // A column name that is not known is refused, not shown as an empty column.
  const Outcome unknown = run({"list", "--fields", "first_name,shoe_size"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("--fields knows no column \"shoe_size\""), std::string::npos);
}

// Sync carries whole cards both ways: a NOTE or a third e-mail changed in the card reaches the
// book, a detail changed in the book reaches the card, an emptied one leaves no property, and a
// sync after them has nothing to do.
TEST_F(WholeCards, SyncCarriesDetailsBothWays) {
  const std::string vdir = home + "/vdir";
  std::filesystem::create_directory(vdir);
  const std::string card_path = vdir + "/anne-1.vcf";
  write_file(card_path, anne_card);
  // Each call is a complete run of the program, so what one sync knows of the one before has to
  // come from the book and the vdir.
  const auto sync = [&] { return run({"sync", "--vdir", vdir}); };
  const std::string nothing = "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n";
  EXPECT_EQ(sync().out, "Synced: 0 to the vdir, 1 from the vdir, 0 deleted, 0 conflicts.\n");
  EXPECT_NE(run({"show", "--key", "1"}).out.find("Note:         a note"), std::string::npos);
  // Run again after every change: a sync that recorded its result wrongly would find something to
  // do here.
  EXPECT_EQ(sync().out, nothing);

  std::string card = read_file(card_path);
  // 11 is the length of "NOTE:a note". The e-mail is put in as an additional line, so one
  // replacement makes both a changed and a new property.
  card.replace(card.find("NOTE:a note"), 11, "NOTE:a new note\nEMAIL:third@x.example");
  write_file(card_path, card);
  // Counted by contact, not by property: two changes in one card are one from the vdir.
  EXPECT_EQ(sync().out, "Synced: 0 to the vdir, 1 from the vdir, 0 deleted, 0 conflicts.\n");
  const std::string shown = run({"show", "--key", "1"}).out;
  EXPECT_NE(shown.find("Note:         a new note"), std::string::npos) << shown;
  EXPECT_NE(shown.find("E-mail:       third@x.example"), std::string::npos) << shown;
  EXPECT_EQ(sync().out, nothing);

  // The other direction, with one detail taken away and one added in the same edit.
  ASSERT_EQ(run({"edit", "--key", "1", "--note", "", "--org", "ACME"}).status, 0);
  EXPECT_EQ(sync().out, "Synced: 1 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n");
  // The card was rewritten by the program, so its lines may be folded and end in CR LF; unfolded
  // first, they can be searched as plain text.
  card = unfolded(read_file(card_path));
  EXPECT_EQ(card.find("NOTE"), std::string::npos) << card;
  EXPECT_NE(card.find("\nORG:ACME\n"), std::string::npos) << card;
  EXPECT_NE(card.find("\nUID:anne-1\n"), std::string::npos) << card;
  // The e-mail that came from the card must survive the card being rewritten from the book.
  EXPECT_NE(card.find("\nEMAIL:third@x.example\n"), std::string::npos) << card;
  EXPECT_EQ(sync().out, nothing);
  // The card is rewritten under its own file name, with no second file beside it.
  EXPECT_EQ(folder_entries(vdir), std::vector<std::string>{"anne-1.vcf"});
}

// A contact with details goes to an empty vdir as one card, counted once, with its whole card.
TEST_F(DetailCommands, AFirstSyncCountsEachNewCardOnce) {
  const std::string vdir = home + "/vdir";
  std::filesystem::create_directory(vdir);
  // One contact with details and one with fields only, so that both kinds are counted in the same
  // sync.
  ASSERT_EQ(run({"add", "--first", "Bo", "--last", "Li", "--email", "bo@x.example"}).status, 0);
  EXPECT_EQ(run({"sync", "--vdir", vdir}).out,
            "Synced: 2 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n");
  // The cards are read together, since the test does not fix which file holds which contact.
  std::string cards;
  for (const std::string& name : folder_entries(vdir)) cards += read_file(vdir + "/" + name);
  EXPECT_NE(unfolded(cards).find("\nNOTE:a note\n"), std::string::npos) << cards;
  EXPECT_EQ(folder_entries(vdir).size(), 2u);
}

// A card of the fields alone (written before its details were kept, or by a program that keeps
// none) loses nothing of the contact it pairs with: the contact's details go to the card.
TEST_F(WholeCards, ACardOfTheFieldsAloneTakesTheBooksDetails) {
  const std::string vdir = home + "/vdir";
  std::filesystem::create_directory(vdir);
  const std::string card_path = vdir + "/grace-1.vcf";
  // The card has a UID that the contact in the book does not know, so the two can only be paired
  // by what their fields say.
  write_file(card_path,
             "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:grace-1\r\nFN:Grace Hopper\r\n"
             "N:Hopper;Grace;;;\r\nEND:VCARD\r\n");
  ASSERT_EQ(run({"add", "--first", "Grace", "--last", "Hopper"}).status, 0);
  ASSERT_EQ(run({"edit", "--key", "1", "--note", "COBOL"}).status, 0);
  // "0 from the vdir" matters here: taking the bare card as the newer version would wipe out the
  // note.
  EXPECT_EQ(run({"sync", "--vdir", vdir}).out,
            "Synced: 1 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n");
  EXPECT_NE(run({"show", "--key", "1"}).out.find("Note:         COBOL"), std::string::npos);
  EXPECT_NE(unfolded(read_file(card_path)).find("\nNOTE:COBOL\n"), std::string::npos);
  EXPECT_EQ(run({"sync", "--vdir", vdir}).out,
            "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n");
}

// A contact whose details hold a UID of their own goes to the vdir under that UID when no other
// card holds it, else under a fresh one that its details then take too: either way the card's
// UID is the one the state records and the book's, so the next sync pairs the card by it, has
// nothing to do, and no two files of the vdir hold one UID.
TEST_F(WholeCards, ANewCardCarriesTheUidItsStateRecords) {
  // The contact is recognised later by "FN:Bench Zero", since its UID is what may change.
  const char* const bench_card =
      "BEGIN:VCARD\nVERSION:3.0\nUID:bench-0\nN:Zero;Bench;;;\nFN:Bench Zero\n"
      "NOTE:measured\nEND:VCARD\n";
  // The same UID for another person: the clash that the second case puts into the vdir.
  const char* const other_card =
      "BEGIN:VCARD\nVERSION:3.0\nUID:bench-0\nN:Other;Olga;;;\nFN:Olga Other\nEND:VCARD\n";
  const struct {
    const char* what;
    const char* own_uid;  // the imported card's UID
    bool taken;           // another card of the vdir holds it already
  } cases[] = {
      {"a plain UID no card holds", "bench-0", false},
      {"a UID another card holds", "bench-0", true},
      {"a UID no file is named as", "urn:uuid:bench/0", false},
  };
  const std::string vdir = home + "/vdir";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(book());
    std::filesystem::remove_all(vdir);
    std::filesystem::create_directory(vdir);
    std::string card = bench_card;
    // The first "bench-0" is the one in the UID line, 7 characters long; the name is spelled with
    // a capital and does not match.
    card.replace(card.find("bench-0"), 7, c.own_uid);
    write_file(home + "/in.vcf", card);
    ASSERT_EQ(run({"import", home + "/in.vcf"}).status, 0);
    // The file is named other.vcf, so the clash can only be noticed by reading the UID in the
    // card, not from the file's name.
    if (c.taken) write_file(vdir + "/other.vcf", other_card);

    const Outcome first = run({"sync", "--vdir", vdir});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    // When the UID is taken, the other card is itself new to the book, hence one contact in each
    // direction in the same sync.
    EXPECT_EQ(first.out, std::string("Synced: 1 to the vdir, ") + (c.taken ? "1" : "0") +
                             " from the vdir, 0 deleted, 0 conflicts.\n");
    const std::vector<contacts::SyncEntry> state = stored_sync_entries(book());
    ASSERT_EQ(state.size(), c.taken ? 2u : 1u);
    std::vector<std::string> uids;
    std::string bench_uid;
    for (const contacts::SyncEntry& entry : state) {
      const std::string bytes = unfolded(read_file(vdir + "/" + entry.file));
      EXPECT_NE(bytes.find("\nUID:" + entry.uid + "\n"), std::string::npos) << bytes;
      // The second search starts one character after the first find, so it reports a second UID: a
      // fresh UID must replace the old one, not stand beside it.
      EXPECT_EQ(bytes.find("UID:", bytes.find("UID:") + 1), std::string::npos) << bytes;
      uids.push_back(entry.uid);
      if (bytes.find("FN:Bench Zero") != std::string::npos) bench_uid = entry.uid;
    }
    // As many entries as files, and the next check wants them different, so together with the
    // reads above each card is matched by one entry and no UID is used twice.
    EXPECT_EQ(uids.size(), folder_entries(vdir).size());
    EXPECT_TRUE(uids.size() < 2 || uids[0] != uids[1]);
    // Only the first case keeps its UID and gets bench-0.vcf. In the second the UID belongs to the
    // other card; in the third it was a different one from the start, so neither check may find
    // "bench-0".
    const bool own_kept = !c.taken && std::string(c.own_uid) == "bench-0";
    EXPECT_EQ(bench_uid == "bench-0", own_kept) << bench_uid;
    EXPECT_EQ(file_exists(vdir + "/bench-0.vcf"), own_kept);
    // The book names the contact as its card does.
    const std::string exported = unfolded(run({"export"}).out);
    const size_t fn = exported.find("FN:Bench Zero");
    ASSERT_NE(fn, std::string::npos) << exported;
    // Searching back from FN finds the start of this contact's card, and the next END:VCARD its
    // end, so the UID of another card in the export cannot satisfy the check.
    const size_t begin = exported.rfind("BEGIN:VCARD", fn);
    const std::string exported_bench =
        exported.substr(begin, exported.find("END:VCARD", fn) - begin);
    EXPECT_NE(exported_bench.find("\nUID:" + bench_uid + "\n"), std::string::npos) << exported;

    const Outcome second = run({"sync", "--vdir", vdir});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.out, "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n");
    // Not only the counts but the recorded entries themselves must be the same after a sync with
    // nothing to do.
    EXPECT_EQ(stored_sync_entries(book()), state);
    EXPECT_EQ(stored_contacts(book()).size(), c.taken ? 2u : 1u);
  }
}

// Details changed on both sides between two syncs merge property by property: an e-mail added
// in the book and a phone added in the card both reach both sides, a category removed in the
// card goes from both; a NOTE changed differently on the two sides is a conflict kept as a
// field's is (the card's version kept by default, the book's whole beside the vdir, a line
// saying where), and the sync after it has nothing to do.
TEST_F(WholeCards, DetailsChangedOnBothSidesMergePerProperty) {
  const std::string vdir = home + "/vdir";
  std::filesystem::create_directory(vdir);
  const std::string card_path = vdir + "/anne-1.vcf";
  write_file(card_path, anne_card);
  const auto sync = [&] { return run({"sync", "--vdir", vdir}); };
  const std::string nothing = "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n";
  ASSERT_EQ(sync().status, 0);
  ASSERT_EQ(sync().out, nothing);
  // A state an earlier version wrote keeps the hash of the details alone: the sync with nothing
  // changed finds nothing to do and gives the entry the base a later merge takes.
  std::vector<contacts::SyncEntry> entries = stored_sync_entries(book());
  ASSERT_EQ(entries.size(), 1u);
  // Kept to compare with later. The check for more than 16 characters makes sure that cutting it
  // to 16 really takes something away.
  const std::string full = entries[0].details_hash;
  ASSERT_GT(full.size(), 16u);
  ASSERT_TRUE(with_book(book(), [&] {
    contacts::SyncState state = contacts::read_sync_state();
    // Cuts the entry to the short form, directly in the stored state, as no command writes it that
    // way.
    state.entries[0].details_hash.resize(16);
    return contacts::write_sync_state(state);
  }));
  EXPECT_EQ(sync().out, nothing);
  // The sync reports nothing to do and still writes the longer form back; without it a later merge
  // would have no common base to compare the two sides with.
  EXPECT_EQ(stored_sync_entries(book())[0].details_hash, full);

  ASSERT_EQ(run({"edit", "--key", "1", "--add-email", "anne@book.example"}).status, 0);
  std::string card = read_file(card_path);
  // 23 is the length of "CATEGORIES:friends,work". The card loses a category and gains a phone,
  // while the book has gained an e-mail: changes that do not touch each other.
  card.replace(card.find("CATEGORIES:friends,work"), 23, "CATEGORIES:friends\nTEL:+39 555");
  write_file(card_path, card);
  // One contact is counted in both directions, because each side takes something from the other.
  EXPECT_EQ(sync().out, "Synced: 1 to the vdir, 1 from the vdir, 0 deleted, 0 conflicts.\n");
  // The same checks run on the card and on the book, so a merge that reached only one of them
  // fails.
  for (const std::string& side : {unfolded(read_file(card_path)),
                                  unfolded(run({"show", "--key", "1", "--format", "vcard"}).out)}) {
    EXPECT_NE(side.find("\nEMAIL:anne@book.example\n"), std::string::npos) << side;
    EXPECT_NE(side.find("\nTEL:+39 555\n"), std::string::npos) << side;
    EXPECT_NE(side.find("\nCATEGORIES:friends\n"), std::string::npos) << side;
    EXPECT_NE(side.find("\nEMAIL;TYPE=work:anne@work.example\n"), std::string::npos) << side;
    EXPECT_NE(side.find("\nNOTE:a note\n"), std::string::npos) << side;
  }
  EXPECT_EQ(sync().out, nothing);

  // Only the note is changed on both sides. The title is changed in the book alone and the URL in
  // the card alone, so those two must merge in spite of the conflict.
  ASSERT_EQ(run({"edit", "--key", "1", "--note", "from the book", "--title", "Dr"}).status, 0);
  card = read_file(card_path);
  card.replace(card.find("NOTE:a note"), 11, "NOTE:from the card\nURL:https://anne.example");
  write_file(card_path, card);
  const Outcome conflicted = sync();
  EXPECT_EQ(conflicted.status, 0) << conflicted.err;
  // A contact in conflict is counted there only, not also as sent or received, although its merged
  // version was written to both sides.
  EXPECT_EQ(conflicted.out,
            "Conflict: Anne Ray: the vdir's version kept, the book's is in " + vdir +
                ".conflicts/CONFLICT-anne-1.vcf\n"
                "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 1 conflicts.\n");
  for (const std::string& side : {unfolded(read_file(card_path)),
                                  unfolded(run({"show", "--key", "1", "--format", "vcard"}).out)}) {
    EXPECT_NE(side.find("\nNOTE:from the card\n"), std::string::npos) << side;
    EXPECT_NE(side.find("\nTITLE:Dr\n"), std::string::npos) << side;
    EXPECT_NE(side.find("\nURL:https://anne.example\n"), std::string::npos) << side;
  }
  // The copy holds the book's complete version, so the title is in it as well as the note that
  // lost.
  const std::string copy = unfolded(read_file(vdir + ".conflicts/CONFLICT-anne-1.vcf"));
  EXPECT_NE(copy.find("\nNOTE:from the book\n"), std::string::npos) << copy;
  EXPECT_NE(copy.find("\nTITLE:Dr\n"), std::string::npos) << copy;
  EXPECT_EQ(sync().out, nothing);

  // A field and a detail changed differently on both sides: one conflict, whose copy is the
  // book's whole version, its phone and its note.
  ASSERT_EQ(run({"edit", "--key", "1", "--phone", "+39 111", "--note", "book again"}).status, 0);
  card = read_file(card_path);
  // Replaces the number alone and leaves the type in front of it, so that this is a change of the
  // same phone and not a new one.
  card.replace(card.find("+39 333"), 7, "+39 999");
  card.replace(card.find("NOTE:from the card"), 18, "NOTE:card again");
  write_file(card_path, card);
  const Outcome both = sync();
  EXPECT_EQ(both.status, 0) << both.err;
  const std::string line = "Conflict: Anne Ray: the vdir's version kept, the book's is in ";
  // The line must be the first of the output; the file it names is read from the rest of it, since
  // a copy from the earlier conflict may already hold the usual name.
  ASSERT_EQ(both.out.find(line), 0u) << both.out;
  const size_t end = both.out.find('\n');
  EXPECT_EQ(both.out.substr(end + 1),
            "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 1 conflicts.\n");
  // The path lies between the end of the fixed words and the line end.
  const std::string second = unfolded(read_file(both.out.substr(line.size(), end - line.size())));
  // The number is searched with the colon before it, so it must be the whole value while its
  // parameters may be what they are.
  EXPECT_NE(second.find(":+39 111\n"), std::string::npos) << second;
  EXPECT_NE(second.find("\nNOTE:book again\n"), std::string::npos) << second;
  const std::string shown = unfolded(run({"show", "--key", "1", "--format", "vcard"}).out);
  EXPECT_NE(shown.find(":+39 999\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nNOTE:card again\n"), std::string::npos) << shown;
  EXPECT_EQ(sync().out, nothing);
  // The conflict copies lie in a folder beside the vdir. Inside it they would be read as cards by
  // the next sync.
  EXPECT_EQ(folder_entries(vdir), std::vector<std::string>{"anne-1.vcf"});
}

// With --prefer book a detail changed differently on both sides keeps the book's version, the
// card's is the conflict copy, and what only one side changed still reaches both.
TEST_F(WholeCards, PreferBookKeepsTheBooksDetailAndTheCardsBeside) {
  const std::string vdir = home + "/vdir";
  std::filesystem::create_directory(vdir);
  const std::string card_path = vdir + "/anne-1.vcf";
  write_file(card_path, anne_card);
  // The preference is given on every run, the last one included, which must find nothing left to
  // settle.
  const auto sync = [&] { return run({"sync", "--vdir", vdir, "--prefer", "book"}); };
  ASSERT_EQ(sync().status, 0);
  ASSERT_EQ(run({"edit", "--key", "1", "--note", "the book's"}).status, 0);
  std::string card = read_file(card_path);
  // The card changes the note, which the book changed as well, and adds a title, which the book
  // did not touch.
  card.replace(card.find("NOTE:a note"), 11, "NOTE:the card's\nTITLE:Dr");
  write_file(card_path, card);
  EXPECT_EQ(sync().out, "Conflict: Anne Ray: the book's version kept, the vdir's is in " + vdir +
                            ".conflicts/CONFLICT-anne-1.vcf\n"
                            "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 1 conflicts.\n");
  // Preferring the book decides the note only; the title from the card must still be on both
  // sides.
  for (const std::string& side : {unfolded(read_file(card_path)),
                                  unfolded(run({"show", "--key", "1", "--format", "vcard"}).out)}) {
    EXPECT_NE(side.find("\nNOTE:the book's\n"), std::string::npos) << side;
    EXPECT_NE(side.find("\nTITLE:Dr\n"), std::string::npos) << side;
  }
  EXPECT_NE(
      unfolded(read_file(vdir + ".conflicts/CONFLICT-anne-1.vcf")).find("\nNOTE:the card's\n"),
      std::string::npos);
  // The card's note that lost is in the copy alone, so it may not come back as a new change.
  EXPECT_EQ(sync().out, "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n");
}

}  // namespace
}  // namespace nw::cli_test
