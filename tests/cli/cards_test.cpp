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
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == ' ') {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

struct CardCase {
  const char* what;
  const char* card;      // as the other program wrote it
  const char* exported;  // namewell's vCard 3.0 of it, unfolded
  Contact fields;        // the contact's eight fields
};

class WholeCards : public CommandLineTest {};

TEST_F(WholeCards, RealCardsComeBackWhole) {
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
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;;\r\n"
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
    std::filesystem::remove(book());
    write_file(home + "/in.vcf", c.card);
    const Outcome imported = run({"import", home + "/in.vcf"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "Imported 1 contact, skipped 0 already present, left out 0 values.\n");
    ASSERT_EQ(stored_contacts(book()), std::vector<Contact>{c.fields});
    const Outcome exported = run({"export"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    std::string expected = c.exported;
    // A card without a UID gets the one its names give, as every export gives it.
    if (const size_t at = expected.find("UID:@\n"); at != std::string::npos) {
      const size_t start = exported.out.find("UID:");
      ASSERT_NE(start, std::string::npos);
      expected.replace(at + 4, 1, exported.out.substr(start + 4, 36));
    }
    EXPECT_EQ(unfolded(exported.out), expected);
    // Exported into the folder it came from, the card keeps its file and its identity.
    const std::string vdir = home + "/vdir";
    std::filesystem::remove_all(vdir);
    ASSERT_EQ(run({"export", "--vdir", vdir}).status, 0);
    ASSERT_EQ(run({"import", vdir}).err,
              "Imported 0 contacts, skipped 1 already present, left out 0 values.\n");
    EXPECT_EQ(folder_entries(vdir).size(), 1u);
  }
}

TEST_F(WholeCards, DetailsFollowTheRecordAndGoWithIt) {
  write_file(home + "/in.vcf",
             "BEGIN:VCARD\nVERSION:3.0\nN:Ray;Anne;;;\nFN:Anne Ray\nEMAIL;TYPE=home:a@home.x\n"
             "EMAIL;TYPE=work:a@work.x\nTEL:111\nNOTE:kept\nEND:VCARD\n");
  ASSERT_EQ(run({"add", "--first", "Bo", "--last", "Li"}).status, 0);
  ASSERT_EQ(run({"import", home + "/in.vcf"}).status, 0);
  EXPECT_EQ(table_size(book(), contacts::details_table_name), 1);

  // Changed as the dialogue changes it, through the record alone: renamed, its e-mail and phone
  // changed and emptied. The details say what the record says, and keep the rest.
  ASSERT_TRUE(edit_stored_contact(book(), "Anne", "Ray",
                                  Contact{{"Ann", "Ray-Lee", "", "Oslo", "", "", "", "a@new.x"}}));
  const Outcome exported = run({"export"});
  const std::string card = unfolded(exported.out.substr(exported.out.rfind("BEGIN:VCARD")));
  EXPECT_EQ(card.substr(card.find("\nN:") + 1),
            "N:Ray-Lee;Ann;;;\nFN:Ann Ray-Lee\nEMAIL;TYPE=home:a@new.x\nEMAIL;TYPE=work:a@work.x\n"
            "NOTE:kept\nADR:;;;Oslo;;;\nEND:VCARD\n");

  ASSERT_EQ(run({"remove", "--first", "Ann", "--last", "Ray-Lee"}).status, 0);
  EXPECT_EQ(table_size(book(), contacts::details_table_name), 0);
  EXPECT_EQ(stored_contacts(book()).size(), 1u);
}

TEST_F(WholeCards, ABookWithoutDetailsHasNoDetailsTable) {
  write_file(home + "/in.csv", "first_name,last_name,email\nAnn,Lee,a@x.org\n");
  ASSERT_EQ(run({"add", "--first", "Bo", "--last", "Li", "--email", "b@x.org"}).status, 0);
  ASSERT_EQ(run({"import", home + "/in.csv"}).status, 0);
  ASSERT_EQ(run({"remove", "--first", "Bo", "--last", "Li"}).status, 0);
  EXPECT_EQ(table_size(book(), contacts::details_table_name), -1);
  EXPECT_EQ(table_size(book(), "Sync State"), -1);
}

}  // namespace
}  // namespace nw::cli_test
