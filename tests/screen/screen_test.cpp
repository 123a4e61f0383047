#include <gtest/gtest.h>

#include <string>

#include "screen/screen.h"

namespace nw::screen {
namespace {

using terminal::TextMode;

// Ends each expected string of the first test: a blank screen has its cursor hidden, and that
// state is written even when no cell changed.
constexpr const char* cursor_hidden = "\x1b[?25l";

// Row and column count from 0 here but from 1 in the escape sequences, so a change at row 1,
// column 5 is expected as "\x1b[2;6H".
Screen with_text(const char* text, int column = 0) {
  Screen screen = blank_screen(6, 2, TextMode::utf8);
  put_text(screen, 1, column, text, Style::plain);
  return screen;
}

struct DiffCase {
  const char* name;
  Screen before;
  Screen after;
  std::string bytes;  // all that changes_between writes
};

TEST(Screen, OnlyWhatChangedIsWrittenWideCharactersWhole) {
  const DiffCase cases[] = {
      {"nothing changed", with_text("abc"), with_text("abc"), cursor_hidden},
      {"one cell", with_text("abc"), with_text("axc"), std::string("\x1b[2;2Hx") + cursor_hidden},
      {"two runs", with_text("abcdef"), with_text("xbcdey"),
       std::string("\x1b[2;1Hx\x1b[2;6Hy") + cursor_hidden},
      {"a run in one move", with_text("abcdef"), with_text("axyzef"),
       std::string("\x1b[2;2Hxyz") + cursor_hidden},
      // The terminal loses a wide character when either half is overwritten: both are written.
      {"wide to narrow", with_text("\xE5\xB1\xB1"), with_text("a"),
       std::string("\x1b[2;1Ha ") + cursor_hidden},
      {"narrow to wide", with_text("ab"), with_text("\xE5\xB1\xB1"),
       std::string("\x1b[2;1H\xE5\xB1\xB1") + cursor_hidden},
      {"wide moved by one", with_text("\xE5\xB1\xB1"), with_text("\xE5\xB1\xB1", 1),
       std::string("\x1b[2;1H \xE5\xB1\xB1") + cursor_hidden},
  };
  for (const DiffCase& c : cases) {
    EXPECT_EQ(changes_between(c.before, c.after), c.bytes) << c.name;
  }
}

TEST(Screen, StyleAndCursorAreSetOnlyWhereNeeded) {
  Screen before = blank_screen(4, 1, TextMode::utf8);
  Screen after = before;
  // Column 1 becomes terminal column 2, and cursor_column 3 becomes 4. The style is reset before
  // the cursor is placed, so inverse does not leak into later output.
  put_text(after, 0, 1, "ab", Style::inverse);
  after.cursor_shown = true;
  after.cursor_column = 3;
  EXPECT_EQ(changes_between(before, after), "\x1b[1;2H\x1b[0;7mab\x1b[0m\x1b[1;4H\x1b[?25h");
  // A new size writes everything afresh.
  EXPECT_EQ(changes_between(blank_screen(2, 1, TextMode::utf8), after), whole_screen(after));
  EXPECT_EQ(whole_screen(blank_screen(2, 1, TextMode::utf8)), "\x1b[0m\x1b[2J\x1b[1;1H  \x1b[?25l");
}

TEST(Screen, ColoursAreWrittenOnlyForPaintedCellsAndEndPlain) {
  Screen before = blank_screen(5, 1, TextMode::utf8);
  Screen after = before;
  put_text(after, 0, 0, "abcd", Style::bold);
  paint_row(after, 0, 1, 2, Paint{Colour::yellow, Colour::blue});
  paint_row(after, 0, 3, 1, Paint{Colour::standard, Colour::white});
  EXPECT_EQ(cell_at(after, 0, 1).text, "b");  // painting keeps the text and the style
  EXPECT_EQ(changes_between(before, after),
            "\x1b[1;1H\x1b[0;1ma\x1b[0;1;33;44mbc\x1b[0;1;47md\x1b[0m\x1b[?25l");
  // Repainting a cell alone rewrites it; a later put_text leaves the terminal's own colours.
  Screen repainted = after;
  paint_row(repainted, 0, 0, 1, Paint{Colour::red, Colour::standard});
  EXPECT_EQ(changes_between(after, repainted), "\x1b[1;1H\x1b[0;1;31ma\x1b[0m\x1b[?25l");
  put_text(repainted, 0, 0, "x", Style::plain);
  EXPECT_EQ(cell_at(repainted, 0, 0).paint, Paint{});
}

struct PutCase {
  const char* text;
  // Limit in columns; with -1 the text may run to the end of the four-column row.
  int width;
  std::string cells;  // the row's cells, "|" after each
  // Columns taken, not bytes: "a" and one wide character take 3.
  int used;
};

// The separator makes the empty cell behind a wide character visible, as "||".
std::string cells_of(const Screen& screen) {
  std::string out;
  for (int c = 0; c < screen.columns; ++c) out += cell_at(screen, 0, c).text + "|";
  return out;
}

TEST(Screen, TextGoesInSafelyByColumns) {
  const PutCase cases[] = {
      {"ab", -1, "a|b| | |", 2},
      {"a\x01\x1b[2J", -1, "a|?|?|[|", 4},  // no stored byte drives the terminal
      {"abcdef", 3, "a|b|c| |", 3},
      {"a\xE5\xB1\xB1", -1, "a|\xE5\xB1\xB1|| |", 3},
      {"abc\xE5\xB1\xB1", -1, "a|b|c| |", 4},     // a wide character in the last column: a space
      {"e\xCC\x81x", -1, "e\xCC\x81|x| | |", 2},  // a combining mark joins its letter
      // A mark after a wide character joins its first half, which a redraw writes.
      {"\xE3\x81\x8D\xE3\x82\x99", -1, "\xE3\x81\x8D\xE3\x82\x99|| | |", 2},
  };
  for (const PutCase& c : cases) {
    Screen screen = blank_screen(4, 1, TextMode::utf8);
    EXPECT_EQ(put_text(screen, 0, 0, c.text, Style::plain, c.width), c.used) << c.text;
    EXPECT_EQ(cells_of(screen), c.cells) << c.text;
  }
  Screen bytes = blank_screen(3, 1, TextMode::bytes);
  put_text(bytes, 0, 0, "\xFC\x7F", Style::plain);
  EXPECT_EQ(cells_of(bytes), "\xFC|?| |");
}

// Text or a fill over one half of a wide character blanks the other half.
TEST(Screen, NoHalfOfAWideCharacterIsLeftAlone) {
  struct OverCase {
    const char* name;
    int column;  // where "x" (or a fill of one cell) goes over "a山b" at 0
    bool fill;
    std::string cells;
  };
  const OverCase cases[] = {
      {"text over the first half", 1, false, "a|x| |b|"},
      {"text over the second half", 2, false, "a| |x|b|"},
      {"a fill over the second half", 2, true, "a| | |b|"},
      {"a fill over the first half", 1, true, "a| | |b|"},
  };
  for (const OverCase& c : cases) {
    Screen screen = blank_screen(4, 1, TextMode::utf8);
    put_text(screen, 0, 0,
             "a\xE5\xB1\xB1"
             "b",
             Style::plain);
    if (c.fill) {
      fill_row(screen, 0, c.column, 1, Style::plain);
    } else {
      put_text(screen, 0, c.column, "x", Style::plain);
    }
    EXPECT_EQ(cells_of(screen), c.cells) << c.name;
  }
  // The mark after a wide character is written with it when the character is redrawn.
  Screen before = blank_screen(4, 1, TextMode::utf8);
  put_text(before, 0, 0, "\xE3\x81\x8B\xE3\x82\x99", Style::plain);
  Screen after = blank_screen(4, 1, TextMode::utf8);
  put_text(after, 0, 0, "\xE3\x81\x8D\xE3\x82\x99", Style::plain);
  EXPECT_EQ(changes_between(before, after),
            std::string("\x1b[1;1H\xE3\x81\x8D\xE3\x82\x99") + cursor_hidden);
}

}  // namespace
}  // namespace nw::screen
