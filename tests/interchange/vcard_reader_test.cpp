// Reading vCards: what other programs write, the mapping onto a contact, and malformed input.
#include "interchange/vcard_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/charset.h"

namespace nw::interchange {
namespace {

using contacts::Contact;

// Names the eight fields in their order, which the bare initializer of Contact does not show.
Contact contact(std::string first, std::string last, std::string street, std::string city,
                std::string state, std::string zip, std::string phone, std::string email) {
  return Contact{{first, last, street, city, state, zip, phone, email}};
}

// Opened as binary so that the CR, CRLF and UTF-16 bytes of the fixtures arrive unchanged. A file
// that cannot be opened gives an empty string, which shows up only later as a wrong number of
// cards.
std::string data_file(const std::string& name) {
  std::ifstream in(std::string(NAMEWELL_INTERCHANGE_DATA) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Uses the strict reading, without options. A function that returns a value cannot use ASSERT,
// hence the EXPECTs and the empty card returned when nothing was read: the caller's checks then
// fail without a front() on an empty vector.
VcardCard only_card(std::string_view text) {
  VcardReadResult result = read_vcards(text);
  EXPECT_FALSE(result.error) << result.error->line << ": " << result.error->reason;
  EXPECT_EQ(result.cards.size(), 1u);
  return result.cards.empty() ? VcardCard{} : result.cards.front();
}

// The comma and semicolon in the street are separators in a vCard, so this contact matches only if
// their escapes are undone. The literal is split after \x9F because the following "e" would
// otherwise be read as another hex digit.
const Contact juergen = contact("J\xC3\xBCrgen", "M\xC3\xBCller",
                                "Hauptstra\xC3\x9F"
                                "e 5, Hinterhaus; 2. OG",
                                "Berlin", "BE", "10115", "+49 30 1234", "j@example.de");
const Contact ann = contact("Ann", "Lee", "", "", "", "", "222", "ann@x.org");

Contact juergen_name_only() {
  return contact("J\xC3\xBCrgen", "M\xC3\xBCller", "", "", "", "", "", "");
}

TEST(VcardReader, ReadsWhatKhardWrites) {
  for (const char* name : {"khard-3.0.vcf", "khard-4.0.vcf"}) {
    const VcardReadResult result = read_vcards(data_file(name));
    ASSERT_FALSE(result.error) << name << ": " << result.error->reason;
    ASSERT_EQ(result.cards.size(), 2u) << name;
    // Both versions are held to the same contacts and counts, so a difference in how 3.0 and 4.0
    // are read shows here.
    EXPECT_EQ(result.cards[0].contact, juergen) << name;
    EXPECT_EQ(result.cards[0].did_not_fit, 0u) << name;
    EXPECT_EQ(result.cards[1].contact, ann) << name;
    // A second e-mail, a second phone, NOTE and ORG.
    EXPECT_EQ(result.cards[1].did_not_fit, 4u) << name;
    EXPECT_EQ(result.cards[0].uid.size(), 36u) << name;
  }
}

TEST(VcardReader, ReadsWhatAbookWrites) {
  const VcardReadResult result = read_vcards(data_file("abook.vcf"));
  ASSERT_FALSE(result.error) << result.error->reason;
  ASSERT_EQ(result.cards.size(), 2u);
  // The same person with a shorter street. Nothing is reported as not fitting, so the rest of the
  // address must not be counted as lost.
  Contact first = juergen;
  first[contacts::street] =
      "Hauptstra\xC3\x9F"
      "e 5";
  EXPECT_EQ(result.cards[0].contact, first);
  EXPECT_EQ(result.cards[0].did_not_fit, 0u);
  // abook marks the first e-mail PREF and puts the home phone first.
  EXPECT_EQ(result.cards[1].contact, contact("Ann", "Lee", "", "", "", "", "111", "ann@x.org"));
  EXPECT_EQ(result.cards[1].did_not_fit, 2u);
}

TEST(VcardReader, ReadsVersion21QuotedPrintableCharsetAndBase64) {
  const VcardCard card = only_card(data_file("android-2.1.vcf"));
  EXPECT_EQ(card.contact, contact("J\xC3\xBCrgen", "M\xC3\xBCller",
                                  "Hauptstra\xC3\x9F"
                                  "e 5",
                                  "Berlin", "", "10115", "+49 170 1", "j@example.de"));
  // The second phone, the country, the photo.
  EXPECT_EQ(card.did_not_fit, 3u);
  // The mapping holds the index of the property a field came from, not a copy of it.
  const VcardProperty& fn = card.properties[card.mapping.fn];
  EXPECT_EQ(fn.value, "J\xC3\xBCrgen M\xC3\xBCller");
  // The value is already decoded to UTF-8, so the parameters that described its old encoding are
  // removed; kept, they would describe the value wrongly.
  EXPECT_FALSE(find_param(fn, "CHARSET"));
  EXPECT_FALSE(find_param(fn, "ENCODING"));
  EXPECT_EQ(card.properties.back().name, "PHOTO");
  // Binary content stays base64 text, as one string without line breaks.
  EXPECT_EQ(card.properties.back().value,
            "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4n"
            "ICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/");
}

struct MappingCase {
  const char* what;
  std::string body;  // the lines between VERSION and END, LF-ended
  Contact expected;
  // Counts values, not properties: a single N or ADR can add several.
  size_t did_not_fit;
};

TEST(VcardReader, MapsPropertiesOntoTheEightFields) {
  // Some results need a second look. A card without any name takes its chosen e-mail or phone as
  // last name, hence "b@x" twice in one contact. Yet if the FN beside an empty N merely repeats
  // the e-mail, the names stay empty, so a nameless contact survives a round trip. PREF is
  // compared as a number: 2 beats 10 and 50. "N with every part" counts 3 for B., Dr. and Jr.; the
  // full ADR counts 3 for box, flat and country. In the ISO-8859-1 case the bytes C3 and BC are
  // two letters, although together they would be valid UTF-8.
  const MappingCase cases[] = {
      {"N wins over FN", "N:Lee;Ann;;;\nFN:Someone Else\n",
       contact("Ann", "Lee", "", "", "", "", "", ""), 0},
      {"FN split at the last blank", "FN:  Mary Ann  Lee \n",
       contact("Mary Ann", "Lee", "", "", "", "", "", ""), 0},
      {"FN of one word", "FN:Cher\n", contact("Cher", "", "", "", "", "", "", ""), 0},
      {"an empty N gives way to FN", "N:;;;;\nFN:Acme Ltd\n",
       contact("Acme", "Ltd", "", "", "", "", "", ""), 0},
      {"no N nor FN: NICKNAME", "NICKNAME:Bo\nORG:Acme\n",
       contact("Bo", "", "", "", "", "", "", ""), 1},
      {"then ORG, whole", "ORG:Acme Ltd;Sales\nNOTE:n\n",
       contact("", "Acme Ltd", "", "", "", "", "", ""), 1},
      {"the card written for a contact without names", "N:;;;;\nFN:a@x\nEMAIL:a@x\n",
       contact("", "", "", "", "", "", "", "a@x"), 0},
      {"that card beside an ORG, which an empty N would make a company's",
       "N:;;;;\nFN:a@x\nORG:Acme\nEMAIL:a@x\n", contact("", "", "", "", "", "", "", "a@x"), 1},
      {"an empty N beside an ORG: a company named by its FN", "N:;;;;\nFN:Acme Ltd\nORG:Acme\n",
       contact("Acme Ltd", "", "", "", "", "", "", ""), 0},
      {"N with every part", "N:Lee;Ann;B.;Dr.;Jr.\n", contact("Ann", "Lee", "", "", "", "", "", ""),
       3},
      {"escapes", "N:Lee\\, Jr.;Ann\\;B\\\\;;;\nTEL:1\\,2\n",
       contact("Ann;B\\", "Lee, Jr.", "", "", "", "", "1,2", ""), 0},
      {"a multi-line street", "ADR:;;Line 1\\nLine 2;Town;;;\n",
       contact("", "", "Line 1\nLine 2", "Town", "", "", "", ""), 0},
      {"ADR parts without a field", "ADR:PO 1;Flat 2;Street;City;State;Zip;Country\n",
       contact("", "", "Street", "City", "State", "Zip", "", ""), 3},
      {"TYPE=pref wins", "EMAIL:a@x\nEMAIL;TYPE=INTERNET,pref:b@x\n",
       contact("", "b@x", "", "", "", "", "", "b@x"), 1},
      {"lowest PREF wins", "TEL;PREF=50:1\nTEL;PREF=2:2\nTEL;PREF=10:3\n",
       contact("", "2", "", "", "", "", "2", ""), 2},
      {"type list in quotes", "TEL;TYPE=\"cell,pref\":9\nTEL:8\n",
       contact("", "9", "", "", "", "", "9", ""), 1},
      {"2.1 bare PREF", "EMAIL;INTERNET:a@x\nEMAIL;PREF;INTERNET:b@x\n",
       contact("", "b@x", "", "", "", "", "", "b@x"), 1},
      {"without preference the first", "EMAIL:a@x\nEMAIL:b@x\nEMAIL:c@x\n",
       contact("", "a@x", "", "", "", "", "", "a@x"), 2},
      {"groups", "item1.EMAIL;type=INTERNET:a@x\nitem1.X-ABLabel:Other\n",
       contact("", "a@x", "", "", "", "", "", "a@x"), 1},
      {"tel and mailto URIs", "TEL;VALUE=uri:tel:+1-555\nEMAIL:mailto:a@x\n",
       contact("", "a@x", "", "", "", "", "+1-555", "a@x"), 0},
      {"text that looks like a URI", "TEL;VALUE=text:tel:1\nEMAIL;VALUE=TEXT:mailto:a@x\n",
       contact("", "mailto:a@x", "", "", "", "", "tel:1", "mailto:a@x"), 0},
      {"properties that never count",
       "PRODID:-//x//y//EN\nREV:2024\nKIND:individual\nUID:u1\nFN:A B\n",
       contact("A", "B", "", "", "", "", "", ""), 0},
      {"properties that count", "NOTE:n\nORG:o\nBDAY:2000-01-01\nX-FOO:1\nKIND:org\nN:B;A\n",
       contact("A", "B", "", "", "", "", "", ""), 5},
      {"a colon in a quoted parameter", "X-A;LABEL=\"a:b;c\":v\nFN:A B\n",
       contact("A", "B", "", "", "", "", "", ""), 1},
      {"legacy bytes become UTF-8", "N:M\xFCller;J\xFCrgen;;;\n",
       contact("J\xC3\xBCrgen", "M\xC3\xBCller", "", "", "", "", "", ""), 0},
      {"charset ISO-8859-1", "N;CHARSET=ISO-8859-1:\xC3\xBC;;;;\n",
       contact("", "\xC3\x83\xC2\xBC", "", "", "", "", "", ""), 0},
      {"charset Windows-1252 with QP", "N;CHARSET=windows-1252;ENCODING=QUOTED-PRINTABLE:=80;;;;\n",
       contact("", "\xE2\x82\xAC", "", "", "", "", "", ""), 0},
  };
  for (const MappingCase& c : cases) {
    // The mapping must not depend on the version: even the bare PREF of 2.1 is accepted in 3.0 and
    // 4.0 cards.
    for (const char* version : {"3.0", "4.0"}) {
      const std::string text =
          std::string("BEGIN:VCARD\nVERSION:") + version + "\n" + c.body + "END:VCARD\n";
      const VcardCard card = only_card(text);
      EXPECT_EQ(card.contact, c.expected) << c.what;
      EXPECT_EQ(card.did_not_fit, c.did_not_fit) << c.what;
    }
  }
}

TEST(VcardReader, UnfoldsByTheCardsVersion) {
  // In 3.0 a fold loses its line end and one blank or tab: "Ann", " Lee" and "X" join to "Ann
  // LeeX". In 2.1 only the line end goes, giving "Ann  Lee\tX", which is then split at the tab.
  const std::string folded = "FN:Ann\r\n  Lee\r\n\tX\r\n";
  EXPECT_EQ(only_card("BEGIN:VCARD\r\nVERSION:3.0\r\n" + folded + "END:VCARD\r\n").contact,
            contact("Ann", "LeeX", "", "", "", "", "", ""));
  // vCard 2.1 keeps the blank that begins a continuation.
  EXPECT_EQ(only_card("BEGIN:VCARD\r\nVERSION:2.1\r\n" + folded + "END:VCARD\r\n").contact,
            contact("Ann  Lee", "X", "", "", "", "", "", ""));
}

TEST(VcardReader, JoinsQuotedPrintableSoftBreaksThatFoldsFollow) {
  // Each soft break is followed by a fold; an empty continuation joins nothing, and the last
  // soft break joins a line without a blank.
  const std::string note = "NOTE;ENCODING=QUOTED-PRINTABLE:a=\r\n b=\r\n \r\n c=3D=\r\nd\r\n";
  EXPECT_EQ(
      only_card("BEGIN:VCARD\r\nVERSION:2.1\r\n" + note + "END:VCARD\r\n").properties[1].value,
      "a b  c=d");
  EXPECT_EQ(
      only_card("BEGIN:VCARD\r\nVERSION:3.0\r\n" + note + "END:VCARD\r\n").properties[1].value,
      "abc=d");
}

TEST(VcardReader, ReadsSeveralCardsWithBlankLinesAndAByteOrderMark) {
  const VcardReadResult result = read_vcards(
      "\xEF\xBB\xBF"
      "BEGIN:VCARD\nVERSION:3.0\nN:A;a\nUID:1\nEND:VCARD\n\n\r\n"
      "begin:vcard\r\nversion:4.0\r\nn:B;b;;;\r\nend:vcard");
  ASSERT_FALSE(result.error);
  ASSERT_EQ(result.cards.size(), 2u);
  EXPECT_EQ(result.cards[0].uid, "1");
  EXPECT_EQ(result.cards[0].line, 1u);
  EXPECT_EQ(result.cards[1].contact[contacts::last_name], "B");
  EXPECT_EQ(result.cards[1].line, 8u);
  EXPECT_EQ(result.cards[1].version, "4.0");
}

TEST(VcardReader, KeepsEveryPropertyWithGroupParametersAndPlace) {
  const std::string text =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nitem1.EMAIL;TYPE=INTERNET,HOME;X-Q=\"a,b\":a@x\r\n"
      "NOTE:long\r\n  note\r\nEND:VCARD\r\n";
  const VcardCard card = only_card(text);
  // VERSION is kept as a property too, which is why the e-mail is at index 1.
  ASSERT_EQ(card.properties.size(), 3u);
  const VcardProperty& email = card.properties[1];
  EXPECT_EQ(email.group, "item1");
  EXPECT_EQ(email.name, "EMAIL");
  ASSERT_EQ(email.params.size(), 2u);
  // A comma separates values only outside quotes: INTERNET,HOME is two values, "a,b" is one.
  EXPECT_EQ(email.params[0].values, (std::vector<std::string>{"INTERNET", "HOME"}));
  EXPECT_EQ(email.params[1].values, (std::vector<std::string>{"a,b"}));
  EXPECT_EQ(email.line, 3u);
  const VcardProperty& note = card.properties[2];
  EXPECT_EQ(note.value, "long note");
  // A folded property is numbered by its first line.
  EXPECT_EQ(note.line, 4u);
  // begin and end are byte offsets into the input and cover the raw text with its folds and last
  // line end, while value is unfolded. The same holds for the card: end_line_begin is where its
  // END line starts and end lies just past that line.
  EXPECT_EQ(text.substr(note.begin, note.end - note.begin), "NOTE:long\r\n  note\r\n");
  EXPECT_EQ(text.substr(card.end_line_begin), "END:VCARD\r\n");
  EXPECT_EQ(card.end, text.size());
}

TEST(VcardReader, RefusesMalformedInputNamingTheLine) {
  struct Case {
    std::string text;
    size_t line;
    std::string_view reason;
  };
  const Case cases[] = {
      {"BEGIN:VCARD\nVERSION:3.0\nFN:A\n", 1, "without END"},
      {"BEGIN:VCARD\nFN:A\nEND:VCARD\nBEGIN:VCARD\nFN:B\n", 4, "without END"},
      {"END:VCARD\n", 1, "END without BEGIN"},
      {"BEGIN:VCARD\nFN:A\nEND:VCARD\nEND:VCARD\n", 4, "END without BEGIN"},
      {"BEGIN:VCARD\nFN:A\nBEGIN:VCARD\nEND:VCARD\nEND:VCARD\n", 1, "without END"},
      {"BEGIN:VCARD\nVERSION:3.0\nFN:A\nno colon here\nEND:VCARD\n", 4, "without a colon"},
      {"BEGIN:VCARD\nVERSION:3.0\nFN:A\n  folded\nTEL;TYPE=HOME\nEND:VCARD\n", 5,
       "without a colon"},
      {"BEGIN:VCARD\nVERSION:2.1\nNOTE;ENCODING=QUOTED-PRINTABLE:a=\nb=ZZ\nEND:VCARD\n", 3,
       "quoted-printable"},
      {"BEGIN:VCARD\nVERSION:3.0\nN;CHARSET=KOI8-R:x;;;;\nEND:VCARD\n", 3, "KOI8-R"},
      {"BEGIN:VCARD\nVERSION:5.0\nEND:VCARD\n", 2, "version \"5.0\""},
      {"BEGIN:VCARD\nVERSION:3.0\nX-A;P=\"open:x\nEND:VCARD\n", 3, "unterminated"},
      {"BEGIN:VCARD\nVERSION:3.0\nBAD NAME:x\nEND:VCARD\n", 3, "bad property name"},
      {"BEGIN:VCARD\nVERSION:3.0\n:x\nEND:VCARD\n", 3, "bad property name"},
      {"FN:A\n", 1, "outside"},
      {"BEGIN:VCALENDAR\nEND:VCALENDAR\n", 1, "outside"},
      {"BEGIN:VCARD\nEND:VCALENDAR\n", 1, "without END"},
      {"BEGIN:VCARD\nFN:A\nEND:VCALENDAR\nEND:VCARD\n", 3, "END:VCALENDAR"},
  };
  for (const Case& c : cases) {
    // Each case runs with LF and with CRLF line ends, and the line numbers must be the same.
    for (const bool crlf : {false, true}) {
      std::string text = c.text;
      if (crlf) {
        // After the insertion at i the newline sits at i + 1, so the search goes on from i + 2;
        // starting any earlier would find the same newline again and never finish.
        for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 2)) {
          text.insert(i, "\r");
        }
      }
      const VcardReadResult result = read_vcards(text);
      // Must be fatal, since the next lines dereference the error.
      ASSERT_TRUE(result.error) << c.text;
      EXPECT_EQ(result.error->line, c.line) << c.text;
      EXPECT_NE(result.error->reason.find(c.reason), std::string::npos)
          << c.text << " gave " << result.error->reason;
      EXPECT_TRUE(result.cards.empty());
    }
  }
}

// One fixture per class of input that real address books write and the import reads: the
// contacts each must give, and how many lines, cards, charsets and control characters it must
// report as left out.
TEST(VcardReader, ReadsEachClassOfRealInputLiberally) {
  struct Case {
    const char* file;
    std::vector<Contact> contacts;
    // Runs parallel to contacts and needs one number for each of them, because both are indexed by
    // the same i below.
    std::vector<size_t> left_out;  // of each card
    size_t skipped_lines = 0;
    size_t unread_cards = 0;
    size_t unknown_charsets = 0;
    size_t removed_controls = 0;
  };
  const std::string x_aim = "X-MESSAGING/AIM-ALL";
  const Case cases[] = {
      {"line-ends-crcrlf.vcf",
       {contact("Ann", "Lee", "", "", "", "", "555", ""),
        contact("Bob", "Ray", "", "", "", "", "", "")},
       {0, 0}},
      {"line-ends-cr.vcf", {contact("Ann", "Lee", "", "", "", "", "555", "")}, {0}},
      {"utf16le-bom.vcf", {juergen_name_only()}, {0}},
      {"utf16be.vcf", {contact("Ann", "Lee", "", "", "", "", "", "")}, {0}},
      {"charsets.vcf",
       {contact("Ann", "\xE6\x97\xA5\xE6\x9C\xAC", "", "", "", "", "", ""),
        contact("Bob", "\xCE\x91\xCE\xBB\xCE\xAD\xCE\xBA", "", "", "", "", "", "")},
       {1, 0},
       0,
       0,
       1},
      {"non-standard-lines.vcf",
       {contact("Ann", "Lee", "1 Main St\nFlat 2", "Town", "", "", "", ""),
        contact("Bob", "Ray", "", "", "", "", "", "")},
       {2, 0}},
      {"no-names.vcf",
       {contact("", "info@acme.example", "", "", "", "", "", "info@acme.example"),
        contact("", "sales@acme.example", "", "", "", "", "", "sales@acme.example"),
        contact("", "Acme Ltd", "", "", "", "", "", ""),
        contact("Acme", "Ltd", "", "", "", "", "555", ""),
        contact("", "556", "", "", "", "", "556", "")},
       {0, 0, 0, 0, 0}},
      {"broken-lines.vcf",
       {contact("Ann", "Lee", "", "", "", "", "", ""),
        contact("Bob", "Ray", "", "", "", "", "", "bob@x]0;t")},
       {0, 0},
       4,
       1,
       0,
       3},
  };
  // Passing options selects the liberal reading; read_vcards(text) alone is the strict one. The
  // converter supplied here handles charsets by way of the platform.
  const VcardReadOptions options{.convert = platform::append_charset_as_utf8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string text = data_file(c.file);
    // UTF-16 has to become UTF-8 before the reader sees it. For other input the function returns
    // nothing and the text stays as it was.
    if (std::optional<std::string> utf8 = utf16_as_utf8(text)) text = std::move(*utf8);
    const VcardReadResult result = read_vcards(text, options);
    ASSERT_FALSE(result.error) << result.error->reason;
    ASSERT_EQ(result.cards.size(), c.contacts.size());
    for (size_t i = 0; i < c.contacts.size(); ++i) {
      EXPECT_EQ(result.cards[i].contact, c.contacts[i]) << i;
      EXPECT_EQ(result.cards[i].left_out.size(), c.left_out[i]) << i;
    }
    EXPECT_EQ(result.notes.skipped_lines.size(), c.skipped_lines);
    EXPECT_EQ(result.notes.unread_cards.size(), c.unread_cards);
    EXPECT_EQ(result.notes.unknown_charsets.size(), c.unknown_charsets);
    EXPECT_EQ(result.notes.removed_controls, c.removed_controls);
    // The strict reading that sync uses refuses what the liberal one had to leave out.
    const bool clean = c.skipped_lines + c.unread_cards + c.unknown_charsets == 0;
    EXPECT_EQ(static_cast<bool>(read_vcards(text).error), !clean);
  }
}

// Reading is liberal per card and per line: only an input in which nothing is a card is refused,
// at the first line that could not be read.
TEST(VcardReader, RefusesOnlyAnInputWithoutACard) {
  struct Case {
    std::string text;
    // 0 stands for no error: an input that is empty or holds only line ends gives no cards and is
    // not refused.
    size_t line;
    std::string_view reason;
  };
  const Case cases[] = {
      {"BEGIN:VCARD\nFN:A\n", 1, "without END"},
      {"END:VCARD\nFN:A\n", 1, "END without BEGIN"},
      {"FN:A\nBEGIN:VCALENDAR\n", 1, "outside"},
      {"", 0, ""},
      {"\r\n\r\n", 0, ""},
  };
  for (const Case& c : cases) {
    const VcardReadResult result = read_vcards(c.text, VcardReadOptions{});
    EXPECT_EQ(static_cast<bool>(result.error), c.line != 0) << c.text;
    if (!result.error) continue;
    EXPECT_EQ(result.error->line, c.line) << c.text;
    EXPECT_NE(result.error->reason.find(c.reason), std::string::npos) << result.error->reason;
  }
}

TEST(VcardReader, AcceptsACardWithoutVersion) {
  // A missing VERSION is accepted even by the strict reading, although an unknown one such as 5.0
  // is refused.
  EXPECT_EQ(only_card("BEGIN:VCARD\nFN:Ann Lee\nEND:VCARD\n").contact,
            contact("Ann", "Lee", "", "", "", "", "", ""));
}

}  // namespace
}  // namespace nw::interchange

