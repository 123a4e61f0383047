// Case-insensitive search: Unicode simple case folding for UTF-8 fields, ASCII for others.
#include "interchange/search.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace nw::interchange
