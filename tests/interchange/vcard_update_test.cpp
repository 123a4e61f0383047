// Updating a card written by another program: only what the address book stores changes.
#include "interchange/vcard_update.h"

#include <gtest/gtest.h>

#include "interchange/vcard_reader.h"

namespace nw::interchange {
namespace {

using contacts::Contact;
using contacts::Field;

// A card as another program writes it, with much that the address book does not store.
const std::string original =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "UID:abc\r\n"
    "item1.EMAIL;TYPE=INTERNET,pref:ann@x.org\r\n"
    "item1.X-ABLabel:private\r\n"
    "EMAIL;TYPE=work:ann@work.example\r\n"
    "FN:Dr. Ann Lee\r\n"
    "N:Lee;Ann;;Dr.;\r\n"
    "NOTE:a note folded over two \r\n"
    " lines\r\n"
    "ADR;TYPE=home:PO 7;;1 Main St;Town;;12345;Utopia\r\n"
    "TEL;TYPE=cell;VALUE=uri:tel:555\r\n"
    "X-UNKNOWN;X-P=\"a:b\":keep me\r\n"
    "END:VCARD\r\n";

Contact as_read() {
  return read_vcards(original).cards.at(0).contact;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(VcardUpdate, ChangesOnlyWhatTheAddressBookStores) {
  struct Case {
    const char* what;
    Field field;
    std::string value;
    std::string from;  // the lines of `original` that change
    std::string to;
  };
  const Case cases[] = {
      {"e-mail", Field::email, "ann@new.org", "item1.EMAIL;TYPE=INTERNET,pref:ann@x.org",
       "item1.EMAIL;TYPE=INTERNET,pref:ann@new.org"},
      {"phone keeps its tel: form", Field::phone, "556", "VALUE=uri:tel:555", "VALUE=uri:tel:556"},
      {"phone removed", Field::phone, "", "TEL;TYPE=cell;VALUE=uri:tel:555\r\n", ""},
      {"city keeps PO box and country", Field::city, "City, Big", ";;1 Main St;Town;;12345;",
       ";;1 Main St;City\\, Big;;12345;"},
      {"last name keeps the prefix, FN follows", Field::last_name, "Lee-Smith",
       "FN:Dr. Ann Lee\r\nN:Lee;Ann;;Dr.;", "FN:Ann Lee-Smith\r\nN:Lee-Smith;Ann;;Dr.;"},
  };
  for (const Case& c : cases) {
    Contact now = as_read();
    now[c.field] = c.value;
    const VcardUpdate update = update_vcard(original, now);
    ASSERT_FALSE(update.error) << c.what;
    EXPECT_EQ(update.text, replaced(original, c.from, c.to)) << c.what;
    EXPECT_EQ(read_vcards(update.text).cards.at(0).contact, now) << c.what;
  }
}

TEST(VcardUpdate, UnchangedContactLeavesTheCardByteForByte) {
  const VcardUpdate update = update_vcard(original, as_read());
  ASSERT_FALSE(update.error);
  EXPECT_EQ(update.text, original);
}

TEST(VcardUpdate, AddsMissingPropertiesBeforeEndInTheCardsLineEnds) {
  const std::string card = "BEGIN:VCARD\nVERSION:4.0\nFN:Ann Lee\nNOTE:n\nEND:VCARD\n";
  Contact now = read_vcards(card).cards.at(0).contact;
  now[Field::phone] = "1;2";
  now[Field::zip_code] = "999";
  const VcardUpdate update = update_vcard(card, now);
  ASSERT_FALSE(update.error);
  EXPECT_EQ(update.text,
            "BEGIN:VCARD\nVERSION:4.0\nFN:Ann Lee\nNOTE:n\nN:Lee;Ann;;;\nADR:;;;;;999;\n"
            "TEL:1\\;2\nEND:VCARD\n");
  EXPECT_EQ(read_vcards(update.text).cards.at(0).contact, now);
}

TEST(VcardUpdate, RemovesAnAddressOnlyWhenNothingOfItIsLeft) {
  const std::string card =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:B;A;;;\r\nADR:;;S;C;;;\r\nADR:;;T;D;;;\r\nEND:VCARD\r\n";
  Contact now = read_vcards(card).cards.at(0).contact;
  now[Field::street] = "";
  now[Field::city] = "";
  EXPECT_EQ(update_vcard(card, now).text,
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:B;A;;;\r\nADR:;;T;D;;;\r\nEND:VCARD\r\n");
  Contact with_country = read_vcards(original).cards.at(0).contact;
  for (Field f : {Field::street, Field::city, Field::state, Field::zip_code}) with_country[f] = "";
  EXPECT_NE(update_vcard(original, with_country).text.find("ADR;TYPE=home:PO 7;;;;;;Utopia\r\n"),
            std::string::npos);
}

TEST(VcardUpdate, RewritesVersion21QuotedPrintableAsPlainUtf8) {
  const std::string card =
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J\r\n"
      "TEL;HOME:1\r\nEND:VCARD\r\n";
  Contact now = read_vcards(card).cards.at(0).contact;
  now[Field::first_name] = "J\xFCrgen";  // legacy bytes: written as UTF-8
  EXPECT_EQ(update_vcard(card, now).text,
            "BEGIN:VCARD\r\nVERSION:2.1\r\nN:M\xC3\xBCller;J\xC3\xBCrgen;;;\r\n"
            "TEL;HOME:1\r\nFN:J\xC3\xBCrgen M\xC3\xBCller\r\nEND:VCARD\r\n");
}

TEST(VcardUpdate, RefusesTextThatIsNotExactlyOneCard) {
  EXPECT_TRUE(update_vcard("", Contact{}).error);
  EXPECT_TRUE(update_vcard("BEGIN:VCARD\nEND:VCARD\nBEGIN:VCARD\nEND:VCARD\n", Contact{}).error);
  const VcardUpdate bad = update_vcard("BEGIN:VCARD\nVERSION:3.0\nbroken\nEND:VCARD\n", Contact{});
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->line, 3u);
}

}  // namespace
}  // namespace nw::interchange
