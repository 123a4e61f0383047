// The one base64 decoder of LDIF and of mail's encoded words: what each accepts, and that the
// encoder's output decodes to the same bytes for every length of tail.
#include "interchange/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nw::interchange {
namespace {

TEST(Base64, DecodesWhatEachFormatAllows) {
  const struct {
    const char* text;
    Base64Blanks blanks;
    std::optional<std::string> bytes;
  } cases[] = {
      {"QW5uZQ==", Base64Blanks::refused, "Anne"},
      {"QW5uZQ", Base64Blanks::refused, "Anne"},     // padding may be missing
      {"QW5u ZQ==", Base64Blanks::skipped, "Anne"},  // an LDIF value's folded line
      {" QW5uZQ== ", Base64Blanks::skipped, "Anne"},
      {"QW5u ZQ==", Base64Blanks::refused, std::nullopt},   // an encoded word holds no blank
      {"QW5uZQ==garbage!", Base64Blanks::refused, "Anne"},  // stops at the padding
      {"QW5u\tZQ==", Base64Blanks::skipped, std::nullopt},  // only blanks are passed over
      {"QW5u*", Base64Blanks::skipped, std::nullopt},
      {"", Base64Blanks::refused, ""},
      {"+/8=", Base64Blanks::refused, std::string("\xfb\xff", 2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_decoded(c.text, c.blanks), c.bytes) << c.text;
  }
}

TEST(Base64, EncodedBytesDecodeBack) {
  const std::string bytes("\0\x01\xfe\xff Zoë \x80", 11);
  for (size_t length = 0; length <= bytes.size(); ++length) {
    std::string text;
    append_base64(text, bytes.substr(0, length));
    EXPECT_EQ(text.size() % 4, 0U) << length;
    EXPECT_EQ(base64_decoded(text, Base64Blanks::refused), bytes.substr(0, length)) << length;
  }
}

}  // namespace
}  // namespace nw::interchange
