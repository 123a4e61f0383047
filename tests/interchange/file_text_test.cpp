// File text: which control characters vCard and CSV files leave out, and that every other byte
// comes through the exchange rule unchanged.
#include "interchange/file_text.h"

#include <gtest/gtest.h>

namespace nw::interchange {
namespace {

TEST(FileText, LeavesOutTheControlCharactersButTabAndLineBreaks) {
  for (int b = 0; b < 128; ++b) {
    const char byte = static_cast<char>(b);
    const std::string field = std::string("a") + byte + "z";
    const bool kept = (b >= 0x20 && b != 0x7F) || byte == '\t' || byte == '\r' || byte == '\n';
    EXPECT_EQ(to_file_text(field), kept ? field : "az") << b;
    EXPECT_EQ(is_unwritable_control(byte), !kept) << b;
  }
}

TEST(FileText, KeepsEveryOtherCharacterAsTheExchangeRuleGivesIt) {
  struct Case {
    std::string field;
    std::string text;
  };
  const Case cases[] = {
      {"K\xC3\xB6ln", "K\xC3\xB6ln"},        // UTF-8 passes
      {"K\xF6ln\x1B[2J", "K\xC3\xB6ln[2J"},  // Windows-1252, ESC left out
      {"\x81\x9D", "\xC2\x81\xC2\x9D"},      // its undefined bytes stay C1, not lost
      {"\xC2\x9B"
       "1m",
       "\xC2\x9B"
       "1m"},                        // C1 is a UTF-8 character to both formats
      {std::string("\0\0", 2), ""},  // nothing but NUL: an empty field
  };
  for (const Case& c : cases) EXPECT_EQ(to_file_text(c.field), c.text) << c.field;
}

}  // namespace
}  // namespace nw::interchange
