#include "cli/table.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "terminal/display_text.h"

namespace nw::cli {

namespace {

using contacts::field_count;

constexpr std::array<std::string_view, field_count> headers = {
    "First name", "Last name", "Street", "City", "State", "Zip code", "Phone", "E-mail"};
constexpr int separator_width = 2;
constexpr int narrowest_column = 4;

using Widths = TableWidths;

struct Cell {
  std::string text;  // safe for the terminal
  int width;
};

Cell make_cell(std::string_view bytes, terminal::TextMode mode) {
  std::string text = terminal::safe_for_terminal(bytes, mode);
  const int width = terminal::display_width(text, mode);
  return Cell{std::move(text), width};
}

int total_width(const Widths& widths) {
  int total = separator_width * static_cast<int>(field_count - 1);
  for (int w : widths) total += w;
  return total;
}

Widths capped(const Widths& natural, const Widths& floor, int cap) {
  Widths widths;
  for (size_t k = 0; k < field_count; ++k)
    widths[k] = std::max(floor[k], std::min(natural[k], cap));
  return widths;
}

// The largest cap on column widths that fits the limit; narrowing only the widest columns.
Widths fit_to(const Widths& natural, int limit) {
  if (limit <= 0 || total_width(natural) <= limit) return natural;
  Widths floor;
  for (size_t k = 0; k < field_count; ++k) {
    floor[k] =
        std::min(natural[k], std::max(narrowest_column, static_cast<int>(headers[k].size())));
  }
  int low = 0;  // the cap 0 leaves every column at its floor
  int high = *std::max_element(natural.begin(), natural.end());
  while (low < high) {
    const int middle = (low + high + 1) / 2;
    if (total_width(capped(natural, floor, middle)) <= limit) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return capped(natural, floor, low);
}

// The cell cut to width columns, ending in the ellipsis mark when cut, padded with blanks.
void append_cell(std::string& out, const Cell& cell, int width, terminal::TextMode mode) {
  if (cell.width <= width) {
    out += cell.text;
    out.append(static_cast<size_t>(width - cell.width), ' ');
    return;
  }
  const std::string_view mark = mode == terminal::TextMode::utf8 ? "\xE2\x80\xA6" : "~";
  const int room = width - 1;
  int used = 0;
  std::string_view rest = cell.text;
  while (!rest.empty()) {
    const size_t length = terminal::character_length(rest, mode);
    const int w = terminal::character_width(rest.substr(0, length), mode);
    if (used + w > room) break;
    out.append(rest.substr(0, length));
    used += w;
    rest.remove_prefix(length);
  }
  out += mark;
  out.append(static_cast<size_t>(room - used), ' ');
}

void append_row(std::string& out, const std::array<Cell, field_count>& row, const Widths& widths,
                terminal::TextMode mode) {
  const size_t row_start = out.size();
  for (size_t k = 0; k < field_count; ++k) {
    if (k > 0) out.append(separator_width, ' ');
    append_cell(out, row[k], widths[k], mode);
  }
  // No trailing blanks: a terminal line ends where its text does.
  const size_t last = out.find_last_not_of(' ');
  out.resize(last == std::string::npos || last < row_start ? row_start : last + 1);
  out += '\n';
}

std::array<Cell, field_count> header_cells(terminal::TextMode mode) {
  std::array<Cell, field_count> row;
  for (size_t k = 0; k < field_count; ++k) row[k] = make_cell(headers[k], mode);
  return row;
}

std::array<Cell, field_count> contact_cells(const contacts::Contact& contact,
                                            terminal::TextMode mode) {
  std::array<Cell, field_count> row;
  for (size_t k = 0; k < field_count; ++k) row[k] = make_cell(contact.fields[k], mode);
  return row;
}

void widen_for_cells(Widths& natural, const std::array<Cell, field_count>& row) {
  for (size_t k = 0; k < field_count; ++k) natural[k] = std::max(natural[k], row[k].width);
}

}  // namespace

TableWidths table_header_widths(terminal::TextMode mode) {
  Widths natural{};
  widen_for_cells(natural, header_cells(mode));
  return natural;
}

void widen_for_row(TableWidths& natural, const contacts::Contact& contact,
                   terminal::TextMode mode) {
  widen_for_cells(natural, contact_cells(contact, mode));
}

TableWidths fitted_widths(const TableWidths& natural, int width) {
  return fit_to(natural, width);
}

void append_header_row(std::string& out, const TableWidths& widths, terminal::TextMode mode) {
  append_row(out, header_cells(mode), widths, mode);
}

void append_contact_row(std::string& out, const contacts::Contact& contact,
                        const TableWidths& widths, terminal::TextMode mode) {
  append_row(out, contact_cells(contact, mode), widths, mode);
}

std::string format_table(const std::vector<contacts::Contact>& contacts, int width,
                         terminal::TextMode mode) {
  TableWidths natural = table_header_widths(mode);
  for (const contacts::Contact& contact : contacts) widen_for_row(natural, contact, mode);
  const TableWidths widths = fitted_widths(natural, width);
  std::string out;
  append_header_row(out, widths, mode);
  for (const contacts::Contact& contact : contacts) append_contact_row(out, contact, widths, mode);
  return out;
}

}  // namespace nw::cli
