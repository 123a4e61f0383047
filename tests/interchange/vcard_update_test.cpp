// Updating a card written by another program: only what the address book stores changes.
#include "interchange/vcard_update.h"

#include <gtest/gtest.h>

#include "interchange/vcard_reader.h"
#include "interchange/vcard_text.h"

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

// The card is parsed anew on each call, so a test can change its contact without touching
// another's. A card that cannot be found makes at(0) throw, which fails the test at once.
Contact as_read() {
  return read_vcards(original).cards.at(0).contact;
}

// Only the first match is swapped, so `from` has to be long enough to meet the intended line
// first. A `from` that is not there fails the test and gives the text back as it came, so a
// mistyped expectation shows up by itself.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
  // function that returns a string.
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
  // Each case changes one field, and `from` and `to` show how far the change may spread. An
  // emptied phone takes its whole line along, line end included. A comma typed into the city is
  // escaped as "\,", since a bare one would separate two values. A new last name also rebuilds FN
  // from first and last name alone: "Dr." goes from FN but stays as the fourth component of N.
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
    // Starting again from the card keeps the change of one case out of the next.
    Contact now = as_read();
    now[c.field] = c.value;
    const VcardUpdate update = update_vcard(original, now);
    ASSERT_FALSE(update.error) << c.what;
    EXPECT_EQ(update.text, replaced(original, c.from, c.to)) << c.what;
    // The bytes alone do not show that the reader understands them. Comparing whole contacts also
    // catches a change that spilled into another field.
    EXPECT_EQ(read_vcards(update.text).cards.at(0).contact, now) << c.what;
  }
}

TEST(VcardUpdate, UnchangedContactLeavesTheCardByteForByte) {
  // Also cards whose names come from somewhere else than N, or from nowhere: what they read as
  // is what they hold, however this program would have written them.
  const std::string cards[] = {
      original,
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:\r\nEND:VCARD\r\n",
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nEND:VCARD\r\n",
      "BEGIN:VCARD\nORG:Acme;Sales\nEND:VCARD\n",
      "BEGIN:VCARD\nEMAIL:ann@x.org\nNICKNAME:Nan\nEND:VCARD\n",
  };
  for (const std::string& card : cards) {
    const Contact as_read = read_vcards(card).cards.at(0).contact;
    // A revision offered for a contact that has not changed must not add a REV line either. The
    // encoding is passed only to reach the revision argument behind it; these cards are plain
    // ASCII.
    for (const std::string_view revision : {"", "20270101T000000Z"}) {
      const VcardUpdate update = update_vcard(card, as_read, Encoding::windows_1252, revision);
      ASSERT_FALSE(update.error) << card;
      EXPECT_EQ(update.text, card) << "with revision \"" << revision << "\"";
    }
  }
}

