/*
 * Table-driven tests for turning stored text into something printable on a terminal and measuring
 * it in columns, in byte mode and in UTF-8 mode. The first test passes each string through the
 * replacement and the width functions in both modes, then measures the UTF-8 output again. The
 * second checks the sequence decoding at the limits of each encoded length.
 */
#include <gtest/gtest.h>

#include <string>

#include "terminal/display_text.h"

namespace nw::terminal {
namespace {

struct DisplayCase {
  const char* name;
  // A std::string with an explicit length can hold a NUL inside the text; a plain C string would
  // end there.
  std::string stored;
  std::string bytes_shown;  // safe_for_terminal in byte mode
  std::string utf8_shown;   // safe_for_terminal in UTF-8 mode
  // One column per byte in these cases, so the two encoded letters C2 A0 C3 A9 count 4 here but 2
  // in UTF-8 mode.
  int bytes_width;
  int utf8_width;
};

TEST(DisplayText, ControlCodesShowAsQuestionMarksAndWidthsCountColumns) {
  // The raw 9B literal is split before "2J" because a hex escape takes in every hex digit that
  // follows, and would swallow the 2.
  const DisplayCase cases[] = {
      {"plain letters", "Lee", "Lee", "Lee", 3, 3},
      {"escape sequence", "\x1b[2J\x1b]0;x\x07", "?[2J?]0;x?", "?[2J?]0;x?", 10, 10},
      {"C0 controls, DEL, NUL", std::string("a\t\n\r\x7f\0b", 7), "a?????b", "a?????b", 7, 7},
      {"raw C1 byte",
       "\x9b"
       "2J",
       "\x9b"
       "2J",
       "?2J", 3, 3},
      {"encoded C1 controls", "\xC2\x9B\xC2\x80\xC2\x9F", "\xC2\x9B\xC2\x80\xC2\x9F", "???", 6, 3},
      {"first letters after C1", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9", 4, 2},
      {"2-, 3- and 4-byte letters", "Jos\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80",
       "Jos\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80", "Jos\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80", 13,
       8},
      {"wide letters", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC",
       "\xE6\x97\xA5\xE6\x9C\xAC", 6, 4},
      {"combining mark", "e\xCC\x81", "e\xCC\x81", "e\xCC\x81", 3, 1},
      {"invalid and truncated sequences", "\xC3(\xE2\x82\xC0\xAF\xED\xA0\x80\xFF",
       "\xC3(\xE2\x82\xC0\xAF\xED\xA0\x80\xFF", "?(????????", 10, 10},
  };
  for (const DisplayCase& c : cases) {
    EXPECT_EQ(safe_for_terminal(c.stored, TextMode::bytes), c.bytes_shown) << c.name;
    EXPECT_EQ(safe_for_terminal(c.stored, TextMode::utf8), c.utf8_shown) << c.name;
    EXPECT_EQ(display_width(c.stored, TextMode::bytes), c.bytes_width) << c.name;
    EXPECT_EQ(display_width(c.stored, TextMode::utf8), c.utf8_width) << c.name;
    // The width is that of what is written.
    EXPECT_EQ(display_width(c.utf8_shown, TextMode::utf8), c.utf8_width) << c.name;
  }
}

TEST(DisplayText, Utf8SequenceBoundaries) {
  struct Boundary {
    char32_t code_point;
    std::string encoded;
  };
  // Neighbours on both sides of each length change, such as 7FF in two bytes and 800 in three,
  // plus the values bordering the surrogates.
  const Boundary valid[] = {{0x7F, "\x7F"},
                            {0x80, "\xC2\x80"},
                            {0x7FF, "\xDF\xBF"},
                            {0x800, "\xE0\xA0\x80"},
                            {0xD7FF, "\xED\x9F\xBF"},
                            {0xE000, "\xEE\x80\x80"},
                            {0xFFFF, "\xEF\xBF\xBF"},
                            {0x10000, "\xF0\x90\x80\x80"},
                            {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
  for (const Boundary& b : valid) {
    EXPECT_EQ(character_length(b.encoded, TextMode::utf8), b.encoded.size()) << b.encoded;
    EXPECT_EQ(utf8_code_point(b.encoded), b.code_point) << b.encoded;
  }
  // Overlong forms, surrogates, beyond U+10FFFF and cut short: the first byte stands alone.
  for (const char* invalid : {"\xC1\xBF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xED\xA0\x80",
                              "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE2\x82", "\xF0\x9F\x98"}) {
    // Length 1 makes each bad byte its own character, which is why ED A0 80 shows as three
    // question marks above.
    EXPECT_EQ(character_length(invalid, TextMode::utf8), 1u) << invalid;
  }
}

}  // namespace
}  // namespace nw::terminal
