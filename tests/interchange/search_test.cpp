// Case-insensitive search: Unicode simple case folding for UTF-8 fields, ASCII for others.
#include "interchange/search.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "interchange/case_fold_table.h"

namespace nw::interchange {
namespace {

bool found(std::string_view needle, std::string_view text) {
  std::string scratch;
  return contains_ignoring_case(text, make_search_needle(needle), scratch);
}

TEST(Search, FoldsCaseAsUnicodeSimpleCaseFoldingDoes) {
  struct Case {
    std::string_view needle;
    std::string_view text;
    bool expected;
  };
  const Case cases[] = {
      {"", "anything", true},
      {"lee", "Ann LEE", true},
      {"MÜLLER", "Jürgen müller", true},
      {"müller", "MÜLLER", true},
      {"mueller", "Müller", false},  // no transliteration
      {"ǅ", "ǆemal", true},          // title case Dž finds small dž
      {"Ǆ", "ǅemal", true},
      {"ΣΟΦΙΑ", "σοφια", true},
      {"ς", "ΟΔΥΣΣΕΥΣ", true},  // final sigma folds to σ like Σ
      {"σ", "ς", true},
      {"straße", "STRASSE", false},  // simple folding keeps ß one letter
      {"ẞ", "straße", true},         // capital sharp s folds to ß
      {"k", "\xE2\x84\xAA", true},   // KELVIN SIGN folds to k
      {"АННА", "анна", true},        // Cyrillic
      {"ab", "xAB\xFF", true},       // invalid bytes: ASCII folding
      {"\xFC", "M\xFCLLER", true},   // legacy byte matches itself
      {"\xFC", "M\xDCLLER", false},  // but is not folded
      {"ller", "M\xDCLLER", true},
      {"ü", "M\xFCller", false},  // UTF-8 needle, legacy field
      {"zz", "Ann Lee", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(found(c.needle, c.text), c.expected)
        << testing::PrintToString(std::string(c.needle)) << " in "
        << testing::PrintToString(std::string(c.text));
  }
}

TEST(Search, LooksInEveryFieldOfAContact) {
  contacts::Contact c;
  c[contacts::email] = "Ann.Lee@Example.ORG";
  std::string scratch;
  EXPECT_TRUE(contact_contains(c, make_search_needle("example.org"), scratch));
  EXPECT_FALSE(contact_contains(c, make_search_needle("bob"), scratch));
}

// The fields are searched together, so the cases that matter are the seams between them and a
// field that is not UTF-8 among fields that are.
TEST(Search, AMatchLiesInsideOneFieldOfTheContact) {
  contacts::Contact c;
  c[contacts::first_name] = "Ann";
  c[contacts::last_name] = "Lee";
  c[contacts::street] =
      "M\xFCllerstra\xDF"
      "e 4";                            // not UTF-8
  c[contacts::city] = "Z\xC3\xBCrich";  // UTF-8
  c[contacts::phone] = std::string("a\0b", 3);
  struct Case {
    std::string needle;
    bool expected;
  };
  const Case cases[] = {
      {"annlee", false},
      {"nle", false},
      {"ann", true},
      {"LEE", true},
      {"\xFCllerSTRA", true},  // the legacy field in its ASCII form
      {"ZÜRICH", true},
      {"e 4z", false},  // the end of the legacy field and the start of the next
      {"h", true},
      {std::string("a\0b", 3), true},
      {std::string("\0", 1), true},
      {std::string("ich\0", 4), false},
      {"", true},
  };
  std::string scratch;
  for (const Case& k : cases) {
    EXPECT_EQ(contact_contains(c, make_search_needle(k.needle), scratch), k.expected)
        << testing::PrintToString(k.needle);
  }
  // Even a needle of every byte value finds only a field that holds it.
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  EXPECT_FALSE(contact_contains(c, make_search_needle(every_byte), scratch));
  c[contacts::state] = every_byte;
  EXPECT_TRUE(contact_contains(c, make_search_needle(every_byte), scratch));
}

// The fields are joined by an ASCII capital, which only holds while no code point folds to one.
TEST(Search, NothingFoldsToAnAsciiCapital) {
  for (const CaseFoldPair& pair : case_fold_pairs) {
    EXPECT_FALSE(pair.to >= U'A' && pair.to <= U'Z') << static_cast<uint32_t>(pair.from);
  }
}

}  // namespace
}  // namespace nw::interchange