// Cards the update once broke: each must read back as the contact after a long rewrite.
TEST(VcardUpdate, ALongRewriteReadsBackWhateverComesBeforeIt) {
  // 80 bytes is more than the 75 at which vCard lines are customarily folded, so a name or
  // parameter of this length makes the rewritten N line a candidate for folding. In the first case
  // the parameter alone is that long, which would put the colon on a later line if the fold came
  // first.
  const std::string long_name(80, 'x');
  const struct {
    const char* what;
    std::string card;
  } cases[] = {
      {"a base64 value before it: its colon stays on its first line",
       "BEGIN:VCARD\r\nPHOTO;ENCODING=BASE64:\r\nN;TYPE=" + long_name +
           ":Lee;Ann;;;\r\nEND:VCARD\r\n"},
      {"a card that says 2.1 first and 4.0 later: not folded",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann;;;\r\nVERSION:4.0\r\nEND:VCARD\r\n"},
  };
  for (const auto& c : cases) {
    Contact now = read_vcards(c.card).cards.at(0).contact;
    now[Field::first_name] = long_name;
    const VcardUpdate update = update_vcard(c.card, now);
    ASSERT_FALSE(update.error) << c.what;
    // The exact bytes are left open here, unlike in the tests above: what counts is that the
    // reader accepts the text and finds the same contact in it.
    const VcardReadResult again = read_vcards(update.text);
    ASSERT_FALSE(again.error) << c.what << "\n" << update.text;
    EXPECT_EQ(again.cards.at(0).contact, now) << c.what << "\n" << update.text;
  }
}

// A revision is the card's new REV when its fields change: its own REV rewritten in place, or
// one added; a card whose fields stay keeps its REV.
TEST(VcardUpdate, ARevisionBecomesTheRevOfAChangedCard) {
  // REV has no field in the contact, so the card with it and the card without it read as equal
  // contacts, and `now` below serves for both.
  const std::string with_rev =
      replaced(original, "UID:abc\r\n", "UID:abc\r\nREV:20200101T000000Z\r\n");
  Contact now = as_read();
  now[Field::phone] = "556";
  const struct {
    std::string card;
    Contact contact;
    std::string expected;
  } cases[] = {
      {with_rev, now,
       replaced(replaced(with_rev, "REV:20200101T000000Z", "REV:20261226T041500Z"), "tel:555",
                "tel:556")},
      {original, now,
       replaced(replaced(original, "tel:555", "tel:556"), "END:VCARD",
                "REV:20261226T041500Z\r\nEND:VCARD")},
      {with_rev, as_read(), with_rev},
  };
  for (const auto& c : cases) {
    // The third case hands over the same revision with an unchanged contact, and the old REV of
    // 2020 has to survive it.
    const VcardUpdate update =
        update_vcard(c.card, c.contact, Encoding::windows_1252, "20261226T041500Z");
    ASSERT_FALSE(update.error);
    EXPECT_EQ(update.text, c.expected);
    EXPECT_EQ(read_vcards(update.text).cards.at(0).contact, c.contact);
  }
}

TEST(VcardUpdate, AddsMissingPropertiesBeforeEndInTheCardsLineEnds) {
  // The names stand only in FN here, and the reader splits "Ann Lee" into first and last name. A
  // card like this stays as it is while nothing changes, but once other fields do, the update
  // writes the names out as N too.
  const std::string card = "BEGIN:VCARD\nVERSION:4.0\nFN:Ann Lee\nNOTE:n\nEND:VCARD\n";
  Contact now = read_vcards(card).cards.at(0).contact;
  // The semicolon separates components in a structured value, so it has to come out escaped, as
  // "1\;2".
  now[Field::phone] = "1;2";
  // The zip code is the sixth of the seven components of ADR, hence five semicolons before 999 and
  // one after it.
  now[Field::zip_code] = "999";
  const VcardUpdate update = update_vcard(card, now);
  ASSERT_FALSE(update.error);
  EXPECT_EQ(update.text,
            "BEGIN:VCARD\nVERSION:4.0\nFN:Ann Lee\nNOTE:n\nN:Lee;Ann;;;\nADR:;;;;;999;\n"
            "TEL:1\\;2\nEND:VCARD\n");
  EXPECT_EQ(read_vcards(update.text).cards.at(0).contact, now);
}

TEST(VcardUpdate, RemovesAnAddressOnlyWhenNothingOfItIsLeftAndNoOtherTakesItsPlace) {
  const std::string head = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:B;A;;;\r\n";
  const std::string card = head + "ADR:;;S;C;;;\r\nEND:VCARD\r\n";
  Contact now = read_vcards(card).cards.at(0).contact;
  // Street and city are the only filled components of this ADR, so clearing both leaves nothing
  // worth keeping and the line goes. The names stay the same, so no FN is added although the card
  // has none.
  now[Field::street] = "";
  now[Field::city] = "";
  EXPECT_EQ(update_vcard(card, now).text, head + "END:VCARD\r\n");
  // With a second ADR the emptied one stays, so that the second does not become the address.
  const std::string two = head + "ADR:;;S;C;;;\r\nADR:;;T;D;;;\r\nEND:VCARD\r\n";
  // `now` fits this card as well: its first ADR is the same, and that is the one the contact's
  // address is read from. Were the emptied line dropped, the contact would read back with street T
  // and city D.
  const VcardUpdate update = update_vcard(two, now);
  EXPECT_EQ(update.text, head + "ADR:;;;;;;\r\nADR:;;T;D;;;\r\nEND:VCARD\r\n");
  EXPECT_EQ(read_vcards(update.text).cards.at(0).contact, now);
  // All four address fields are cleared, yet the line stays, because the PO box and the country
  // have no field in the contact and would be lost with it.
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
  // 0xFC is "ü" in Windows-1252 and not valid UTF-8 by itself, so it has to become the two bytes
  // C3 BC. The last name, decoded from =C3=BC, ends up in the same form.
  now[Field::first_name] = "J\xFCrgen";  // legacy bytes: written as UTF-8
  // The rewritten N loses its ENCODING parameter, since the bytes now stand there plainly, and is
  // filled up to five components. The changed name also brings in an FN, which the card lacked,
  // while the untouched TEL keeps its bare HOME.
  EXPECT_EQ(update_vcard(card, now).text,
            "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8:M\xC3\xBCller;J\xC3\xBCrgen;;;\r\n"
            "TEL;HOME:1\r\nFN;CHARSET=UTF-8:J\xC3\xBCrgen M\xC3\xBCller\r\nEND:VCARD\r\n");
}

TEST(VcardUpdate, AValueBeyondAsciiWrittenIntoA21CardNamesUtf8) {
  struct Case {
    const char* what;
    std::string card;
    Field field;
    std::string value;
    std::string from;  // the lines of the card that change
    std::string to;
  };
  // 0xE0 is "à" in ISO-8859-1. ADR is rewritten as one value, so changing only the street also
  // turns the untouched city into C3 A0, and the old charset name would then be wrong for it. With
  // "Roma" the whole value is ASCII and the parameter goes.
  const std::string latin1_city =
      "BEGIN:VCARD\nVERSION:2.1\nN:Ray;Anne\nADR;HOME;CHARSET=ISO-8859-1:;;Via 1;Citt\xE0;;;\n"
      "END:VCARD\n";
  // Rewriting the parameters also spells out a bare HOME as TYPE=HOME. The 3.0 case shows that the
  // CHARSET parameter belongs to 2.1 cards only: the same kind of value goes in there without one.
  const Case cases[] = {
      {"a rewritten value", "BEGIN:VCARD\nVERSION:2.1\nN:Ray;Anne\nEMAIL;HOME:a@x\nEND:VCARD\n",
       Field::email, "\xC3\xA9@x", "EMAIL;HOME:a@x", "EMAIL;CHARSET=UTF-8;TYPE=HOME:\xC3\xA9@x"},
      {"a value that had another charset", latin1_city, Field::street, "Via 2",
       "ADR;HOME;CHARSET=ISO-8859-1:;;Via 1;Citt\xE0;;;",
       "ADR;CHARSET=UTF-8;TYPE=HOME:;;Via 2;Citt\xC3\xA0;;;"},
      {"an ASCII value names none", latin1_city, Field::city, "Roma",
       "ADR;HOME;CHARSET=ISO-8859-1:;;Via 1;Citt\xE0;;;", "ADR;TYPE=HOME:;;Via 1;Roma;;;"},
      {"an added value", "BEGIN:VCARD\nVERSION:2.1\nN:Ray;Anne\nEND:VCARD\n", Field::city,
       "K\xC3\xB6ln", "END:VCARD", "ADR;CHARSET=UTF-8:;;;K\xC3\xB6ln;;;\nEND:VCARD"},
      {"a 3.0 card is UTF-8 throughout", "BEGIN:VCARD\nVERSION:3.0\nN:Ray;Anne\nEND:VCARD\n",
       Field::first_name, "Ann\xC3\xA9", "N:Ray;Anne\n", "N:Ray;Ann\xC3\xA9;;;\n"},
  };
  for (const Case& c : cases) {
    Contact now = read_vcards(c.card).cards.at(0).contact;
    now[c.field] = c.value;
    const VcardUpdate update = update_vcard(c.card, now);
    ASSERT_FALSE(update.error) << c.what;
    std::string expected = replaced(c.card, c.from, c.to);
    // Only a changed name calls for FN, and this card has none, so the line is added before END.
    // The cases that change other fields expect no FN.
    if (c.field == Field::first_name) {
      expected = replaced(expected, "END:VCARD", "FN:Ann\xC3\xA9 Ray\nEND:VCARD");
    }
    EXPECT_EQ(update.text, expected) << c.what;
    // This is where a wrong or absent CHARSET would show, as the reader would decode the bytes to
    // other text.
    EXPECT_EQ(read_vcards(update.text).cards.at(0).contact, now) << c.what;
  }
}

// Line breaks as an escaped value gives them back: CR LF and a lone CR are "\n" there.
std::string one_line_break(std::string_view text) {
  std::string out;
  // Escaping turns each kind of line break into the same two characters, and unescaping makes one
  // LF of them: "x\r\ny" comes back as "x\ny". Without this a kept component would seem changed
  // merely because the writer put its line break differently.
  append_line_breaks_escaped(out, text);
  return unescape(out);
}

// The unmapped properties of a card, each as the writer puts it, and the components of N and
// ADR that have no field, unescaped (empty when the card has no N or ADR): what an update must
// leave as it was.
std::vector<std::string> unmapped(const VcardCard& card) {
  const VcardMapping& m = card.mapping;
  std::vector<std::string> kept;
  for (size_t i = 0; i < card.properties.size(); ++i) {
    // The mapping holds the index of the one property behind each group of fields, so a second
    // TEL, EMAIL or ADR is not skipped and counts as something to keep. FN is left out because an
    // update may rebuild it from the names.
    if (i == m.n || i == m.fn || i == m.adr || i == m.tel || i == m.email) continue;
    append_property(kept.emplace_back(), card.properties[i]);
  }
  const auto components = [&](size_t at, std::initializer_list<size_t> which) {
    // A card without the property gives an empty value, so its components compare as empty. That
    // also suits an ADR removed by the update, which must have had nothing in these components.
    const std::string_view value =
        at == VcardMapping::none ? std::string_view() : std::string_view(card.properties[at].value);
    const auto parts = split_components(value);
    // A short value counts as if filled up with empty components: "Lee;Ann" and the rewritten
    // "Lee;Ann;;;" give the same three empty strings.
    for (size_t i : which)
      kept.push_back(i < parts.size() ? one_line_break(unescape(parts[i])) : "");
  };
  // Counted from 0, components 0 and 1 of N are the last and first name; the middle names, prefix
  // and suffix after them have no field.
  components(m.n, {2, 3, 4});
  // Of the seven components of ADR, 2 to 5 are street, city, state and zip code. The PO box, the
  // extended address and the country are the ones to keep.
  components(m.adr, {0, 1, 6});
  return kept;
}

TEST(VcardUpdate, EveryUpdateReadsBackAsTheContactKeepingWhatTheBookDoesNotMap) {
  struct Case {
    const char* what;
    std::string card;
    std::vector<std::pair<Field, std::string>> changes;  // to the contact as read
  };
  std::string long_name;
  // 36 characters of two bytes each make 72 bytes. With the 72 blanks of the last name in the same
  // case, the N line grows far past the usual folding width, and blanks stand where a fold may
  // come.
  for (int i = 0; i < 36; ++i) long_name += "\xC3\xBF";  // ÿ
  // The URI cases check that a phone typed as "tel:2" reads back with its "tel:", although the
  // reader takes that prefix off a URI value. In the cases without names, the new e-mail or the
  // ORG must not be read back as a name the contact does not have.
  const Case cases[] = {
      {"a new e-mail and phone that look like URIs",
       "BEGIN:VCARD\r\nFN:A B\r\nEND:VCARD\r\n",
       {{Field::email, "mailto:"}, {Field::phone, "tel:1"}}},
      {"a text value that looked like a URI",
       "BEGIN:VCARD\nTEL;VALUE=text:tel:1\nEND:VCARD\n",
       {{Field::phone, "555"}}},
      {"a URI value keeps its form",
       "BEGIN:VCARD\nTEL;VALUE=uri:tel:1\nEND:VCARD\n",
       {{Field::phone, "tel:2"}}},
      {"a plain value that now looks like a URI",
       "BEGIN:VCARD\nEMAIL;VALUE=x:a@x\nEND:VCARD\n",
       {{Field::email, "MAILTO:b@x"}}},
      {"a cleared phone with a second one",
       "BEGIN:VCARD\nTEL:0\nTEL:l\nEND:VCARD\n",
       {{Field::phone, ""}}},
      {"a cleared address and e-mail with second ones",
       "BEGIN:VCARD\nN:A;B;;;\nADR:;;1 St;C;;;\nADR:;;2 Rd;D;;;\nEMAIL:a@x\nEMAIL;PREF=1:b@x\n"
       "END:VCARD\n",
       {{Field::street, ""}, {Field::city, ""}, {Field::email, ""}}},
      {"2.1 keeps the blank a fold begins with",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:A;B\r\nEND:VCARD\r\n",
       {{Field::first_name, long_name},
        {Field::last_name, "x;y;z;" + std::string(72, ' ') + ";\\;"}}},
      {"a base64 name becomes text",
       "BEGIN:VCARD\nN;BASE64:\nNOTE:keep\n after\nEND:VCARD\n",
       {{Field::first_name, "\t"}}},
      {"kept components with line breaks",
       "BEGIN:VCARD\nN;QUOTED-PRINTABLE:A;B;=0D;=0A;x=0D=0Ay\n"
       "ADR;QUOTED-PRINTABLE:=0A;=0D;;;;;c=0Ad\nEND:VCARD\n",
       {{Field::street, "t"}, {Field::first_name, "C"}}},
      {"kept components ending in a backslash, lists kept",
       "BEGIN:VCARD\nN:A;B;x\\\nADR:\\;\\\\\\;a,b\\,c;\\;;;;\\\nEND:VCARD\n",
       {{Field::street, "G"}, {Field::last_name, "L"}}},
      {"a parameter that is a quote",
       "BEGIN:VCARD\nEMAIL;\":,\nX-P;\";Q=a\"b:v\nEND:VCARD\n",
       {{Field::email, "\xC2\xA9"}}},
      {"a contact without names given an e-mail stays without names",
       "BEGIN:VCARD\nN:\nEND:VCARD\n",
       {{Field::email, "a@x"}}},
      {"a company's card whose contact lost its name and got an e-mail",
       "BEGIN:VCARD\nN:\nORG:Acme\nEND:VCARD\n",
       {{Field::first_name, ""}, {Field::email, "a@x"}}},
      // A removed property leaves its neighbours apart: a 2.1 base64 value, or a line ending in
      // a single backslash, would otherwise take in the line after it.
      {"a cleared phone between a 2.1 base64 value and a line folded before its colon",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/4AAQ\r\n"
       "TEL;CELL:555-0100\r\nX-LONG;PARAM=one\r\n ;OTHER=two:value\r\nEND:VCARD\r\n",
       {{Field::phone, ""}}},
      {"a cleared phone after a 2.1 base64 value whose last line ends in a lone CR",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann\r\nPHOTO;ENCODING=BASE64:/9j/\n4AAQ\r"
       "TEL;CELL:555-0100\r\nX-LONG;PARAM=one\r\n ;OTHER=two:value\r\nEND:VCARD\r\n",
       {{Field::phone, ""}}},
      {"a cleared phone between a lone CR and an LF, which would make one line end",
       "BEGIN:VCARD\nVERSION:2.1\nN:Lee;Ann\nPHOTO;BASE64:/9j/\n4AAQ\rTEL:1\n\nX-L;P=one\n"
       " ;Q=two:v\nEND:VCARD\n",
       {{Field::phone, ""}}},
      {"a cleared phone between a lone CR and a CR LF",
       "BEGIN:VCARD\nVERSION:2.1\nN:Lee;Ann\nPHOTO;BASE64:/9j/\n4AAQ\rTEL:1\n\r\nX-L;P=one\n"
       " ;Q=two:v\nEND:VCARD\n",
       {{Field::phone, ""}}},
      {"a cleared phone in a 2.1 card whose later VERSION line says 4.0",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann\r\nPHOTO;ENCODING=BASE64:/9j/\n4AAQ\r"
       "TEL;CELL:555-0100\r\nX-LONG;PARAM=one\r\n ;OTHER=two:v\nVERSION:4.0\nEND:VCARD\r\n",
       {{Field::phone, ""}}},
      {"a cleared e-mail between a 2.1 base64 value and a comment",
       "BEGIN:VCARD\nVERSION:2.1\nN:Lee;Ann\nPHOTO;BASE64:/9j/\n 4AAQ\nEMAIL:a@x\n# c\nEND:VCARD\n",
       {{Field::email, ""}}},
      {"a cleared phone between a 2.1 line ending in a backslash and a comment",
       "BEGIN:VCARD\nVERSION:2.1\nN:Lee;Ann\nNOTE:one\\\nTEL:1\n# two\nEND:VCARD\n",
       {{Field::phone, ""}}},
  };
  for (const Case& c : cases) {
    // Kept whole beside the changed copy, since its unmapped properties are compared with those of
    // the result at the end.
    const VcardReadResult before = read_vcards(c.card);
    ASSERT_FALSE(before.error) << c.what;
    Contact now = before.cards.at(0).contact;
    for (const auto& [field, value] : c.changes) now[field] = value;
    const VcardUpdate update = update_vcard(c.card, now);
    ASSERT_FALSE(update.error) << c.what;
    const VcardReadResult after = read_vcards(update.text);
    // The message is built only when the check fails, so the error is looked into only when there
    // is one.
    EXPECT_FALSE(after.error) << c.what << ": " << after.error->reason << "\n" << update.text;
    // EXPECT does not stop the test; this goes on to the remaining cases without looking for a
    // card in a failed result.
    if (after.error) continue;
    ASSERT_EQ(after.cards.size(), 1u) << c.what;
    EXPECT_EQ(after.cards[0].contact, now) << c.what << "\n" << update.text;
    // A removed line can leave the contact right and still do harm, by letting the value before it
    // take in the line after it. It would show here as a changed or lost property. So would a
    // second TEL that moved up to become the contact's phone, since it would no longer be among
    // the unmapped ones.
    EXPECT_EQ(unmapped(after.cards[0]), unmapped(before.cards[0])) << c.what << "\n" << update.text;
  }
}

TEST(VcardUpdate, RefusesTextThatIsNotExactlyOneCard) {
  // No card at all is refused just as two cards are: with two, there would be no telling which one
  // the contact belongs to.
  EXPECT_TRUE(update_vcard("", Contact{}).error);
  EXPECT_TRUE(update_vcard("BEGIN:VCARD\nEND:VCARD\nBEGIN:VCARD\nEND:VCARD\n", Contact{}).error);
  const VcardUpdate bad = update_vcard("BEGIN:VCARD\nVERSION:3.0\nbroken\nEND:VCARD\n", Contact{});
  // ASSERT, because the next line looks into the error and must not run without one.
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->line, 3u);
}

}  // namespace
}  // namespace nw::interchange
