// Where the parts of the browser's screen go for a number of rows: each row belongs to one part.
// From four rows on: the header, the list, the status line and the help line; with fewer the
// help goes first, then the header, then the list, and the status line (which holds the filter,
// the questions and the messages) stays to the last row.
#pragma once

#include <algorithm>

namespace nw::browse {

struct Layout {
  int header_row = -1;  // -1: not shown
  int list_top = 0;
  int list_rows = 0;
  int status_row = 0;
  int help_row = -1;
};

inline Layout layout_for(int rows) {
  Layout layout;
  if (rows <= 1) return layout;
  if (rows == 2) return Layout{.list_top = 0, .list_rows = 1, .status_row = 1};
  if (rows == 3) return Layout{.header_row = 0, .list_top = 1, .list_rows = 1, .status_row = 2};
  return Layout{.header_row = 0,
                .list_top = 1,
                .list_rows = std::max(1, rows - 3),
                .status_row = rows - 2,
                .help_row = rows - 1};
}

}  // namespace nw::browse
