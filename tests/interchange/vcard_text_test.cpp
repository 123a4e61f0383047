// vCard escaping, folding and quoted-printable decoding.
#include "interchange/vcard_text.h"

#include <gtest/gtest.h>

#include "interchange/encoding.h"

namespace nw::interchange {
namespace {

// Undoes folding for the tests: CR LF plus a blank is a fold and goes entirely, while any other CR
// LF is a line end and is dropped. One folded line thus comes back as its input without the
// closing CR LF, provided the input holds no CR LF itself.
std::string unfold(std::string_view folded) {
  std::string out;
  for (size_t i = 0; i < folded.size(); ++i) {
    // The three-octet test has to come first, or the blank of a fold would stay in the text. Near
    // the end substr returns fewer octets, so the comparison just fails.
    if (folded.substr(i, 3) == "\r\n ") {
      i += 2;
    } else if (folded.substr(i, 2) == "\r\n") {
      i += 1;
    } else {
      out += folded[i];
    }
  }
  return out;
}

TEST(Escaping, RoundTripsEverySpecialCharacter) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  const Case cases[] = {
      {"plain", "plain"},        {"a,b;c\\d", "a\\,b\\;c\\\\d"},
      {"one\ntwo", "one\\ntwo"}, {"\\n is not a newline", "\\\\n is not a newline"},
      {";;", "\\;\\;"},          {"trailing\\", "trailing\\\\"},
  };
  for (const Case& c : cases) {
    std::string escaped;
    append_escaped(escaped, c.text);
    EXPECT_EQ(escaped, c.escaped);
    EXPECT_EQ(unescape(escaped), c.text);
  }
}

TEST(Escaping, WritesEveryLineBreakAsBackslashN) {
  std::string escaped;
  // CR LF counts as one break, so the four letters are joined by three "\n" and not four.
  append_escaped(escaped, "a\r\nb\rc\nd");
  EXPECT_EQ(escaped, "a\\nb\\nc\\nd");
}

TEST(Escaping, UnescapeKeepsUnknownEscapesAndReadsCapitalN) {
  // A backslash before an unknown letter is kept, as in \p and \x, but before a colon it is
  // dropped. A lone one at the end stays.
  EXPECT_EQ(unescape("C:\\path\\x"), "C:\\path\\x");
  EXPECT_EQ(unescape("a\\Nb\\:c"), "a\nb:c");
  EXPECT_EQ(unescape("end\\"), "end\\");
}

TEST(Components, SplitOnlyAtUnescapedSemicolons) {
  const auto parts = split_components("Lee\\;Jr;Ann;;;\\\\;x");
  ASSERT_EQ(parts.size(), 6u);
  EXPECT_EQ(parts[0], "Lee\\;Jr");
  EXPECT_EQ(parts[1], "Ann");
  EXPECT_EQ(parts[4], "\\\\");
  EXPECT_EQ(parts[5], "x");
}

TEST(Folding, KeepsLinesWithin75OctetsAndUtf8SequencesWhole) {
  const std::string two_byte = "\xC3\xBC";           // ü
  const std::string four_byte = "\xF0\x9F\x98\x80";  // U+1F600
  const std::string lines[] = {
      "",
      std::string(75, 'a'),
      std::string(76, 'a'),
      std::string(400, 'b'),
      "NOTE:" + std::string(69, 'x') + two_byte + "tail",  // ü across octet 75
      "NOTE:" + std::string(70, 'x') + four_byte + four_byte + std::string(200, 'y'),
  };
  for (const std::string& line : lines) {
    // Shifting the text by 0 to 3 octets moves the multi-byte characters across the limit.
    // Unshifted, ü takes octets 75 and 76, so the line must break after 74.
    for (size_t shift = 0; shift < 4; ++shift) {
      const std::string input = std::string(shift, 'z') + line;
      std::string folded;
      append_folded(folded, input);
      ASSERT_EQ(folded.substr(folded.size() - 2), "\r\n");
      size_t start = 0;
      while (start < folded.size()) {
        const size_t end = folded.find("\r\n", start);
        const std::string_view physical(folded.data() + start, end - start);
        EXPECT_LE(physical.size(), 75u);
        EXPECT_TRUE(is_valid_utf8(physical)) << physical;
        start = end + 2;
      }
      EXPECT_EQ(unfold(folded), input);
    }
  }
}

TEST(QuotedPrintable, DecodesBothCasesAndRefusesBadSequences) {
  std::string out;
  EXPECT_TRUE(decode_quoted_printable("J=C3=BCrgen=3d=3D", out));
  EXPECT_EQ(out, "J\xC3\xBCrgen==");
  for (std::string_view bad : {"=", "=4", "=G1", "abc=Z9", "=\xC3\xBC"}) {
    out.clear();
    EXPECT_FALSE(decode_quoted_printable(bad, out)) << bad;
  }
}

TEST(Components, JoinSoThatEachSplitsBackAsTheSameText) {
  struct Case {
    std::vector<std::string> components;  // escaped, as read or as append_escaped wrote them
    std::string joined;
  };
  const Case cases[] = {
      {{escaped("a;b"), escaped("c,d\\"), escaped("e\nf")}, "a\\;b;c\\,d\\\\;e\\nf"},
      {{"x\\", "", "\\"}, "x\\\\;;\\\\"},          // a '\' that escapes nothing
      {{"a\nb\r\nc\rd", "e"}, "a\\nb\\nc\\nd;e"},  // raw line breaks
      {{"a,b\\,c", "\\:\\N"}, "a,b\\,c;:\\n"},     // a list stays a list
  };
  for (const Case& c : cases) {
    EXPECT_EQ(join_components(c.components), c.joined);
    const auto parts = split_components(c.joined);
    ASSERT_EQ(parts.size(), c.components.size()) << c.joined;
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string one_line;  // a raw CR LF or CR can only come back as "\n"
      append_line_breaks_escaped(one_line, c.components[i]);
      EXPECT_EQ(unescape(parts[i]), unescape(one_line)) << c.joined << " " << i;
    }
  }
}

}  // namespace
}  // namespace nw::interchange
