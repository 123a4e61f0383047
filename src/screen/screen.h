// A screen buffer of character cells and the terminal bytes that bring a terminal from showing
// one buffer to showing another.
//
// Guarantees:
// - Text is put into cells through safe_for_terminal(), so a stored control character shows as
//   "?" and no stored byte can drive the terminal. A wide character takes two cells (the second
//   one empty); one that would stand in the last column is shown as a space; a zero-width
//   character joins the first cell of the character before it, so a mark after a wide
//   character is redrawn with it. Text or a fill over one half of a wide character blanks its
//   other half: no half of a wide character is ever left on its own.
// - changes_between(before, after) writes only the cells that differ (and both halves of a wide
//   character whose cell changed), with absolute cursor moves and no reliance on line wrapping,
//   then places and shows or hides the cursor: a keystroke that changes one row costs about one
//   row of output. whole_screen(after) clears the terminal and writes every cell.
// - The bytes are VT sequences (CUP, SGR, DECTCEM) that both POSIX terminals and the Windows
//   console in virtual-terminal mode understand. A colour code is written only for a cell
//   painted in a colour, so a screen without paint writes exactly what a terminal without
//   colour understands; the bytes always end in the terminal's plain, uncoloured rendition.
// Nothing here touches a device.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal/text_mode.h"

namespace nw::screen {

enum class Style : unsigned char { plain, inverse, bold };

// The colours a cell may have: the terminal's own, or one of the eight that every colour
// terminal has (SGR 30 to 37 and 40 to 47), in that order.
enum class Colour : unsigned char {
  standard,
  black,
  red,
  green,
  yellow,
  blue,
  magenta,
  cyan,
  white
};

struct Paint {
  Colour foreground = Colour::standard;
  Colour background = Colour::standard;
  bool operator==(const Paint&) const = default;
};

struct Cell {
  std::string text = " ";  // one character's bytes; empty for the second half of a wide one
  Style style = Style::plain;
  Paint paint;
  bool operator==(const Cell&) const = default;
};

struct Screen {
  int columns = 0;
  int rows = 0;
  std::vector<Cell> cells;  // row by row
  int cursor_row = 0;
  int cursor_column = 0;
  bool cursor_shown = false;
  terminal::TextMode mode = terminal::TextMode::bytes;
};

Screen blank_screen(int columns, int rows, terminal::TextMode mode);
const Cell& cell_at(const Screen& screen, int row, int column);
// Puts text at the row from the column on, in at most `width` columns (to the row's end when
// width is negative); returns the columns it took.
int put_text(Screen& screen, int row, int column, std::string_view text, Style style,
             int width = -1);
// Gives the cells of a row from the column on, `width` of them, the style (blank text).
void fill_row(Screen& screen, int row, int column, int width, Style style);
// Gives the cells of a row from the column on, `width` of them, the colours; their text and
// style stay. Text put there afterwards is in the terminal's own colours again.
void paint_row(Screen& screen, int row, int column, int width, Paint paint);

std::string changes_between(const Screen& before, const Screen& after);
std::string whole_screen(const Screen& after);

}  // namespace nw::screen
