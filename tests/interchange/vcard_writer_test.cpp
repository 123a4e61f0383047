// Writing vCards: the exact form of a card, and write-then-read round trips.
#include "interchange/vcard_writer.h"

#include <gtest/gtest.h>

#include "interchange/encoding.h"
#include "interchange/file_text.h"
#include "interchange/vcard_reader.h"
#include "interchange/vcard_text.h"

namespace nw::interchange {
namespace {

using contacts::Contact;

TEST(VcardWriter, WritesTheExpectedCard) {
  // The fields are filled by position: first name, last name, street, city, state, zip code,
  // phone, e-mail. N turns the names around, and the street becomes the third component of ADR.
  const Contact c{{"Ann", "Lee", "1 Main St, Apt 2", "Springfield", "IL", "62701", "555-0100",
                   "ann@example.org"}};
  EXPECT_EQ(write_vcard(c, "urn:uuid:1234"),
            "BEGIN:VCARD\r\n"
            "VERSION:3.0\r\n"
            "PRODID:-//Namewell//Namewell//EN\r\n"
            "UID:urn:uuid:1234\r\n"
            "N:Lee;Ann;;;\r\n"
            "FN:Ann Lee\r\n"
            "ADR:;;1 Main St\\, Apt 2;Springfield;IL;62701;\r\n"
            "TEL:555-0100\r\n"
            "EMAIL:ann@example.org\r\n"
            "END:VCARD\r\n");
}

TEST(VcardWriter, LeavesOutEmptyFieldsButKeepsNAndFn) {
  // An empty UID is left out like an empty field, while N and FN are written even without content.
  const std::string card = write_vcard(Contact{}, "", {VcardVersion::v4_0});
  EXPECT_EQ(card,
            "BEGIN:VCARD\r\nVERSION:4.0\r\nPRODID:-//Namewell//Namewell//EN\r\n"
            "N:;;;;\r\nFN:\r\nEND:VCARD\r\n");
  Contact only_city;
  // One address field is enough for an ADR line. The city is its fourth component, so the empty
  // ones around it must be written to keep the position.
  only_city[contacts::city] = "Paris";
  EXPECT_NE(write_vcard(only_city, "").find("ADR:;;;Paris;;;\r\n"), std::string::npos);
}

TEST(VcardWriter, FormattedNameFallsBackWhenThereAreNoNames) {
  struct Case {
    Contact contact;
    std::string_view fn;
  };
  // Without names the e-mail comes first, then the phone, then the city: with "555" and "a@x" the
  // result is "a@x", and with "Paris" and "555" it is "555".
  const Case cases[] = {
      {Contact{{"Ann", "", "", "", "", "", "", ""}}, "Ann"},
      {Contact{{"", "Lee", "", "", "", "", "", ""}}, "Lee"},
      {Contact{{" ", " ", "", "", "", "", "", ""}}, " "},
      {Contact{{"", "", "", "", "", "", "555", "a@x"}}, "a@x"},
      {Contact{{"", "", "", "Paris", "", "", "555", ""}}, "555"},
      {Contact{{"", "", "", "Paris", "", "", "", ""}}, "Paris"},
  };
  for (const Case& c : cases) {
    // The " " in the table marks the case of two blank names, for which an empty result is
    // expected.
    EXPECT_EQ(formatted_name(c.contact), c.fn == " " ? "" : c.fn);
  }
}

// Every card reads back as the contact, as file text: the control characters no card can hold
// (here ESC, US and NUL) are left out, the rest comes back byte for byte.
TEST(VcardWriter, EveryCardReadsBackAsTheContactsFileText) {
  const std::string long_text(200, 'x');
  const std::string umlauts = "\xC3\xA4\xC3\xB6\xC3\xBC";  // äöü
  // 60 letters and 60 two-octet characters in ten groups of umlauts: as last name after "N:", one
  // character would take octets 75 and 76, so the fold has to come before it.
  std::string near_fold = std::string(60, 'a');
  for (int i = 0; i < 10; ++i) near_fold += umlauts;
  // The string with the NUL is built with its length, since a plain literal would end at the NUL
  // and the case would lose its point.
  const Contact cases[] = {
      Contact{{"Ann", "Lee", "", "", "", "", "", ""}},
      Contact{{"a,b", "c;d", "e\\f", "g\nh", "i\\n", ";,\\", "\\;", ",,"}},
      Contact{{long_text, near_fold, long_text + umlauts, near_fold, "", "", "", ""}},
      Contact{{"J\xC3\xBCrgen", "\xE5\xBC\xA0\xE4\xB8\x89", "", "", "", "", "+86 10", ""}},
      Contact{{"", "", "Street only", "", "", "", "", ""}},
      Contact{{" lead", "trail ", " ", "\t", "", "", "", ""}},
      Contact{{"ctl\x1B\x1F", "x", std::string("a\0b", 3), "", "", "", "", "\x7F"}},
      Contact{{"", "", "", "", "", "", "tel:555", "MAILTO:a@x"}},  // values that look like URIs
      Contact{},
  };
  for (const VcardVersion version : {VcardVersion::v3_0, VcardVersion::v4_0}) {
    std::string cards;
    // All cards go into one text with the same UID, so the test also shows that the reader keeps
    // them apart and in order.
    for (const Contact& c : cases) append_vcard(cards, c, "uid", {version});
    const VcardReadResult result = read_vcards(cards);
    ASSERT_FALSE(result.error) << result.error->line << ": " << result.error->reason;
    ASSERT_EQ(result.cards.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
      Contact expected;
      for (size_t f = 0; f < contacts::field_count; ++f) {
        // The expectation goes through to_file_text as well, because a control character left out
        // on writing can't come back.
        expected.fields[f] = to_file_text(cases[i].fields[f]);
      }
      EXPECT_EQ(result.cards[i].contact, expected) << i;
      // Zero means that VERSION, PRODID and UID, which the writer adds itself, are not counted as
      // content that found no field.
      EXPECT_EQ(result.cards[i].did_not_fit, 0u) << i;
      EXPECT_EQ(result.cards[i].uid, "uid");
    }
  }
}

TEST(VcardWriter, LegacyBytesAreWrittenAsUtf8) {
  // 0xFC is ü in both encodings, but 0x9A is not the same: by default it becomes š (C5 A1), and
  // read as ISO 8859-1 it is the control character U+009A (C2 9A).
  const Contact legacy{{"J\xFCrgen", "M\x9Aller", "", "", "", "", "", ""}};
  const std::string card = write_vcard(legacy, "");
  EXPECT_TRUE(is_valid_utf8(card));
  EXPECT_NE(card.find("FN:J\xC3\xBCrgen M\xC5\xA1ller\r\n"), std::string::npos);
  const std::string latin1 = write_vcard(legacy, "", {VcardVersion::v3_0, Encoding::iso_8859_1});
  EXPECT_NE(latin1.find("N:M\xC2\x9Aller;J\xC3\xBCrgen;;;\r\n"), std::string::npos);
}

TEST(VcardWriter, CarriesExtraPropertiesUnchanged) {
  const VcardCard read =
      read_vcards(
          "BEGIN:VCARD\nVERSION:2.1\nN:Lee;Ann\n"
          "item1.NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE;X-P=\"a:b\":caf=C3=A9\\, ok\n"
          "ORG:ACME;Sales\nEND:VCARD\n")
          .cards.at(0);
  // The first two properties are VERSION and N, which the writer produces itself; passing them on
  // would write them twice.
  const std::vector<VcardProperty> extra(read.properties.begin() + 2, read.properties.end());
  const std::string card = write_vcard(read.contact, "u", {}, extra);
  // The value was decoded on reading, so CHARSET and ENCODING must not be written again, while the
  // group and X-P stay.
  EXPECT_NE(card.find("FN:Ann Lee\r\nitem1.NOTE;X-P=\"a:b\":caf\xC3\xA9\\, ok\r\n"
                      "ORG:ACME;Sales\r\nEND:VCARD\r\n"),
            std::string::npos)
      << card;
  const VcardCard again = read_vcards(card).cards.at(0);
  EXPECT_EQ(again.contact, read.contact);
  // NOTE and ORG are the two properties without a field, and they are counted again after the
  // round trip.
  EXPECT_EQ(again.did_not_fit, 2u);
}

TEST(VcardWriter, ExtraPropertiesStayOnTheirLinesAndReadBackTheSame) {
  // Quoted-printable decodes line breaks into a value; a 2.1 parameter without a name may be a
  // quote, which no parameter value can hold.
  const VcardCard read = read_vcards(
                             "BEGIN:VCARD\nVERSION:2.1\nN:Lee;Ann\nE;QUOTED-PRINTABLE:=0A\n"
                             "X-L;QUOTED-PRINTABLE:a=0Ab=0D=0Ac=0Dd\nE;\":\nX-Q;P=a\"b,c\"d;X-C="
                             "\"x:y\":v\nEND:VCARD\n")
                             .cards.at(0);
  const std::vector<VcardProperty> extra(read.properties.begin() + 2, read.properties.end());
  const std::string card = write_vcard(read.contact, "", {}, extra);
  // Each CR LF, CR or LF inside a value becomes one \n, so the property stays on its line. A quote
  // in a parameter is written as ^', and the parameter without a name becomes a TYPE.
  EXPECT_NE(card.find("FN:Ann Lee\r\nE:\\n\r\nX-L:a\\nb\\nc\\nd\r\nE;TYPE=^':\r\n"
                      "X-Q;P=a^'b,c^'d;X-C=\"x:y\":v\r\nEND:VCARD\r\n"),
            std::string::npos)
      << card;
  const VcardReadResult again = read_vcards(card);
  ASSERT_FALSE(again.error) << again.error->reason;
  const VcardCard& back = again.cards.at(0);
  EXPECT_EQ(back.contact, read.contact);
  // The four are VERSION, PRODID, N and FN; there is no UID line because the UID is empty. The
  // extra properties therefore begin at index 4.
  ASSERT_EQ(back.properties.size(), 4 + extra.size());
  EXPECT_EQ(unescape(back.properties[4].value), "\n");
  EXPECT_EQ(unescape(back.properties[5].value), "a\nb\nc\nd");
  // Written again, the card is the same: what was escaped stays as it is.
  const std::vector<VcardProperty> extra_again(back.properties.begin() + 4, back.properties.end());
  // Escaping twice would double the backslashes or carets and let the card grow with each export.
  EXPECT_EQ(write_vcard(back.contact, "", {}, extra_again), card);
}

}  // namespace
}  // namespace nw::interchange
