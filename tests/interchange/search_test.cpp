// The contact search: words in any fields, case and accents ignored, phone numbers by digits.
#include "interchange/search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "interchange/encoding.h"

namespace nw::interchange {
namespace {

using contacts::Contact;

bool matches(std::string_view query, const Contact& contact) {
  std::string scratch;
  return contact_contains(contact, make_search_needle(query), scratch);
}

Contact with_city(std::string_view text) {
  Contact c;
  c[contacts::city] = text;
  return c;
}

struct Case {
  std::string query;
  bool expected;
};

void expect_cases(const Contact& contact, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(matches(c.query, contact), c.expected) << testing::PrintToString(c.query);
  }
}

TEST(Search, IgnoresCaseAndAccentsOnEitherSide) {
  struct TextCase {
    std::string_view query;
    std::string_view text;
    bool expected;
  };
  const TextCase cases[] = {
      {"lee", "Ann LEE", true},
      {"MÜLLER", "Jürgen müller", true},
      {"muller", "Müller", true},
      {"MULLER", "müller", true},
      {"müller", "Muller", true},          // an accent typed finds the plain letter too
      {"muller", "Mu\xCC\x88ller", true},  // u and a combining diaeresis
      {"mü", "Mu\xCC\x88ller", true},
      {"jose", "José", true},
      {"JOSÉ", "jose", true},
      {"mueller", "Müller", false},  // no spelling out
      {"mul", "Mül", true},
      {"mull", "Mül", false},
      {"ǅ", "ǆemal", true},  // title case Dž finds small dž
      {"ΣΟΦΙΑ", "σοφια", true},
      {"ς", "ΟΔΥΣΣΕΥΣ", true},  // final sigma folds to σ like Σ
      {"αθηνα", "Αθήνα", true},
      {"семен", "Семён", true},
      {"straße", "STRASSE", true},  // ß is ss
      {"strasse", "Straße", true},
      {"ẞ", "Strasse", true},
      {"soren", "Søren", true},
      {"lodz", "Łódź", true},
      {"aero", "Ærø", true},
      {"thor", "Þór", true},
      {"istanbul", "İSTANBUL", true},
      {"k", "\xE2\x84\xAA", true},  // KELVIN SIGN
      {"한국", "한국", true},       // Hangul is not taken apart
      {"ㅎ", "한국", false},
      {"ab", "xAB\xFF", true},        // not UTF-8: read as Windows-1252
      {"muller", "M\xFCller", true},  // ü in Windows-1252
      {"\xFC", "M\xDCLLER", true},    // the query too
      {"ü", "M\xFCller", true},
      {"zz", "Ann Lee", false},
      // The iota subscript is an accent mark in either form: it is dropped before case folding
      // would make it the letter iota.
      {"\xCE\xB1\xCD\x85", "\xE1\xBE\xB3", true},  // decomposed α + U+0345 finds ᾳ
      {"\xE1\xBE\xB3", "\xCE\xB1\xCD\x85", true},
      {"\xCE\xB1\xCD\x85", "\xCE\xB1", true},
      {"\xCE\xB9", "\xCE\xB1\xCD\x85", false},  // ι is a letter of its own
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(matches(c.query, with_city(c.text)), c.expected)
        << testing::PrintToString(std::string(c.query)) << " in "
        << testing::PrintToString(std::string(c.text));
  }
}

TEST(Search, EveryWordIsFoundInSomeFieldInAnyOrder) {
  Contact c;
  c[contacts::first_name] = "Jürgen";
  c[contacts::last_name] = "Müller";
  c[contacts::city] = "Köln";
  c[contacts::email] = "j.mueller@example.de";
  expect_cases(c, {
                      {"Jürgen Müller", true},
                      {"muller jurgen", true},
                      {"jurgen koln", true},
                      {" jurgen \t\n muller ", true},
                      {"jurgen\xC2\xA0muller", true},  // a no-break space parts words too
                      {"rgen mül example.de", true},
                      {"jurgen smith", false},
                      {"smith", false},
                      {"jürgenmüller", false},  // a word never spans two fields
                      {"nm", false},
                      {"", true},
                      {" \t ", true},
                  });
}

TEST(Search, PhoneWordsAlsoMatchThePhoneNumbersDigits) {
  Contact c;
  c[contacts::first_name] = "Ann";
  c[contacts::zip_code] = "90210";
  c[contacts::phone] = "+1 (555) 010-0";
  expect_cases(c, {
                      {"5550100", true},
                      {"555 0100", true},  // one run of phone words
                      {"+1 555-0100", true},
                      {"15550100", true},
                      {"(555)", true},  // as text
                      {"0100 555", false},
                      {"5550101", false},
                      {"ann 5550100", true},
                      {"5550100 ann", true},
                      {"bob 5550100", false},
                      {"902105", false},  // only the phone number counts by its digits
                      {"90210", true},    // as text
                      {"()", false},      // no digit: text only
                      {"-", true},
                  });
}

// The fields are searched together, so the cases that matter are the seams between them and a
// field that is not UTF-8 among fields that are.
TEST(Search, AMatchLiesInsideOneFieldOfTheContact) {
  Contact c;
  c[contacts::first_name] = "Ann";
  c[contacts::last_name] = "Lee";
  c[contacts::street] =
      "M\xFCllerstra\xDF"
      "e 4";                            // not UTF-8
  c[contacts::city] = "Z\xC3\xBCrich";  // UTF-8
  c[contacts::phone] = std::string("a\0b", 3);
  expect_cases(c, {
                      {"annlee", false},
                      {"nle", false},
                      {"\xFCllerSTRA", true},
                      {"mullerstrasse ZÜRICH", true},
                      {"4zu", false},  // the end of the legacy field and the start of the next
                      {std::string("a\0b", 3), true},
                      {std::string("\0", 1), true},
                      {std::string("ich\0", 4), false},
                  });
  // Even a query of every byte value finds only a field that holds it.
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  EXPECT_FALSE(matches(every_byte, c));
  c[contacts::state] = every_byte;
  EXPECT_TRUE(matches(every_byte, c));
}

// The scan settles most contacts on their joined bytes; where it does, it must agree with the
// search of the contact itself.
TEST(Search, TheJoinedFieldsSettleAsTheContactDoes) {
  const Contact contacts[] = {
      {{"Ann", "Lee", "1 Elm St", "Salem", "OR", "97301", "555-0100", "ann@example.org"}},
      {{"Jürgen", "Müller", "", "Köln", "", "50667", "+49 221 5550100", "j@example.de"}},
      {{"Fran\xE7ois", "Lee", "", "", "", "", "(555) 0100", ""}},  // not UTF-8
  };
  const char* queries[] = {"ann",    "LEE",          "muller koln", "francois", "5550100",
                           "555 01", "lee 555-0100", "salem 5550",  "nobody",   ""};
  for (const Contact& contact : contacts) {
    std::string joined;
    for (const std::string& field : contact.fields) joined += field + joined_field_separator;
    for (const char* query : queries) {
      const SearchNeedle needle = make_search_needle(query);
      std::string bytes = joined;
      std::string scratch;
      const std::optional<bool> settled = joined_fields_contain(bytes, needle, scratch);
      ASSERT_TRUE(settled.has_value()) << query;
      EXPECT_EQ(*settled, matches(query, contact))
          << query << " in " << contact[contacts::first_name];
    }
  }
  // A field that holds the separator cannot be told apart: the contact itself decides.
  std::string joined = std::string("a\0b", 3) + std::string(8, joined_field_separator);
  std::string scratch;
  EXPECT_EQ(joined_fields_contain(joined, make_search_needle("555"), scratch), std::nullopt);
}

}  // namespace
}  // namespace nw::interchange
