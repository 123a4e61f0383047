// abook's file, mutt's aliases and LDIF, read from files written by hand as those programs
// write them (each with the contact it must give and what it leaves out), and written so that
// the special characters of each format stay data.
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "interchange/abook.h"
#include "interchange/ldif.h"
#include "interchange/mutt_alias.h"

namespace nw::interchange {
namespace {

using contacts::Contact;

// A contact read and the kinds (with lines) of what it left out: "3 nick".
struct Expected {
  // The fields stand in the fixed order first name, last name, street, city, state, zip, phone,
  // e-mail, all of them strings, so two swapped values still compile.
  Contact contact;
  std::vector<std::string> left_out;
};

// Flattens each left-out value to "line reason", so that one vector comparison checks line, kind
// and order together and a mismatch prints readably.
std::vector<std::string> kinds(const ReadContact& read) {
  std::vector<std::string> out;
  for (const InputError& value : read.left_out) {
    out.push_back(std::to_string(value.line) + " " + value.reason);
  }
  return out;
}

// The failed ASSERTs return from this helper only, not from the test that called it. The size
// check must come before the loop, which indexes both lists by the same k. The message after `<<`
// is evaluated only when an assertion fails, so an empty error is not dereferenced.
void expect_read(const ReadContacts& read, const std::vector<Expected>& expected) {
  ASSERT_FALSE(read.error) << read.error->reason;
  ASSERT_EQ(read.contacts.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(read.contacts[k].contact, expected[k].contact);
    EXPECT_EQ(kinds(read.contacts[k]), expected[k].left_out);
  }
}

TEST(MigrationFormats, AbookFileGivesEveryContactAndNamesWhatHasNoField) {
  const std::string file =
      "# abook addressbook file\n"
      "\n"
      "[format]\n"
      "program=abook\n"
      "version=0.6.1\n"
      "\n"
      "\n"
      "[0]\n"
      "name=Mary Ann Ray\n"
      "email=mary@example.org,mary@work.org, m@x.org\n"
      "address=12 Elm St\n"
      "address2=Flat 2\n"
      "city=Springfield\n"
      "state=IL\n"
      "zip=62701\n"
      "country=USA\n"
      "workphone=555-0101\n"
      "mobile=555-0199\n"
      "nick=mar\n"
      "notes=met in Rome\n"
      "anniversary=2001-05-06\n"
      "groups=friends,work\n"
      "custom1=blue\n"
      "pager=123\n"
      "\n"
      "[1]\n"
      "name=Zo\xC3\xAB\n"
      "phone=+46 40 12\n"
      "workphone=+46 40 99\n"
      "\n"
      "[2]\n"
      "name=Fran\xE7ois Lef\xE8vre\n";
  expect_read(
      read_abook(file),
      {{Contact{{"Mary Ann", "Ray", "12 Elm St", "Springfield", "IL", "62701", "555-0199",
                 "mary@example.org"}},
        {"10 a second email", "10 a second email", "12 address2", "16 country", "17 workphone",
         "19 nick", "20 notes", "21 anniversary", "22 groups", "23 custom1", "24 pager"}},
       {Contact{{"Zo\xC3\xAB", "", "", "", "", "", "+46 40 12", ""}}, {"29 workphone"}},
       {Contact{{"Fran\xC3\xA7ois", "Lef\xC3\xA8vre", "", "", "", "", "", ""}}, {}}});
  EXPECT_TRUE(looks_like_abook(file));
  // A file with its header but no entries simply gives no contacts, whereas an assignment before
  // any section, in the next check, is an error.
  EXPECT_TRUE(read_abook("# abook addressbook file\n\n[format]\nprogram=abook\n").contacts.empty());
  EXPECT_EQ(read_abook("name=Ann\n").error->reason,
            "no [format] or contact section of an abook file");
}

TEST(MigrationFormats, MuttAliasLinesGiveTheirFirstMailbox) {
  const std::string file =
      "# my aliases\n"
      "alias ann Ann Lee <ann@example.org>\n"
      "alias lee \"Lee, Bob\" <bob@example.org>, cy@example.org\n"
      "alias\tdee\tdee@example.org (Dee Do)\n"
      "alias bare eve@example.org\n"
      "set reverse_alias\n"
      "alias nobody Nobody\n";
  const ReadContacts read = read_mutt_aliases(file);
  expect_read(read, {{Contact{{"Ann", "Lee", "", "", "", "", "", "ann@example.org"}}, {}},
                     {Contact{{"Bob", "Lee", "", "", "", "", "", "bob@example.org"}},
                      {"3 a second address"}},
                     {Contact{{"Dee", "Do", "", "", "", "", "", "dee@example.org"}}, {}},
                     {Contact{{"bare", "", "", "", "", "", "", "eve@example.org"}}, {}}});
  ASSERT_EQ(read.skipped_lines.size(), 3u);
  EXPECT_EQ(read.skipped_lines[0].line, 1u);
  EXPECT_EQ(read.skipped_lines[2].reason, "an alias without an address");
  EXPECT_EQ(read_mutt_aliases("set x=1\n").error->line, 1u);
}

TEST(MigrationFormats, LdifAsThunderbirdAndAbookWriteIt) {
  const std::string file =
      "version: 1\n"
      "\n"
      "# a comment\n"
      "dn: cn=Ann Lee,mail=ann@example.org\n"
      "objectclass: top\n"
      "objectclass: person\n"
      "givenName: Ann\n"
      "sn: Lee\n"
      "cn: Ann Lee\n"
      "mail: ann@example.org\n"
      "mozillaSecondEmail: ann@work.org\n"
      "modifytimestamp: 0Z\n"
      "telephoneNumber: 555-0101\n"
      "homePhone: 555-0100\n"
      "mozillaHomeStreet: 12 Elm\n"
      "  St\n"
      "mozillaHomeLocalityName: Springfield\n"
      "street: 1 Work Way\n"
      "l: Chicago\n"
      "st: IL\n"
      "postalCode: 60601\n"
      "description:: bm90ZQ==\n"
      "\r\n"
      "dn:: Y249SsO8cmdlbiBNw7xsbGVy\n"
      "cn:: SsO8cmdlbiBNw7xsbGVy\n"
      "MAIL;lang-de: j@example.de\n"
      "cellphone: +49 1\n"
      "jpegPhoto:< file:///tmp/j.jpg\n"
      "\n"
      "dn: cn=Cy\n"
      "cn: Cy\n"
      "streetaddress: 3 Abook Rd\n"
      "locality: Boston\n";
  // The home street and city win over street and l, which are reported, while st and postalCode
  // are used because no home value competes with them. Attribute names are reported in lower case.
  // The dn, the object classes and the modification time are left out without a report.
  expect_read(
      read_ldif(file),
      {{Contact{{"Ann", "Lee", "12 Elm St", "Springfield", "IL", "60601", "555-0101",
                 "ann@example.org"}},
        {"11 mozillasecondemail", "14 homephone", "18 street", "19 l", "22 description"}},
       {Contact{{"J\xC3\xBCrgen", "M\xC3\xBCller", "", "", "", "", "+49 1", "j@example.de"}},
        {"28 jpegphoto"}},
       {Contact{{"Cy", "", "3 Abook Rd", "Boston", "", "", "", ""}}, {}}});
  EXPECT_TRUE(looks_like_ldif(file));
  EXPECT_EQ(read_ldif("version: 1\n\n").error->reason, "no LDIF record with a dn");
}

TEST(MigrationFormats, WritersKeepEachFormatsSpecialCharactersAsData) {
  // Each value holds something that one of the formats uses as syntax: quotes and a comma in the
  // names, a line break in the street.
  const Contact odd{{"Ann \"Nan\"", "Lee, Jr.", "1 Main St\nBack", "", "", "", "555", "a@x.org"}};
  const Contact plain{{"Ann", "Lee", "", "", "", "", "", "ann@example.org"}};
  const Contact no_mail{{"Bo", "Ek", "", "", "", "", "", ""}};

  std::string abook;
  append_abook_header(abook);
  append_abook_entry(abook, odd, 0);
  // An abook value ends with its line, so the break in the street is written as a blank and is
  // lost for good. Empty fields get no line.
  EXPECT_NE(abook.find("\n[0]\nname=Ann \"Nan\" Lee, Jr.\nemail=a@x.org\naddress=1 Main St Back\n"
                       "phone=555\n\n"),
            std::string::npos)
      << abook;
  const ReadContacts back = read_abook(abook);
  ASSERT_EQ(back.contacts.size(), 1u);
  EXPECT_EQ(back.contacts[0].contact[contacts::Field::street], "1 Main St Back");

  std::string mutt;
  // The keys already used, shared by all calls for one file. They make the second Ann Lee
  // "ann-lee-2" instead of a duplicate "ann-lee".
  std::unordered_set<std::string> keys;
  for (const Contact& contact : {odd, plain, plain, no_mail})
    append_mutt_alias(mutt, contact, keys);
  // In the key each blank, quote or comma becomes one hyphen, so `Ann "Nan" Lee, Jr.` gives two in
  // a row at three places. Only a name with special characters is quoted, and the contact without
  // an e-mail writes no line.
  EXPECT_EQ(mutt,
            "alias ann--nan--lee--jr. \"Ann \\\"Nan\\\" Lee, Jr.\" <a@x.org>\n"
            "alias ann-lee Ann Lee <ann@example.org>\n"
            "alias ann-lee-2 Ann Lee <ann@example.org>\n");
  const ReadContacts aliases = read_mutt_aliases(mutt);
  ASSERT_EQ(aliases.contacts.size(), 3u);
  EXPECT_EQ(aliases.contacts[1].contact, plain);

  std::string ldif;
  append_ldif_header(ldif);
  append_ldif_record(ldif, odd);
  append_ldif_record(ldif, Contact{{"J\xC3\xBCrgen", "", "", "", "", "", "", ""}});
  // The dn has an escaping of its own, with backslashes before quote and comma. A value with a
  // line break or a non-ASCII letter goes out as base64 after "::".
  EXPECT_NE(ldif.find("dn: cn=Ann \\\"Nan\\\" Lee\\, Jr.,mail=a@x.org\n"), std::string::npos)
      << ldif;
  EXPECT_NE(ldif.find("mozillaHomeStreet:: MSBNYWluIFN0CkJhY2s=\n"), std::string::npos) << ldif;
  EXPECT_NE(ldif.find("dn:: Y249SsO8cmdlbg==\n"), std::string::npos) << ldif;
  const ReadContacts records = read_ldif(ldif);
  ASSERT_EQ(records.contacts.size(), 2u);
  EXPECT_EQ(records.contacts[0].contact[contacts::Field::last_name], "Lee, Jr.");
  // The file keeps the line break inside the base64, but the reader turns it into a blank.
  EXPECT_EQ(records.contacts[0].contact[contacts::Field::street], "1 Main St Back");
}

// abook's file and LDIF hold each of these fields (mutt's aliases only a name and an e-mail).
TEST(MigrationFormats, WhatAWriterWroteReadsBackAsTheSameContacts) {
  const std::vector<Contact> contacts = {
      Contact{{"Ann", "Lee", "", "", "", "", "", "ann@x.org"}},
      Contact{{"", "", "", "", "", "", "", "nameless@x.org"}},  // no cn to read as a name
      Contact{{"Mary Ann", "Ray", "", "", "", "", "+1 555", "m@x.org"}},
  };
  std::string abook;
  std::string ldif;
  append_abook_header(abook);
  append_ldif_header(ldif);
  for (size_t k = 0; k < contacts.size(); ++k) {
    append_abook_entry(abook, contacts[k], k);
    append_ldif_record(ldif, contacts[k]);
  }
  // Both formats go through the same checks; k also numbered the abook sections when they were
  // written.
  for (const ReadContacts& read : {read_abook(abook), read_ldif(ldif)}) {
    ASSERT_EQ(read.contacts.size(), contacts.size());
    for (size_t k = 0; k < contacts.size(); ++k) {
      EXPECT_EQ(read.contacts[k].contact, contacts[k]) << k;
    }
  }
}

TEST(MigrationFormats, ValuesAreTrimmedAfterTheirControlsAreRemoved) {
  // A blank beside a removed control character is trimmed like any other, and a tab in a name
  // parts its words as a blank does: no value begins or ends with either, and none reads back
  // differently from the file written from it.
  const ReadContacts read = read_abook(
      "[format]\n[0]\nname=\x01 Ann \tLee\x02 \nemail=a@x.org \x01,b@x.org\ncity=\x7f Leeds\n");
  ASSERT_EQ(read.contacts.size(), 1u);
  // With \x01 and \x02 gone the name is " Ann \tLee ", trimmed to "Ann \tLee" and split into its
  // two words. DEL (\x7f) counts as a control character too.
  EXPECT_EQ(read.contacts[0].contact,
            (Contact{{"Ann", "Lee", "", "Leeds", "", "", "", "a@x.org"}}));
}

TEST(MigrationFormats, AliasNamesReadBackAsTheTwoNamesWritten) {
  // Names that a plain "first last" line would not give back: split at its last blank, "Ann Van
  // Dyke" would become "Ann Van" and "Dyke", and "Ray, Ann" would be turned round at its comma.
  // The double blank in "A  nn" must survive as well.
  const std::pair<const char*, const char*> names[] = {
      {"Mary Ann", "Ray"}, {"Ann", "Van Dyke"}, {"Ray, Ann", ""}, {"Ann", ""}, {"A  nn", "Ray"}};
  std::string mutt;
  std::unordered_set<std::string> keys;
  for (const auto& [first, last] : names) {
    append_mutt_alias(mutt, Contact{{first, last, "", "", "", "", "", "a@x.org"}}, keys);
  }
  const ReadContacts read = read_mutt_aliases(mutt);
  ASSERT_EQ(read.contacts.size(), std::size(names)) << mutt;
  for (size_t k = 0; k < std::size(names); ++k) {
    EXPECT_EQ(read.contacts[k].contact[contacts::Field::first_name], names[k].first) << mutt;
    EXPECT_EQ(read.contacts[k].contact[contacts::Field::last_name], names[k].second) << mutt;
  }
}

TEST(MigrationFormats, AnAliasWithoutBracketsGivesItsAddressAndName) {
  const ReadContacts read =
      read_mutt_aliases("alias ann Ann Lee ann@x.org>\nalias \r\rbo\r <b@x.org>\n");
  ASSERT_EQ(read.contacts.size(), 2u);
  // The stray closing bracket is not taken into the address.
  EXPECT_EQ(read.contacts[0].contact, (Contact{{"Ann", "Lee", "", "", "", "", "", "ann@x.org"}}));
  // Without a name the key is the first name, trimmed once its carriage returns are blanks.
  EXPECT_EQ(read.contacts[1].contact, (Contact{{"bo", "", "", "", "", "", "", "b@x.org"}}));
}

}  // namespace
}  // namespace nw::interchange
