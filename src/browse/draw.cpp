// Drawing the browser into a screen buffer, and the help made from the key tables.
#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "browse/browser.h"
#include "browse/layout.h"
#include "browse/list_model.h"
#include "contact/readable.h"
#include "terminal/display_text.h"
#include "terminal/keys.h"

namespace nw::browse {

namespace {

using contacts::Contact;
using screen::Style;
using terminal::FieldEditor;

// The order must be that of contact.fields: card_lines pairs label k with field k, and the form
// rows and the merge question use the same index.
constexpr std::array<std::string_view, contacts::field_count> field_labels = {
    "First name", "Last name", "Street", "City", "State", "Zip code", "Phone", "E-mail"};
constexpr int label_columns = 12;

// The labels' width: 12 columns, less on a narrow screen, so a field keeps half of it.
int label_width(int columns) {
  // On 80 columns this gives 12, on 20 columns 10, which leaves 10 for the text. Callers draw the
  // label in one column less, so a blank column stays before the value.
  return std::min(label_columns, columns / 2);
}

// Either mark must take exactly one column, since put_cut_text keeps one column free for it.
std::string_view cut_mark(terminal::TextMode mode) {
  return mode == terminal::TextMode::utf8 ? "\xE2\x80\xA6" : "~";
}

// The text in `width` columns from (row, column). A text that does not fit ends in the cut
// mark, in a whole column of its own: a wide character that would reach into it is left out
// and its columns blank.
void put_cut_text(screen::Screen& screen, int row, int column, std::string_view text, int width,
                  Style style) {
  // Callers may pass zero or less: on a screen of 2 columns label_width is 1, and the label gets 1
  // - 1 = 0 columns.
  if (width <= 0) return;
  if (terminal::display_width(text, screen.mode) <= width) {
    screen::put_text(screen, row, column, text, style, width);
    return;
  }
  // With a width of 10 the text gets 9 columns. If a wide character would straddle the ninth, only
  // 8 are used, the fill blanks the one left, and the mark still lands in the tenth.
  const int used = screen::put_text(screen, row, column, text, style, width - 1);
  screen::fill_row(screen, row, column + used, width - 1 - used, style);
  screen::put_text(screen, row, column + width - 1, cut_mark(screen.mode), style, 1);
}

// Puts the field's text from its scroll column on into `width` columns from (row, column); a
// wide character cut by the scroll column leaves its second column blank.
void put_field(screen::Screen& screen, int row, int column, const FieldEditor& field, int width) {
  // This must come before cell_at, which reads the cell at that column.
  if (column >= screen.columns || width <= 0) return;
  // The text takes the style of the cell it starts on, so the filter stays inverse on the status
  // line and a form field stays plain. The row must therefore be filled before this call.
  const Style style = screen::cell_at(screen, row, column).style;
  std::string_view rest = field.text;
  int skipped = 0;
  // Whole characters are dropped until at least `scroll` columns are gone. With a scroll of 3 over
  // wide characters two of them go, which makes skipped 4 and the offset 1: the rest starts one
  // column later and has one column less.
  while (!rest.empty() && skipped < field.scroll) {
    const size_t length = terminal::character_length(rest, screen.mode);
    skipped += terminal::display_width(rest.substr(0, length), screen.mode);
    rest.remove_prefix(length);
  }
  const int offset = skipped - field.scroll;
  screen::put_text(screen, row, column + offset, rest, style, width - offset);
}

// Paints a row in a part's colours. The colours stand in for inverse video (which would swap
// them); bold stays. A part without colours stays as drawn.
void paint_part(screen::Screen& screen, int row, screen::Paint paint) {
  // A part that the layout leaves out has row -1, so draw() can pass each row without asking
  // whether it is shown.
  if (row < 0 || row >= screen.rows || paint == screen::Paint{}) return;
  for (int c = 0; c < screen.columns; ++c) {
    screen::Cell& cell = screen.cells[static_cast<size_t>(row) * screen.columns + c];
    if (cell.style == Style::inverse) cell.style = Style::plain;
  }
  screen::paint_row(screen, row, 0, screen.columns, paint);
}

// The status line: `left` cut where it would meet `right`, which is shown whole when there is
// room for it and some of `left`.
void draw_status(screen::Screen& screen, int row, std::string_view left, std::string_view right) {
  screen::fill_row(screen, row, 0, screen.columns, Style::inverse);
  const int right_width = terminal::display_width(right, screen.mode);
  // The 2 is one blank column between the texts and at least one column for `left`. On 80 columns
  // "12 contacts" takes 11, so `left` gets 80 - 11 - 1 = 68 columns (0 to 67), column 68 stays
  // blank and the count starts at 69.
  const bool room_for_right = !right.empty() && right_width + 2 <= screen.columns;
  const int left_room = room_for_right ? screen.columns - right_width - 1 : screen.columns;
  put_cut_text(screen, row, 0, left, left_room, Style::inverse);
  if (room_for_right) {
    screen::put_text(screen, row, screen.columns - right_width, right, Style::inverse);
  }
}

// The short help line: the help key first, then the other hinted keys of the table in its
// order, as many as fit.
void draw_key_line(screen::Screen& screen, int row, std::span<const KeyBinding> table) {
  // The help row is -1 on screens of fewer than four rows.
  if (row < 0) return;
  std::vector<std::string> items;
  for (const KeyBinding& binding : table) {
    if (binding.hint.empty()) continue;
    // Only the first of several key names is shown, so "x, y" becomes "x". Without a comma find
    // gives npos and substr keeps the whole name.
    const std::string_view name = binding.name.substr(0, binding.name.find(','));
    std::string item = std::string(name) + " " + std::string(binding.hint);
    if (binding.hint == "help") {
      items.insert(items.begin(), std::move(item));
    } else {
      items.push_back(std::move(item));
    }
  }
  std::string line;
  for (const std::string& item : items) {
    // The 2 is for the blanks between items. Lengths are in bytes, which are columns as long as
    // names and hints are ASCII.
    const size_t length = line.empty() ? item.size() : line.size() + 2 + item.size();
    // Stopping here, rather than trying shorter items further on, keeps the line an unbroken run
    // from the start of the table's order.
    if (static_cast<int>(length) > screen.columns) break;
    if (!line.empty()) line += "  ";
    line += item;
  }
  screen::put_text(screen, row, 0, line, Style::plain);
}

// A name that is empty or only blanks gets a wording of its own, so the delete question still says
// what it is about.
std::string name_or_blank(const Contact& contact) {
  std::string name(trimmed(contacts::display_name(contact)));
  return name.empty() ? "the contact without a name" : name;
}

// The text must name the same contacts that a yes acts on, so the choice below follows the view,
// the marks and the cursor. With no question pending the result is empty.
std::string question_text(const Browser& browser) {
  switch (browser.question) {
    case Question::delete_contacts: {
      // Marks count only in the list; in the contact's view the question is about the open
      // contact, however many are marked.
      if (browser.view == View::list && browser.list.marked_count > 1) {
        return "Delete the " + std::to_string(browser.list.marked_count) +
               " marked contacts? (y/n)";
      }
      // The size stands for "no entry". It stays when the list shows nothing under the cursor, and
      // the check below then gives the question without a name.
      size_t entry = browser.list.entries.size();
      if (browser.view == View::contact) {
        entry = entry_of_key(browser, browser.editing);
      } else if (browser.list.marked_count == 1) {
        // `marked` runs parallel to `entries`, so the position of its single 1 is the entry's
        // index.
        entry = static_cast<size_t>(
            std::find(browser.list.marked.begin(), browser.list.marked.end(), 1) -
            browser.list.marked.begin());
      } else if (browser.list.cursor < browser.list.shown.size()) {
        // The cursor counts rows shown, and `shown` turns that into an index into `entries`.
        entry = browser.list.shown[browser.list.cursor];
      }
      if (entry >= browser.list.entries.size()) return "Delete? (y/n)";
      return "Delete " + name_or_blank(browser.list.entries[entry].contact) + "? (y/n)";
    }
    case Question::discard_changes:
      return "Discard the changes? (y/n)";
    case Question::same_name:
      return "Another contact has this name. Save anyway? (y/n)";
    case Question::overwrite:
      return "Changed by another program meanwhile. Overwrite? (y/n)";
    case Question::merge_field: {
      std::string text = std::string(field_labels[browser.merge.field]) + ":";
      // At most nine choices are listed, so one digit is enough to pick any of them. Two choices A
      // and B for field 0 read "First name:  1 A  2 B  (1-2, Esc: no merge)".
      for (size_t k = 0; k < browser.merge.choices.size() && k < 9; ++k) {
        text += "  " + std::to_string(k + 1) + " " + browser.merge.choices[k];
      }
      return text + "  (1-" + std::to_string(std::min<size_t>(9, browser.merge.choices.size())) +
             ", Esc: no merge)";
    }
    case Question::none:
      break;
  }
  return "";
}

// The total comes from `sorted` and not from `shown`, so a filter or the duplicates view leaves it
// as it is.
size_t live_count(const Browser& browser) {
  return browser.list.sorted.size();
}

// With 3 marked and a filter that leaves 5 of 40 this gives "3 marked, 5 of 40"; without filter or
// marks it is "40 contacts".
std::string count_text(const Browser& browser) {
  const size_t all = live_count(browser);
  std::string text = browser.list.marked_count > 0
                         ? std::to_string(browser.list.marked_count) + " marked, "
                         : std::string();
  if (browser.list.filter.text.empty() && !browser.list.duplicates) {
    return text + std::to_string(all) + (all == 1 ? " contact" : " contacts");
  }
  return text + std::to_string(browser.list.shown.size()) + " of " + std::to_string(all);
}

std::string sort_text(const Browser& browser) {
  const std::vector<std::string> choices = sort_choices(browser.settings);
  // A choice past the end falls back to the last one. sort_choices must give at least one text, as
  // size() - 1 would wrap round on an empty list.
  std::string text = choices[std::min(browser.list.sort_choice, choices.size() - 1)];
  return browser.list.reversed ? text + ", reversed" : text;
}

void draw_list_rows(const Browser& browser, screen::Screen& screen, const Layout& layout) {
  const std::vector<ColumnKind>& columns = browser.settings.columns;
  const std::vector<int> widths = column_widths(browser);
  std::vector<int> starts(columns.size(), 0);
  // Each column starts one blank after the one before: widths 10, 8 and 5 give starts 0, 11 and
  // 20. `widths` must have an entry for each of `columns`.
  for (size_t k = 1; k < starts.size(); ++k) starts[k] = starts[k - 1] + widths[k - 1] + 1;
  if (layout.header_row >= 0) {
    screen::fill_row(screen, layout.header_row, 0, screen.columns, Style::bold);
    for (size_t k = 0; k < columns.size(); ++k) {
      put_cut_text(screen, layout.header_row, starts[k], column_title(columns[k]), widths[k],
                   Style::bold);
    }
  }
  if (browser.list.shown.empty() && layout.list_rows > 0) {
    // The order matters: without a book `sorted` may be empty too, so that case is asked first,
    // and the filter is named only when there are contacts it could have hidden.
    const std::string_view note =
        browser.list.no_book
            ? "No book yet: a adds the first contact, and saving it makes the book."
        : browser.list.sorted.empty() ? "The book holds no contacts: a adds one."
                                      : "No contact matches the filter.";
    put_cut_text(screen, layout.list_top, 0, note, screen.columns, Style::plain);
    return;
  }
  for (int r = 0; r < layout.list_rows; ++r) {
    const size_t at = browser.list.top + static_cast<size_t>(r);
    if (at >= browser.list.shown.size()) break;
    // `entries` and `marked` are both indexed by this entry number and not by the row, so a mark
    // stays with its contact when the list is scrolled.
    const size_t entry = browser.list.shown[at];
    const Contact& contact = browser.list.entries[entry].contact;
    // The cursor's style wins over the mark's, so on the cursor's row only the "* " tells that the
    // contact is marked.
    const Style style = at == browser.list.cursor    ? Style::inverse
                        : browser.list.marked[entry] ? Style::bold
                                                     : Style::plain;
    const int row = layout.list_top + r;
    // Filling the row first gives the blanks between the columns the same style as the texts.
    if (style != Style::plain) screen::fill_row(screen, row, 0, screen.columns, style);
    for (size_t k = 0; k < columns.size(); ++k) {
      // A marked contact's first column starts with "* ", bold or not, on every terminal.
      const std::string text = column_text(browser, contact, columns[k]);
      const bool mark = k == 0 && browser.list.marked[entry];
      // The "* " takes its two columns from the first column's width: "Anna" in 5 columns becomes
      // "* Anna", 6 wide, and is cut to "* An" and the mark.
      put_cut_text(screen, row, starts[k], mark ? "* " + text : text, widths[k], style);
    }
    // Painting comes after the texts, because paint_part works on the cells as drawn and turns
    // their inverse style to plain.
    if (at == browser.list.cursor) paint_part(screen, row, browser.settings.colours.selection);
  }
}

void draw_list(const Browser& browser, screen::Screen& screen, const Layout& layout) {
  draw_list_rows(browser, screen, layout);
  std::string left;
  // A question or a message takes the place of the filter. Otherwise the filter line is shown
  // while it is being typed, and afterwards as long as it holds text; it then also replaces the
  // duplicates note and the sort order.
  const bool filter_line = browser.question == Question::none && browser.message.empty() &&
                           (browser.list.filtering || !browser.list.filter.text.empty());
  if (browser.question != Question::none) {
    left = question_text(browser);
  } else if (!browser.message.empty()) {
    left = browser.message;
  } else if (browser.list.duplicates) {
    left = "duplicates side by side (Esc: all)";
  } else if (!filter_line) {
    left = sort_text(browser);
  }
  const std::string count = count_text(browser);
  draw_status(screen, layout.status_row, filter_line ? "/" : left, count);
  if (filter_line) {
    // The browser is const here, so a copy is scrolled for this drawing and the stored scroll
    // column stays as it was.
    FieldEditor filter = browser.list.filter;
    const int count_width = terminal::display_width(count, screen.mode);
    // This repeats the sum in draw_status, so the filter ends before the count. On 80 columns with
    // "5 of 40" (7 wide) the room is 72 and the width 71: "/" is in column 0, the text in 1 to 71,
    // and the count starts at 73.
    const int room =
        count_width + 2 <= screen.columns ? screen.columns - count_width - 1 : screen.columns;
    const int width = std::max(1, room - 1);
    terminal::scroll_to_cursor(filter, width, browser.mode);
    put_field(screen, layout.status_row, 1, filter, width);
    if (browser.list.filtering) {
      screen.cursor_shown = true;
      screen.cursor_row = layout.status_row;
      // The 1 is the column of "/". The limit keeps the cursor on the screen when the width was
      // raised to 1 on a very narrow one.
      screen.cursor_column = std::min(
          screen.columns - 1, 1 + terminal::cursor_column(filter, browser.mode) - filter.scroll);
    }
  }
  draw_key_line(screen, layout.help_row, active_keys(browser));
}

// Puts the text in rows of the width from (row, column) on, up to last_row; returns the next row.
int put_wrapped(screen::Screen& screen, int row, int column, std::string_view text, int last_row) {
  const int width = std::max(1, screen.columns - column);
  // The text is made safe before it is measured, so the rows are broken by what is really drawn.
  // `rest` is a view into this string, which has to live until the end.
  const std::string safe = terminal::safe_for_terminal(text, screen.mode);
  std::string_view rest = safe;
  // The body runs at least once, so an empty value still takes a row and the next label does not
  // land on this one.
  do {
    size_t taken = 0;
    int used = 0;
    while (taken < rest.size()) {
      const size_t length = terminal::character_length(rest.substr(taken), screen.mode);
      const int columns = terminal::character_width(rest.substr(taken, length), screen.mode);
      // Without `used > 0` a wide character in a width of 1 would never be taken, `rest` would not
      // shrink and the loop would not end.
      if (used + columns > width && used > 0) break;
      used += columns;
      taken += length;
    }
    // Rows past last_row are counted but not drawn; the row returned then tells draw_contact to
    // stop.
    if (row <= last_row) screen::put_text(screen, row, column, rest.substr(0, taken), Style::plain);
    rest.remove_prefix(taken);
    ++row;
  } while (!rest.empty());
  return row;
}

// The rows between the title and the status line that a view's lines use.
struct Area {
  int top = 0;
  int rows = 0;
};

// From 6 rows on a blank row follows the title: 24 rows have the status line in row 22, so the
// area is rows 2 to 21, 20 in all. With 5 rows it starts right under the title and has 2. A single
// row leaves none.
Area area_of(const Layout& layout, int rows) {
  const int top = rows >= 6 ? 2 : (layout.header_row >= 0 ? 1 : 0);
  return Area{top, std::max(0, layout.status_row - top)};
}

void draw_title(screen::Screen& screen, const Layout& layout, std::string_view title) {
  if (layout.header_row < 0) return;
  screen::fill_row(screen, layout.header_row, 0, screen.columns, Style::bold);
  put_cut_text(screen, layout.header_row, 0, title, screen.columns, Style::bold);
}

std::string status_of_view(const Browser& browser) {
  return browser.question != Question::none ? question_text(browser) : browser.message;
}

}  // namespace

// The lines come in screen order: the eight fields, empty ones too, then a blank line and the
// details that say something more.
std::vector<contact::ReadableLine> card_lines(const Browser& browser) {
  std::vector<contact::ReadableLine> lines;
  const size_t entry = entry_of_key(browser, browser.editing);
  if (entry >= browser.list.entries.size()) return lines;
  const Contact& contact = browser.list.entries[entry].contact;
  for (size_t k = 0; k < contacts::field_count; ++k) {
    lines.push_back({std::string(field_labels[k]), contact.fields[k]});
  }
  const std::vector<contact::Property>& details = browser.card.details;
  bool first = true;
  for (size_t k = 0; k < details.size(); ++k) {
    const contact::Property& property = details[k];
    // The preferred e-mail, phone or address is already among the fields, so it is left out when
    // it has no types. With types it is listed again, as the fields cannot show them.
    const bool in_fields = is_list_detail(property.name) &&
                           contact::preferred(details, property.name) == k &&
                           contact::readable_types(property).empty();
    if (in_fields) continue;
    std::optional<contact::ReadableLine> line = contact::readable_line(property);
    if (!line) continue;
    // The blank line is added only before the first detail that is really shown, so a contact
    // without any ends at its fields.
    if (std::exchange(first, false)) lines.push_back({});
    lines.push_back(std::move(*line));
  }
  return lines;
}

namespace {

void draw_contact(const Browser& browser, screen::Screen& screen, const Layout& layout) {
  const size_t entry = entry_of_key(browser, browser.editing);
  // If the key no longer leads to an entry, only the status and key lines are drawn.
  if (entry < browser.list.entries.size()) {
    const Contact& contact = browser.list.entries[entry].contact;
    draw_title(screen, layout, contacts::display_name(contact));
    const Area area = area_of(layout, screen.rows);
    const int labels = label_width(screen.columns);
    int row = area.top;
    const int last_row = area.top + area.rows - 1;
    const std::vector<contact::ReadableLine> lines = card_lines(browser);
    // The scroll position is held at the last line, so at least one line stays in view: with 12
    // lines a top of 40 becomes 11. The test for empty keeps size() - 1 from wrapping round.
    const size_t top = std::min(browser.card.top, lines.empty() ? 0 : lines.size() - 1);
    for (size_t k = top; k < lines.size() && row <= last_row; ++k) {
      put_cut_text(screen, row, 0, lines[k].label, labels - 1, Style::plain);
      row = put_wrapped(screen, row, labels, lines[k].value, last_row);
    }
  }
  draw_status(screen, layout.status_row, status_of_view(browser), "");
  draw_key_line(screen, layout.help_row, contact_keys());
}

// A form row's label: the field's, the line's, or "type" under a line.
std::string row_label(const FormState& form, const FormRow& row) {
  if (row.field) return std::string(field_labels[*row.field]);
  const DetailLine& line = form.lines[row.line];
  if (!row.types) return line_label(line);
  // A preferred detail has its value up among the fields, so its types row needs the full label
  // ("E-mail type"). Other types rows come under their own value, where an indented "type" is
  // enough.
  return line.preferred ? line_label(line) + " type" : "  type";
}

void draw_form(const Browser& browser, screen::Screen& screen, const Layout& layout) {
  draw_title(screen, layout, browser.form.adding ? "New contact" : "Edit contact");
  const Area area = area_of(layout, screen.rows);
  const int labels = label_width(screen.columns);
  const int width = screen.columns - labels;
  const std::vector<FormRow> rows = form_rows(browser.form);
  // The rows shown: all that fit, from the one that keeps the current row in view.
  const size_t first = area.rows > 0 && browser.form.field >= static_cast<size_t>(area.rows)
                           ? browser.form.field - static_cast<size_t>(area.rows) + 1
                           : 0;
  for (size_t k = first; k < rows.size(); ++k) {
    const int row = area.top + static_cast<int>(k - first);
    if (row >= area.top + area.rows) break;
    put_cut_text(screen, row, 0, row_label(browser.form, rows[k]), labels - 1, Style::plain);
    const FormRow& at = rows[k];
    // A copy again, so that scrolling it to its cursor leaves the form's own state alone.
    FieldEditor field = at.field   ? browser.form.fields[*at.field]
                        : at.types ? browser.form.lines[at.line].types
                                   : browser.form.lines[at.line].value;
    terminal::scroll_to_cursor(field, width, browser.mode);
    put_field(screen, row, labels, field, width);
    // While a question is open the keys answer it, so no cursor is shown in the field.
    if (k == browser.form.field && browser.question == Question::none && width > 0) {
      screen.cursor_shown = true;
      screen.cursor_row = row;
      screen.cursor_column = std::min(
          screen.columns - 1, labels + terminal::cursor_column(field, browser.mode) - field.scroll);
    }
  }
  draw_status(screen, layout.status_row, status_of_view(browser), "");
  draw_key_line(screen, layout.help_row, form_keys());
}

void draw_help(const Browser& browser, screen::Screen& screen, const Layout& layout) {
  draw_title(screen, layout, "Keys");
  const std::vector<std::string> lines = help_lines(browser);
  const Area area = area_of(layout, screen.rows);
  // The sizes are compared before subtracting because they are unsigned. With 50 lines and 20 rows
  // the last top is 30, so the last page is a full one.
  const size_t most_top = lines.size() > static_cast<size_t>(area.rows)
                              ? lines.size() - static_cast<size_t>(area.rows)
                              : 0;
  const size_t top = std::min(browser.help.top, most_top);
  for (int r = 0; r < area.rows && top + static_cast<size_t>(r) < lines.size(); ++r) {
    put_cut_text(screen, area.top + r, 0, lines[top + static_cast<size_t>(r)], screen.columns,
                 Style::plain);
  }
  draw_status(screen, layout.status_row, browser.message, "");
  draw_key_line(screen, layout.help_row, help_keys());
}

struct Section {
  std::string_view title;
  std::span<const KeyBinding> keys;
};

// The help is about the view it was opened from, and for the list it depends on whether the filter
// line was being typed in.
std::vector<Section> sections_for(View view, bool filtering) {
  switch (view) {
    case View::list:
      if (filtering) return {{"On the filter line", filter_keys()}};
      return {{"In the list", list_keys()}};
    case View::contact:
      return {{"In the contact's view", contact_keys()}};
    case View::form:
      return {{"In the form", form_keys()}};
    case View::help:
      return {{"On the help screen", help_keys()}};
  }
  return {};
}

constexpr int key_column = 20;

void add_binding_line(std::vector<std::string>& lines, std::string_view name,
                      std::string_view help) {
  std::string line = "  " + std::string(name);
  // The help texts line up at column 20: "  Up" is 4 long and gets 16 blanks. A name of 18 or more
  // characters leaves no room, so it gets a single blank; the size is cast to int because the
  // difference may be negative.
  line.append(static_cast<size_t>(std::max(1, key_column - static_cast<int>(line.size()))), ' ');
  lines.push_back(line + std::string(help));
}

// True where plain characters go into a text, which is where the editing keys need a section of
// their own in the help.
bool edits_text(View view, bool filtering) {
  return view == View::form || (view == View::list && filtering);
}

}  // namespace

std::vector<std::string> help_lines(const Browser& browser) {
  std::vector<std::string> lines;
  for (const Section& section : sections_for(browser.help.from, browser.list.filtering)) {
    lines.push_back(std::string(section.title) + ":");
    for (const KeyBinding& binding : section.keys) {
      add_binding_line(lines, binding.name, binding.help);
    }
  }
  if (edits_text(browser.help.from, browser.list.filtering)) {
    lines.emplace_back("Editing the text (other characters are typed in):");
    for (const terminal::Binding<terminal::FieldEdit>& binding : terminal::field_editing_keys()) {
      add_binding_line(lines, binding.name, binding.help);
    }
  }
  lines.emplace_back("Questions: y answers yes, any other key no.");
  return lines;
}

// Made from the same key tables as the help screen, so a binding changed there changes both. Names
// and help texts go in as they are, so a | in one of them would end its cell early.
std::string keys_as_markdown() {
  const Section sections[] = {{"in the list", list_keys()},
                              {"on the filter line", filter_keys()},
                              {"in the contact's view", contact_keys()},
                              {"in the form", form_keys()},
                              {"on the help screen", help_keys()}};
  std::string out;
  for (const Section& section : sections) {
    out += "| key | " + std::string(section.title) + " |\n|---|---|\n";
    for (const KeyBinding& binding : section.keys) {
      out += "| " + std::string(binding.name) + " | " + std::string(binding.help) + " |\n";
    }
    out += "\n";
  }
  out += "| key | editing the text of the filter or a field (other characters are typed in) |\n";
  out += "|---|---|\n";
  for (const terminal::Binding<terminal::FieldEdit>& binding : terminal::field_editing_keys()) {
    out += "| " + std::string(binding.name) + " | " + std::string(binding.help) + " |\n";
  }
  return out;
}

// Each call starts from a blank screen and only reads the browser, so nothing of an earlier
// drawing can stay behind.
screen::Screen draw(const Browser& browser) {
  screen::Screen screen = screen::blank_screen(browser.columns, browser.rows, browser.mode);
  const Layout layout = layout_for(screen.rows);
  switch (browser.view) {
    case View::list:
      draw_list(browser, screen, layout);
      break;
    case View::contact:
      draw_contact(browser, screen, layout);
      break;
    case View::form:
      draw_form(browser, screen, layout);
      break;
    case View::help:
      draw_help(browser, screen, layout);
      break;
  }
  // The colours go on last, over the finished rows: the views draw the status line inverse, and
  // paint_part has to find that style to replace it.
  paint_part(screen, layout.header_row, browser.settings.colours.header);
  paint_part(screen, layout.status_row, browser.settings.colours.status);
  return screen;
}

}  // namespace nw::browse