namespace nw::interchange {
namespace {

// Everything a reading gives, in one comparable form: each card's contact, line and left-out
// values, and every note.
std::string account_of(const std::vector<VcardCard>& cards, const VcardReadNotes& notes,
                       const std::optional<InputError>& error) {
  // Two readings are compared as this text, so only what is printed here is checked, and a
  // mismatch shows the whole difference at once. The uid, version and offsets of a card are not
  // part of it.
  std::ostringstream out;
  for (const VcardCard& card : cards) {
    out << "card " << card.line << ":";
    // The brackets make empty fields visible and keep a value from seeming to move into its
    // neighbour.
    for (const std::string& field : card.contact.fields) out << " [" << field << "]";
    for (const InputError& value : card.left_out) out << " -" << value.line << value.reason;
    out << "\n";
  }
  const auto list = [&](const char* what, const std::vector<InputError>& notes_of) {
    for (const InputError& note : notes_of) out << what << " " << note.line << note.reason << "\n";
  };
  list("unread", notes.unread_cards);
  list("skipped", notes.skipped_lines);
  list("charset", notes.unknown_charsets);
  // The line count is included, so the pieces must add up to exactly the lines of the whole input.
  out << "controls " << notes.removed_controls << ", lines " << notes.lines << "\n";
  if (error) out << "error " << error->line << ": " << error->reason << "\n";
  return out.str();
}

// The input read as import reads a large file: pieces of `piece` bytes, each call given what the
// last one left and at least twice that much more.
std::string read_in_pieces(std::string_view text, size_t piece, const VcardReadOptions& options) {
  std::vector<VcardCard> cards;
  VcardReadNotes notes;
  // Shared by all the calls below, so the cards gather in input order. The card is moved out, as
  // nothing here needs it after the call.
  const VcardTaker take = [&](VcardCard& card) { cards.push_back(std::move(card)); };
  // The bytes not yet used. With notes, this is all that passes from one call to the next, so the
  // line numbers of later cards must continue from the count in notes.
  std::string carried;
  size_t wanted = piece;
  for (size_t at = 0; at < text.size(); at += piece) {
    carried.append(text.substr(at, piece));
    // The last piece is never given to read_vcards_part: what remains goes to the final call
    // below, which treats the end of its text as the end of the input. Only there can a card
    // without END be told from one still arriving.
    if (at + piece >= text.size()) break;
    if (carried.size() < wanted) continue;
    // Returns how many bytes it is done with; the rest is carried over. Since it returns nothing
    // else, an error can reach the account only through the final call.
    const size_t taken = read_vcards_part(carried, options, notes, take);
    carried.erase(0, taken);
    // Doubling keeps a long card from being scanned again for every small piece. With pieces of 64
    // bytes and nothing taken from the first 64, the next attempt waits for 128, then for 256.
    wanted = std::max(piece, 2 * carried.size());
  }
  const std::optional<InputError> error = read_vcards_each(carried, options, notes, take);
  return account_of(cards, notes, error);
}

std::string read_whole(std::string_view text, const VcardReadOptions& options) {
  std::vector<VcardCard> cards;
  VcardReadNotes notes;
  // The same final call as in read_in_pieces, but given the whole text at once with fresh notes,
  // which makes it the reference.
  const std::optional<InputError> error = read_vcards_each(
      text, options, notes, [&](VcardCard& card) { cards.push_back(std::move(card)); });
  return account_of(cards, notes, error);
}

// A card is cut only after a line that is END:VCARD and ends it, so an input gives the same
// contacts and notes whatever the size of the pieces it comes in.
TEST(VcardReader, GivesTheSameContactsAndNotesInPiecesOfAnySize) {
  // Cards nested three deep inside AGENT, with a NOTE whose value is END:VCARD. Cutting after the
  // first line that reads END:VCARD would tear the outer card apart; only the third such line ends
  // it.
  const std::string agent =
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Out;Er\r\nAGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\n"
      "N:Agent;A\r\nNOTE:END:VCARD\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:Real;Card\r\nEND:VCARD\r\n"
      "END:VCARD\r\nEND:VCARD\r\n";
  // Chosen so that a cut can fall in an awkward place: inside the byte order mark, between the
  // characters of a CRLF or CR CR LF, after a soft break or before a fold, inside base64 lines,
  // and next to stray, broken or unfinished parts that must be noted exactly once.
  const std::string inputs[] = {
      agent,
      "\xEF\xBB\xBF" + agent + agent,
      "BEGIN:VCARD\rNEND:VCARD\nBEGIN:VCARD",  // a line that only ends in END:VCARD
      "BEGIN:VCARD\nN:A;B\nNEND:VCARD\nEND:VCARD\nBEGIN:VCARD\nN:C;D\nEND:VCARD\n",
      "BEGIN:VCARD\r\r\nN:Lee;Ann\r\r\nNOTE:one\r\n  two\r\nEND:VCARD\r\r\n\r\n",
      "BEGIN:VCARD\rVERSION:2.1\rN;ENCODING=QUOTED-PRINTABLE:L=\r=C3=A9e;Ann\rEND:VCARD\r",
      "BEGIN:VCARD\nVERSION:2.1\nN:A;B\nPHOTO;BASE64:AAAA\nBBBB\nCCCC\n\nTEL:1\nEND:VCARD\n",
      "BEGIN:VCARD\nVERSION:2.1\nN:A;B\nADR:;;1 Main\\\nStreet;Town\nEND:VCARD\n",
      "stray\nBEGIN:VCARD\nN:A;\x01"
      "B\nbroken\nX-CS;CHARSET=klingon:q\nEND:VCARD\nEND:VCARD\n",
      "BEGIN:VCARD\nN:A;B\nBEGIN:VCARD\nN:C;D\nEND:VCARD\n",
  };
  const VcardReadOptions options{.convert = platform::append_charset_as_utf8};
  for (const std::string& input : inputs) {
    const std::string whole = read_whole(input, options);
    // Runs from single bytes up to the whole input in one piece. The check is an ASSERT so that
    // the first size that differs ends the test instead of repeating the failure for every other
    // size.
    for (size_t piece = 1; piece <= input.size(); ++piece) {
      ASSERT_EQ(read_in_pieces(input, piece, options), whole)
          << "pieces of " << piece << " of " << testing::PrintToString(input);
    }
  }
  // Equal accounts could be equally wrong, so this pins down that the outer card is the one that
  // gives the contact.
  EXPECT_NE(read_whole(agent, options).find("[Er] [Out]"), std::string::npos);
}

// A card, or a line outside one, over the limit refuses the input at its first line, read whole
// or in pieces; one at the limit is read.
TEST(VcardReader, RefusesACardOrLineLargerThanTheLimit) {
  // 138 bytes with its line ends: 12 for BEGIN, 10 for N, 106 for NOTE and 10 for END. One byte
  // less as the limit gives the 137 in the second case.
  const std::string card =
      "BEGIN:VCARD\nN:Lee;Ann\nNOTE:" + std::string(100, 'x') + "\nEND:VCARD\n";
  const std::string two = card + card;
  struct Case {
    std::string input;
    size_t largest;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {two, card.size(), ""},
      {two, card.size() - 1, "error 1: a card larger than 137 bytes"},
      {"\n" + std::string(200, 'x'), 150, "error 2: a line larger than 150 bytes"},
      {std::string(200, ' ') + "\n" + card, 150, "error 1: a line larger than 150 bytes"},
      {card + "BEGIN:VCARD\n" + std::string(200, 'y'), 150,
       "error 5: a card larger than 150 bytes"},
  };
  for (const Case& c : cases) {
    const VcardReadOptions options{.largest = c.largest};
    const std::string whole = read_whole(c.input, options);
    if (c.error.empty()) {
      EXPECT_EQ(whole.find("error"), std::string::npos) << whole;
    } else {
      EXPECT_NE(whole.find(c.error), std::string::npos) << whole;
    }
    // All three sizes lie below every limit used, so the oversized part arrives over several calls
    // and the refusal must still carry the same line, text and notes.
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{64}}) {
      EXPECT_EQ(read_in_pieces(c.input, piece, options), whole)
          << c.largest << " in pieces of " << piece;
    }
  }
  // A limit of whole mebibytes is worded in MiB, while the small limits above are given in bytes.
  EXPECT_EQ(larger_than("card", size_t{64} << 20), "a card larger than 64 MiB");
}

}  // namespace
}  // namespace nw::interchange
