#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/field_editor.h"
#include "terminal/keys.h"
#include "terminal/text_mode.h"

namespace nw::terminal {
namespace {

constexpr int left = key_left, right = key_right, home = key_home, end = key_end, del = key_delete,
              backspace = 127, ctrl_u = 21, ctrl_w = 23, ctrl_k = 11;

struct EditCase {
  const char* start;  // the text, the cursor at its end
  std::vector<int> keys;
  const char* text;  // the text after the keys
  size_t cursor;     // and the cursor's byte offset
};

// Typed text is a run of key codes, one per byte, as the terminal sends it.
std::vector<int> typed(std::string_view bytes) {
  std::vector<int> keys;
  for (char c : bytes) keys.push_back(static_cast<uint8_t>(c));
  return keys;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void check(const EditCase& c, TextMode mode) {
  FieldEditor field = field_with(c.start);
  for (int key : c.keys) EXPECT_TRUE(edit_field(field, key, mode));
  EXPECT_EQ(field.text, c.text) << "from \"" << c.start << "\"";
  EXPECT_EQ(field.cursor, c.cursor) << "from \"" << c.start << "\"";
}

TEST(FieldEditor, KeysMoveAndEraseByCharacters) {
  const EditCase cases[] = {
      {"", typed("abc"), "abc", 3},
      {"abc", {left, left}, "abc", 1},
      {"abc", std::vector<int>{home} + typed("x"), "xabc", 1},
      {"abc", {home, right, del}, "ac", 1},
      {"abc", {left, backspace}, "ac", 1},
      {"abc", {home, backspace, left}, "abc", 0},  // nothing before the start
      {"abc", {del, right}, "abc", 3},             // nothing after the end
      {"abc", {home, end}, "abc", 3},
      {"one two", {left, left, ctrl_u}, "wo", 0},
      {"one two", {left, left, ctrl_k}, "one t", 5},
      {"one two  ", {ctrl_w}, "one ", 4},
      {"one two", {left, left, left, ctrl_w}, "two", 0},
      {"one", {8}, "on", 2},  // Ctrl-H is Backspace
  };
  for (const EditCase& c : cases) check(c, TextMode::utf8);
}

TEST(FieldEditor, Utf8CharactersAreWholeAndByteModeCountsBytes) {
  const EditCase utf8_cases[] = {
      {"Müller", {left, left, left, left, backspace}, "Mller", 1},
      {"Müller", {home, right, del}, "Mller", 1},
      {"山田", {left, typed("x")[0]}, "山x田", 4},
      {"", typed("J\xC3\xBCrgen"), "J\xC3\xBCrgen", 7},
      {"a", typed("\xF0\x9F\x98\x80"), "a\xF0\x9F\x98\x80", 5},
      // A byte that cannot continue a sequence ends it: both go in as typed.
      {"", typed("\xC3x"), "\xC3x", 2},
      {"x\x01y", {left, backspace}, "xy", 1},
  };
  for (const EditCase& c : utf8_cases) check(c, TextMode::utf8);
  const EditCase byte_cases[] = {
      {"M\xFCller", {home, right, del}, "Mller", 1},
      {"\xC3\xBC", {backspace}, "\xC3", 1},
  };
  for (const EditCase& c : byte_cases) check(c, TextMode::bytes);
}

TEST(FieldEditor, AKeyThatIsNoEditingKeyIsLeftToTheCaller) {
  FieldEditor field = field_with("ab");
  for (int key : {9, 13, 27, key_up, key_down, key_shift_tab, key_page_up, 3}) {
    EXPECT_FALSE(edit_field(field, key, TextMode::utf8)) << key;
  }
  EXPECT_EQ(field.text, "ab");
}

struct ScrollCase {
  const char* start;
  std::vector<int> keys;
  int width;
  int scroll;  // the first column shown after the keys
};

TEST(FieldEditor, ScrollKeepsTheCursorInsideTheFieldByColumns) {
  const ScrollCase cases[] = {
      {"abcdefghij", {}, 5, 6},  // the cursor after the last of ten columns
      {"abcdefghij", {home}, 5, 0},
      {"abcdefghij", {home, end, left, left, left, left, left, left}, 5, 4},
      {"山田太郎", {}, 4, 5},  // wide characters count two columns each
      {"山田太郎", {left, left, left}, 4, 2},
      {"abc", {}, 10, 0},
  };
  for (const ScrollCase& c : cases) {
    FieldEditor field = field_with(c.start);
    for (int key : c.keys) {
      edit_field(field, key, TextMode::utf8);
      scroll_to_cursor(field, c.width, TextMode::utf8);
    }
    scroll_to_cursor(field, c.width, TextMode::utf8);
    EXPECT_EQ(field.scroll, c.scroll) << c.start;
    const int column = cursor_column(field, TextMode::utf8);
    EXPECT_GE(column, field.scroll) << c.start;
    EXPECT_LT(column, field.scroll + c.width) << c.start;
  }
}

}  // namespace
}  // namespace nw::terminal
