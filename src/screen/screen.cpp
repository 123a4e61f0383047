/*
 * Draws styled text and colours into a grid of cells in memory, then encodes a grid, or its
 * difference from an earlier one, as terminal bytes. The drawing functions clip to the screen, and
 * both encoders share write_rows and place_cursor. An empty cell text marks the second half of a
 * wide character: put_text sets it, while break_wide_characters, starts_wide and write_rows rely
 * on it. Paint goes on after text, since put_text and fill_row reset a cell's colours.
 */
#include "screen/screen.h"

#include <algorithm>
#include <string>

#include "terminal/display_text.h"

namespace nw::screen {

namespace {

using terminal::TextMode;

// Row-major and unchecked, so callers clip first: with 80 columns, row 2 column 5 is index 165.
Cell& cell_ref(Screen& screen, int row, int column) {
  return screen.cells[static_cast<size_t>(row) * static_cast<size_t>(screen.columns) +
                      static_cast<size_t>(column)];
}

void blank_cell(Screen& screen, int row, int column) {
  Cell& cell = cell_ref(screen, row, column);
  cell = Cell{" ", cell.style, cell.paint};
}

// Makes room for a character of `width` cells at the column: a wide character of which only
// one half lies inside those cells loses its other half too (a blank), so no half of a wide
// character is ever left on its own, where a terminal would draw it shifted.
void break_wide_characters(Screen& screen, int row, int column, int width) {
  // An empty cell here is a second half, so its first half stands one column to the left. Callers
  // run this before overwriting, while the old marks can still be read.
  if (column > 0 && cell_ref(screen, row, column).text.empty()) blank_cell(screen, row, column - 1);
  const int after = column + width;
  // An empty cell just past the range has its first half inside the range, about to be
  // overwritten.
  if (after < screen.columns && cell_ref(screen, row, after).text.empty()) {
    blank_cell(screen, row, after);
  }
}

void append_number(std::string& out, int number) {
  out += std::to_string(number);
}

// Cells count from 0 but the terminal from 1: row 0, column 4 gives "1;5".
void move_to(std::string& out, int row, int column) {
  out += "\x1b[";
  append_number(out, row + 1);
  out += ';';
  append_number(out, column + 1);
  out += 'H';
}

// The rendition of a cell: "\x1b[0m" and the codes of its style and colours after the 0.
void set_rendition(std::string& out, Style style, Paint paint) {
  out += "\x1b[0";
  if (style == Style::inverse) out += ";7";
  if (style == Style::bold) out += ";1";
  if (paint.foreground != Colour::standard) {
    out += ";3";
    // The enum holds standard at 0 and black at 1, hence the minus 1: red is 2 and gives ";31".
    out += static_cast<char>('0' + static_cast<int>(paint.foreground) - 1);
  }
  if (paint.background != Colour::standard) {
    out += ";4";
    out += static_cast<char>('0' + static_cast<int>(paint.background) - 1);
  }
  out += 'm';
}

void place_cursor(std::string& out, const Screen& after) {
  if (!after.cursor_shown) {
    out += "\x1b[?25l";
    return;
  }
  // Moved before it is shown, because write_rows leaves the cursor after the last cell written.
  move_to(out, after.cursor_row, after.cursor_column);
  out += "\x1b[?25h";
}

bool starts_wide(const Screen& screen, int row, int column) {
  // The bound keeps the last column from looking into the next row.
  return column + 1 < screen.columns && cell_at(screen, row, column + 1).text.empty();
}

// The cells of one row to write: those that differ, and a whole wide character (before or after)
// when either of its halves does.
std::vector<bool> changed_cells(const Screen* before, const Screen& after, int row) {
  std::vector<bool> changed(static_cast<size_t>(after.columns), before == nullptr);
  if (before == nullptr) return changed;
  for (int c = 0; c < after.columns; ++c) {
    changed[c] = !(cell_at(*before, row, c) == cell_at(after, row, c));
  }
  // Replacing one wide character by another of the same style leaves the empty second cells equal.
  // When only the second half differs, the first must still be marked, because write_rows skips
  // empty cells.
  for (int c = 0; c + 1 < after.columns; ++c) {
    const bool wide = starts_wide(*before, row, c) || starts_wide(after, row, c);
    if (wide && (changed[c] || changed[c + 1])) changed[c] = changed[c + 1] = true;
  }
  return changed;
}

void write_rows(std::string& out, const Screen* before, const Screen& after) {
  // Assumes the terminal starts out plain, which the reset at the end of each run restores.
  Style style = Style::plain;
  Paint paint;
  int at_row = -1;
  int at_column = -1;
  for (int row = 0; row < after.rows; ++row) {
    const std::vector<bool> changed = changed_cells(before, after, row);
    for (int c = 0; c < after.columns; ++c) {
      const Cell& cell = cell_at(after, row, c);
      if (!changed[c] || cell.text.empty()) continue;
      // Adjacent cells need no move: changes at columns 3, 4 and 9 of narrow text cost two moves.
      if (row != at_row || c != at_column) move_to(out, row, c);
      if (cell.style != style || cell.paint != paint) set_rendition(out, cell.style, cell.paint);
      style = cell.style;
      paint = cell.paint;
      out += cell.text;
      at_row = row;
      at_column = c + (starts_wide(after, row, c) ? 2 : 1);
      // The cursor's place after the last column differs between terminals: move afresh.
      if (at_column >= after.columns) at_row = -1;
    }
  }
  if (style != Style::plain || paint != Paint{}) set_rendition(out, Style::plain, Paint{});
}

}  // namespace

// Sizes below 1 become 1, so there is at least one cell.
Screen blank_screen(int columns, int rows, TextMode mode) {
  Screen screen;
  screen.columns = columns < 1 ? 1 : columns;
  screen.rows = rows < 1 ? 1 : rows;
  screen.cells.assign(static_cast<size_t>(screen.columns) * static_cast<size_t>(screen.rows),
                      Cell{});
  screen.mode = mode;
  return screen;
}

const Cell& cell_at(const Screen& screen, int row, int column) {
  return screen.cells[static_cast<size_t>(row) * static_cast<size_t>(screen.columns) +
                      static_cast<size_t>(column)];
}

int put_text(Screen& screen, int row, int column, std::string_view text, Style style, int width) {
  if (row < 0 || row >= screen.rows || column < 0 || column >= screen.columns) return 0;
  // A width of 0 makes end equal column, so nothing is written.
  const int end = width < 0 || column + width > screen.columns ? screen.columns : column + width;
  const std::string safe = terminal::safe_for_terminal(text, screen.mode);
  std::string_view rest = safe;
  int at = column;
  int last_start = -1;  // the first cell of the character put last: its marks join it there
  while (!rest.empty() && at < end) {
    const size_t length = terminal::character_length(rest, screen.mode);
    const std::string_view character = rest.substr(0, length);
    rest.remove_prefix(length);
    const int columns = terminal::character_width(character, screen.mode);
    if (columns == 0) {
      // A mark that opens the text has no character to join and is dropped.
      if (last_start >= 0) cell_ref(screen, row, last_start).text += character;
      continue;
    }
    // With end at 10, a wide character at column 9 does not fit: a space takes that cell, counts
    // in the result and ends the text.
    const bool fits = columns == 1 || at + 1 < end;
    break_wide_characters(screen, row, at, fits ? columns : 1);
    if (!fits) {
      cell_ref(screen, row, at++) = Cell{" ", style, {}};
      break;
    }
    last_start = at;
    cell_ref(screen, row, at++) = Cell{std::string(character), style, {}};
    if (columns == 2) cell_ref(screen, row, at++) = Cell{"", style, {}};
  }
  return at - column;
}

void fill_row(Screen& screen, int row, int column, int width, Style style) {
  if (row < 0 || row >= screen.rows) return;
  const int begin = std::max(0, column);
  const int end = std::min(screen.columns, column + width);
  // Leaves before break_wide_characters, which would index outside the row if begin were at or
  // past its end.
  if (begin >= end) return;
  break_wide_characters(screen, row, begin, end - begin);
  for (int c = begin; c < end; ++c) cell_ref(screen, row, c) = Cell{" ", style, {}};
}

// Text stays, so no wide character needs breaking. If only one half is painted, the first half's
// paint is what gets written.
void paint_row(Screen& screen, int row, int column, int width, Paint paint) {
  if (row < 0 || row >= screen.rows) return;
  const int begin = std::max(0, column);
  const int end = std::min(screen.columns, column + width);
  for (int c = begin; c < end; ++c) cell_ref(screen, row, c).paint = paint;
}

std::string changes_between(const Screen& before, const Screen& after) {
  // Cells of differently sized screens do not correspond, so everything is redrawn.
  if (before.columns != after.columns || before.rows != after.rows) return whole_screen(after);
  std::string out;
  write_rows(out, &before, after);
  place_cursor(out, after);
  return out;
}

std::string whole_screen(const Screen& after) {
  // The reset comes first so that the clear does not use a leftover background colour.
  std::string out = "\x1b[0m\x1b[2J";
  write_rows(out, nullptr, after);
  place_cursor(out, after);
  return out;
}

}  // namespace nw::screen
