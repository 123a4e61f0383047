/*
 * Keeps a full-screen contact list, a one-contact view and an edit form as state in a Browser:
 * press_key changes that state and draw turns it into a Screen without touching it. The contacts
 * are read into `entries` once; `sorted` and `shown` hold indexes into it, so entries_changed
 * rebuilds both after an add, an edit, a deletion or a new sort order. Saving and deleting go to
 * the book first, and `entries` follows when the change was kept. A pending question takes the
 * next key before the view does. The book must outlive the Browser, which points to it.
 */
#include "browse/browser.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <thread>
#include <utility>

#include <namewell/value.h>

#include "interchange/search.h"
#include "terminal/display_text.h"
#include "terminal/keys.h"

namespace nw::browse {

namespace {

using contacts::Contact;
using contacts::Field;
using screen::Style;
using terminal::FieldEditor;

constexpr int key_tab = 9;
constexpr int key_escape = 27;

// The rows around the list: the column header above, the status and key help lines below.
constexpr int header_rows = 1;
// draw_status and draw_help place these two rows at rows - 2 and rows - 1 themselves, so a change
// here must be made there too, and in the rows - 3 limits of the contact view and the form.
constexpr int footer_rows = 2;

constexpr std::array<std::string_view, contacts::field_count> field_labels = {
    "First name", "Last name", "Street", "City", "State", "Zip code", "Phone", "E-mail"};
constexpr int label_columns = 12;

// The list's columns, most useful first; each gives way down to its least width, the least
// useful first, when the terminal is narrow.
struct ListColumn {
  std::string_view title;
  int least;
  int most;
};
// A column's position here is also its index in column_widths, in give_way_order and in the text
// arrays of measure_columns and draw_list, so a column moved or added here must be moved or added
// there.
constexpr std::array<ListColumn, 4> list_columns = {
    ListColumn{"Name", 10, 32}, ListColumn{"E-mail", 10, 36}, ListColumn{"Phone", 8, 20},
    ListColumn{"City", 4, 24}};
constexpr std::array<size_t, 4> give_way_order = {3, 0, 1, 2};

int list_rows(const Browser& browser) {
  return std::max(1, browser.rows - header_rows - footer_rows);
}

bool is_enter(int key) {
  return key == 13 || key == 10;
}

std::string name_in_list(const Contact& contact, SortBy sort_by) {
  const std::string& first = contact[Field::first_name];
  const std::string& last = contact[Field::last_name];
  if (sort_by == SortBy::first_name || last.empty() || first.empty()) {
    return first.empty() || last.empty() ? first + last : first + " " + last;
  }
  return last + ", " + first;
}

// The sort key of a name: folded as the search compares it, so "Müller" sorts beside "Muller".
std::string folded(std::string_view text) {
  std::string out;
  interchange::append_search_folded(out, text);
  return out;
}

void sort_entries(Browser& browser) {
  const Field major = browser.sort_by == SortBy::last_name ? Field::last_name : Field::first_name;
  const Field minor = major == Field::last_name ? Field::first_name : Field::last_name;
  std::vector<std::string> keys;
  keys.reserve(browser.entries.size());
  for (const Entry& entry : browser.entries) {
    // The zero byte sorts below all other bytes, so a short major name comes before a longer one
    // that begins with it, whatever the minor names are: "Lee" with "Zoe" sorts before "Leeds"
    // with "Ann".
    keys.push_back(folded(entry.contact[major]) + '\0' + folded(entry.contact[minor]));
  }
  browser.sorted.resize(browser.entries.size());
  for (size_t k = 0; k < browser.sorted.size(); ++k) browser.sorted[k] = k;
  // The indexes are sorted and `entries` keeps its order, so an entry's index stays valid through
  // a change of sort order. Entries with equal keys stay in the order they have in `entries`.
  std::stable_sort(browser.sorted.begin(), browser.sorted.end(),
                   [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
}

void measure_columns(Browser& browser) {
  std::array<int, 4> widest{};
  for (size_t k = 0; k < widest.size(); ++k) {
    widest[k] = static_cast<int>(list_columns[k].title.size());
  }
  for (const Entry& entry : browser.entries) {
    const std::array<std::string_view, 4> texts = {
        entry.contact[Field::first_name], entry.contact[Field::email], entry.contact[Field::phone],
        entry.contact[Field::city]};
    // The name column holds both names and ", ".
    widest[0] =
        std::max(widest[0], terminal::display_width(entry.contact[Field::last_name], browser.mode) +
                                terminal::display_width(texts[0], browser.mode) + 2);
    for (size_t k = 1; k < texts.size(); ++k) {
      widest[k] = std::max(widest[k], terminal::display_width(texts[k], browser.mode));
    }
  }
  for (size_t k = 0; k < widest.size(); ++k) {
    browser.column_widths[k] = std::min(widest[k], list_columns[k].most);
  }
}

// The columns' widths at the browser's width: each as wide as its widest text (up to its most),
// the least useful giving way first; the name takes what is left over.
std::array<int, 4> widths_at(const Browser& browser) {
  std::array<int, 4> widths = browser.column_widths;
  const int room = browser.columns - static_cast<int>(widths.size() - 1);
  auto total = [&widths] { return widths[0] + widths[1] + widths[2] + widths[3]; };
  // With widths 32, 36, 20 and 24 on 80 columns, room is 77 and the total 112: City drops to its
  // least, 4, which leaves 92, then Name gives up the last 15 and becomes 17. Below 35 columns
  // even the least widths and their three gaps do not fit.
  for (size_t k : give_way_order) {
    if (total() <= room) break;
    widths[k] = std::max(list_columns[k].least, widths[k] - (total() - room));
  }
  if (total() < room) widths[0] += room - total();
  return widths;
}

// The entries of `from` (in its order) that hold the needle.
std::vector<size_t> entries_holding(const std::vector<Entry>& entries,
                                    const std::vector<size_t>& from, size_t begin, size_t end,
                                    const interchange::SearchNeedle& needle) {
  std::vector<size_t> found;
  std::string scratch;
  for (size_t k = begin; k < end; ++k) {
    if (interchange::contact_contains(entries[from[k]].contact, needle, scratch)) {
      found.push_back(from[k]);
    }
  }
  return found;
}

// The same over a large list, split into runs looked at side by side on the machine's cores (the
// first letter of a filter looks at every contact), the runs' results joined in order.
constexpr size_t least_run = 20000;
constexpr unsigned most_runs = 8;

std::vector<size_t> entries_holding(const std::vector<Entry>& entries,
                                    const std::vector<size_t>& from,
                                    const interchange::SearchNeedle& needle) {
  // Fewer than 40000 entries make one run, searched on the calling thread; 50000 on eight cores
  // make two runs of 25000. The library may report 0 cores, hence the floor of 1 below.
  const size_t by_size = std::max<size_t>(1, from.size() / least_run);
  const size_t runs =
      std::min<size_t>({by_size, std::max(1U, std::thread::hardware_concurrency()), most_runs});
  if (runs == 1) return entries_holding(entries, from, 0, from.size(), needle);
  std::vector<std::vector<size_t>> found(runs);
  std::vector<std::thread> workers;
  const size_t run_length = (from.size() + runs - 1) / runs;
  for (size_t r = 0; r < runs; ++r) {
    const size_t begin = std::min(from.size(), r * run_length);
    const size_t end = std::min(from.size(), begin + run_length);
    // Each worker writes its own element of `found`, sized beforehand, and otherwise reads shared
    // data, so no lock is needed. r, begin and end are captured by value because they change or
    // end with each pass of the loop; what is captured by reference lives until the joins below
    // are done.
    workers.emplace_back(
        [&, r, begin, end] { found[r] = entries_holding(entries, from, begin, end, needle); });
  }
  std::vector<size_t> joined;
  for (size_t r = 0; r < runs; ++r) {
    workers[r].join();
    joined.insert(joined.end(), found[r].begin(), found[r].end());
  }
  return joined;
}

// Makes `shown` of the entries of `from` that hold the filter's text, the cursor on the first.
void filter_from(Browser& browser, std::vector<size_t> from) {
  const std::string& text = browser.filter.text;
  if (text.empty()) {
    browser.shown = std::move(from);
  } else {
    const interchange::SearchNeedle needle = interchange::make_search_needle(text);
    browser.shown = entries_holding(browser.entries, from, needle);
  }
  browser.filtered_by = text;
  browser.cursor = 0;
  browser.top = 0;
}

// Makes `shown` for the filter's text when it changed. A longer text that starts with the one
// `shown` was made for only narrows it (every word and letter it asks for is asked for still),
// so typing one more letter looks only at what is shown.
void apply_filter(Browser& browser) {
  const std::string& text = browser.filter.text;
  // press_in_filter comes here after each key, also after one that moved the cursor in the list;
  // without this return such a key would send the cursor back to the first row.
  if (text == browser.filtered_by) return;
  const bool narrows = !browser.filtered_by.empty() && text.starts_with(browser.filtered_by);
  // From "mu" to "mul" the shown entries are moved in and searched; from "mul" back to "mu" the
  // search starts from a copy of `sorted`, because contacts dropped before may match again.
  filter_from(browser, narrows ? std::move(browser.shown) : browser.sorted);
}

// Needed when the entries or their order changed under the same filter text: apply_filter would
// return at once and leave old indexes in `shown`.
void refilter_from_scratch(Browser& browser) {
  filter_from(browser, browser.sorted);
}

// Clamps the cursor to the shown entries, then scrolls by the least that brings it into view: with
// a page of 10, top 5 and cursor 25, top becomes 16 and the cursor stands on the last row.
void keep_cursor_on_screen(Browser& browser) {
  const size_t page = static_cast<size_t>(list_rows(browser));
  if (browser.shown.empty()) {
    browser.cursor = browser.top = 0;
    return;
  }
  browser.cursor = std::min(browser.cursor, browser.shown.size() - 1);
  if (browser.cursor < browser.top) browser.top = browser.cursor;
  if (browser.cursor >= browser.top + page) browser.top = browser.cursor - page + 1;
}

// Puts the cursor on the entry when it is shown.
void point_at(Browser& browser, size_t entry) {
  const auto at = std::find(browser.shown.begin(), browser.shown.end(), entry);
  if (at != browser.shown.end()) browser.cursor = static_cast<size_t>(at - browser.shown.begin());
  keep_cursor_on_screen(browser);
}

// After the entries changed: sorted, filtered and measured again, the cursor on `entry`.
void entries_changed(Browser& browser, size_t entry) {
  sort_entries(browser);
  measure_columns(browser);
  refilter_from_scratch(browser);
  point_at(browser, entry);
}

// Returns true for a cursor key even when the cursor could not move, so the callers do not go on
// to take it for text or a command. The bounds are tested before subtracting because the positions
// are unsigned.
bool move_cursor(Browser& browser, int key) {
  const size_t page = static_cast<size_t>(list_rows(browser));
  const size_t count = browser.shown.size();
  size_t& cursor = browser.cursor;
  switch (key) {
    case terminal::key_up:
      if (cursor > 0) --cursor;
      break;
    case terminal::key_down:
      if (cursor + 1 < count) ++cursor;
      break;
    case terminal::key_page_up:
      cursor = cursor > page ? cursor - page : 0;
      break;
    case terminal::key_page_down:
      cursor = count == 0 ? 0 : std::min(count - 1, cursor + page);
      break;
    case terminal::key_home:
      cursor = 0;
      break;
    case terminal::key_end:
      cursor = count == 0 ? 0 : count - 1;
      break;
    default:
      return false;
  }
  keep_cursor_on_screen(browser);
  return true;
}

bool has_selection(const Browser& browser) {
  return browser.cursor < browser.shown.size();
}

size_t selected_entry(const Browser& browser) {
  return browser.shown[browser.cursor];
}

// Opens the form on a new contact, or on the entry's.
void open_form(Browser& browser, bool adding, size_t entry = 0) {
  browser.adding = adding;
  if (!adding) browser.editing = entry;
  // The form is compared with this to tell whether Escape would lose anything and whether a name
  // was changed. A new contact compares with an empty one and leaves `editing` alone, having no
  // entry yet.
  browser.before_edit = adding ? Contact{} : browser.entries[browser.editing].contact;
  for (size_t k = 0; k < contacts::field_count; ++k) {
    browser.form[k] = terminal::field_with(browser.before_edit.fields[k]);
  }
  browser.form_field = 0;
  browser.view = View::form;
}

Contact form_contact(const Browser& browser) {
  Contact contact;
  for (size_t k = 0; k < contacts::field_count; ++k) contact.fields[k] = browser.form[k].text;
  return contact;
}

// "Not saved: <reason>." when a change was not kept.
void report_not_kept(Browser& browser, std::string_view what,
                     const contacts::ChangeOutcome& outcome) {
  std::string line = std::string(what);
  if (!outcome.reason.empty()) line += ": " + outcome.reason;
  if (browser.book->state != contacts::BookState::opened) line += "; the book is closed";
  browser.message = line + ".";
}

bool book_is_open(Browser& browser) {
  if (browser.book->state == contacts::BookState::opened) return true;
  browser.message = "The book is closed; nothing can be saved.";
  return false;
}

// The record number of the entry's contact now; 0 when it is gone from the book.
int64_t record_of_entry(const Browser& browser, size_t entry) {
  // Looked up from the key at each change, because a deletion moves the later records down by one
  // and a remembered record number would then mean another contact.
  return contacts::record_number_of_key(browser.entries[entry].key);
}

void save_form(Browser& browser) {
  if (!book_is_open(browser)) return;
  contacts::Book& book = *browser.book;
  const Contact contact = form_contact(browser);
  contacts::ChangeOutcome outcome;
  size_t entry = browser.editing;
  if (browser.adding) {
    const contacts::StoredContact stored =
        contacts::store_contact(contacts::record_of(contact), book.next_key);
    // The key used can lie past next_key when that one was taken, so next_key follows the key
    // returned: with 7 taken and 8 free, the contact gets 8 and next_key becomes 9.
    book.next_key = stored.key + 1;
    outcome = contacts::keep_change(book, stored.stored);
    if (outcome.kept) {
      browser.entries.push_back(Entry{stored.key, contact});
      entry = browser.entries.size() - 1;
    }
  } else {
    const int64_t number = record_of_entry(browser, entry);
    outcome = contacts::keep_change(
        book, number > 0 && contacts::replace_record(number, contacts::record_of(contact)));
    if (outcome.kept) browser.entries[entry].contact = contact;
  }
  // Returning before the view changes leaves the form open with what was typed, and `entries` has
  // not been touched, so the user can try again or cancel.
  if (!outcome.kept) return report_not_kept(browser, "Not saved", outcome);
  browser.view = View::list;
  browser.message = "Saved " + contacts::display_name(contact) + ".";
  entries_changed(browser, entry);
}

bool names_changed(const Browser& browser) {
  return browser.adding ||
         browser.form[Field::first_name].text != browser.before_edit[Field::first_name] ||
         browser.form[Field::last_name].text != browser.before_edit[Field::last_name];
}

void ask_to_save(Browser& browser) {
  if (!book_is_open(browser)) return;
  const Value first(browser.form[Field::first_name].text);
  const Value last(browser.form[Field::last_name].text);
  // The check is skipped when an edit leaves both names as they were, since the contact would find
  // itself: changing just a phone number saves without a question.
  if (names_changed(browser) && contacts::contact_exists(*browser.book, first, last)) {
    browser.question = Question::same_name;
    return;
  }
  save_form(browser);
}

void delete_selected(Browser& browser) {
  if (!book_is_open(browser)) return;
  // The contact view acts on `editing`, the list on the cursor. question_text chooses in the same
  // way, so the contact named in the question is the one deleted; a change to one needs the same
  // change in the other.
  const size_t entry = browser.view == View::contact ? browser.editing : selected_entry(browser);
  const int64_t number = record_of_entry(browser, entry);
  const contacts::ChangeOutcome outcome =
      contacts::keep_change(*browser.book, number > 0 && contacts::delete_record(number));
  if (!outcome.kept) return report_not_kept(browser, "Not deleted", outcome);
  browser.message = "Deleted " + contacts::display_name(browser.entries[entry].contact) + ".";
  // Later entries move down one index, which leaves `sorted` and `shown` out of date until
  // entries_changed runs. The name for the message has to be taken before this.
  browser.entries.erase(browser.entries.begin() + static_cast<std::ptrdiff_t>(entry));
  const size_t cursor = browser.cursor;
  browser.view = View::list;
  // entries.size() is an index that no entry has, so point_at finds nothing to point at. The old
  // cursor position is put back instead and lands on the contact that followed, or on the new last
  // one when the last was deleted.
  entries_changed(browser, browser.entries.size());
  browser.cursor = cursor;
  keep_cursor_on_screen(browser);
}

void answer_question(Browser& browser, int key) {
  // Cleared before the answer is acted on, so no question is left pending whatever happens next.
  // Any key but a small y, a capital Y included, means no and leaves the view as it was.
  const Question question = std::exchange(browser.question, Question::none);
  if (key != 'y') return;
  switch (question) {
    case Question::delete_contact:
      return delete_selected(browser);
    case Question::discard_changes:
      browser.view = View::list;
      return;
    case Question::same_name:
      return save_form(browser);
    case Question::none:
      return;
  }
}

void press_in_form(Browser& browser, int key) {
  size_t& field = browser.form_field;
  if (key == key_tab || key == terminal::key_down) {
    field = (field + 1) % contacts::field_count;
  } else if (key == terminal::key_shift_tab || key == terminal::key_up) {
    // Adding field_count - 1 steps back without taking the unsigned index below zero: with eight
    // fields, 0 becomes 7 and 5 becomes 4.
    field = (field + contacts::field_count - 1) % contacts::field_count;
  } else if (is_enter(key)) {
    ask_to_save(browser);
  } else if (key == key_escape) {
    const bool changed = browser.adding ? form_contact(browser) != Contact{}
                                        : form_contact(browser) != browser.before_edit;
    if (changed) {
      browser.question = Question::discard_changes;
    } else {
      browser.view = View::list;
    }
  } else {
    terminal::edit_field(browser.form[field], key, browser.mode);
  }
}

void press_in_contact(Browser& browser, int key) {
  if (key == key_escape || key == 'q') {
    browser.view = View::list;
  } else if (key == 'e') {
    open_form(browser, false, browser.editing);
  } else if (key == 'd') {
    browser.question = Question::delete_contact;
  }
}

void press_in_filter(Browser& browser, int key) {
  // Enter ends the typing but keeps the text, so the list stays narrowed while the command letters
  // work again; Escape drops the text as well.
  if (is_enter(key)) {
    browser.filtering = false;
  } else if (key == key_escape) {
    browser.filter = FieldEditor{};
    // Home and End are held back from move_cursor and go to the text being typed, while the up,
    // down and page keys still move through the matches.
    browser.filtering = false;
  } else if (key == terminal::key_home || key == terminal::key_end || !move_cursor(browser, key)) {
    terminal::edit_field(browser.filter, key, browser.mode);
  }
  apply_filter(browser);
}

void press_in_list(Browser& browser, int key) {
  if (move_cursor(browser, key)) return;
  if (is_enter(key) && has_selection(browser)) {
    browser.editing = selected_entry(browser);
    browser.view = View::contact;
  } else if (key == 'q') {
    browser.quit = true;
  } else if (key == 'a') {
    open_form(browser, true);
  } else if (key == 'e' && has_selection(browser)) {
    open_form(browser, false, selected_entry(browser));
  } else if (key == 'd' && has_selection(browser)) {
    browser.question = Question::delete_contact;
  } else if (key == 's') {
    browser.sort_by = browser.sort_by == SortBy::last_name ? SortBy::first_name : SortBy::last_name;
    // Taken before the rebuild, while the cursor and `shown` still belong together, so that the
    // cursor can follow the same contact to its place in the new order.
    const size_t entry = has_selection(browser) ? selected_entry(browser) : 0;
    entries_changed(browser, entry);
  } else if (key == key_escape) {
    browser.filter = FieldEditor{};
    apply_filter(browser);
  } else if (key == '/') {
    browser.filtering = true;
  } else if (key >= 32 && key <= 255 && key != 127) {
    // The key is passed on so that the first letter typed is not lost. Codes from 128 up are let
    // in for the bytes of characters beyond ASCII. The command letters were tested above, so with
    // a contact selected a filter that starts with a, d, e, q or s needs "/" first.
    browser.filtering = true;
    press_in_filter(browser, key);
  }
}

std::vector<Entry> read_entries() {
  std::vector<Entry> entries;
  const int64_t count = contacts::record_count();
  entries.reserve(static_cast<size_t>(count));
  Entry entry;
  for (int64_t i = 1; i <= count; ++i) {
    // Records that cannot be read as a contact are left out, so an entry's index says nothing
    // about its record number; the key stored with it is what ties the two together.
    if (!contacts::read_contact(i, &entry.contact)) continue;
    const std::optional<int64_t> key = contacts::record_key(i);
    if (!key) continue;
    entry.key = *key;
    entries.push_back(entry);
  }
  return entries;
}

// ---- drawing

// Text cut to the columns, its last shown column a "~" when something was cut.
void put_cell_text(screen::Screen& screen, int row, int column, std::string_view text, int width,
                   Style style) {
  const int used = screen::put_text(screen, row, column, text, style, width);
  if (used == width && terminal::display_width(text, screen.mode) > width && width > 0) {
    // Clears the last cell first, as it may hold the second column of a wide character. "Berlin"
    // in 4 columns was written as "Berl" and becomes "Ber~".
    screen::fill_row(screen, row, column + width - 1, 1, style);
    screen::put_text(screen, row, column + width - 1, "~", style, 1);
  }
}

// Puts the field's text from its scroll column on into `width` columns from (row, column); a
// wide character cut by the scroll column leaves its second column blank.
void put_field(screen::Screen& screen, int row, int column, const FieldEditor& field, int width) {
  const Style style = screen::cell_at(screen, row, column).style;
  std::string_view rest = field.text;
  int skipped = 0;
  while (!rest.empty() && skipped < field.scroll) {
    const size_t length = terminal::character_length(rest, screen.mode);
    skipped += terminal::display_width(rest.substr(0, length), screen.mode);
    rest.remove_prefix(length);
  }
  // With two-column characters and a scroll of 3, two characters are skipped, 4 columns in all, so
  // the offset is 1: the text starts one column further right and has one column less.
  const int offset = skipped - field.scroll;
  screen::put_text(screen, row, column + offset, rest, style, width - offset);
}

void draw_status(screen::Screen& screen, std::string_view left, std::string_view right) {
  const int row = screen.rows - 2;
  screen::fill_row(screen, row, 0, screen.columns, Style::inverse);
  const int right_width = terminal::display_width(right, screen.mode);
  const int right_column = std::max(0, screen.columns - right_width);
  // One column stays free between the two texts: on 80 columns "12 contacts" starts at column 69,
  // and the left text gets 68 columns, 0 to 67.
  screen::put_text(screen, row, 0, left, Style::inverse, std::max(0, right_column - 1));
  screen::put_text(screen, row, right_column, right, Style::inverse);
}

// The first of the help texts that fits the width (the last one, cut, when none does).
void draw_help(screen::Screen& screen, std::initializer_list<std::string_view> helps) {
  std::string_view chosen;
  for (std::string_view help : helps) {
    chosen = help;
    // The texts must come longest first and be plain ASCII, as bytes are counted for columns. At
    // 50 columns the list's help of 59 gives way to the one of 38.
    if (static_cast<int>(help.size()) <= screen.columns) break;
  }
  screen::put_text(screen, screen.rows - 1, 0, chosen, Style::plain);
}

std::string question_text(const Browser& browser) {
  switch (browser.question) {
    case Question::delete_contact: {
      const size_t entry =
          browser.view == View::contact ? browser.editing : selected_entry(browser);
      return "Delete " + contacts::display_name(browser.entries[entry].contact) + "? (y/n)";
    }
    case Question::discard_changes:
      return "Discard the changes? (y/n)";
    case Question::same_name:
      return "Another contact has this name. Save anyway? (y/n)";
    case Question::none:
      break;
  }
  return "";
}

std::string count_text(const Browser& browser) {
  const std::string all = std::to_string(browser.entries.size());
  if (browser.filter.text.empty())
    return all + (browser.entries.size() == 1 ? " contact" : " contacts");
  return std::to_string(browser.shown.size()) + " of " + all;
}

void draw_list(const Browser& browser, screen::Screen& screen) {
  const std::array<int, 4> widths = widths_at(browser);
  std::array<int, 4> starts{};
  // One blank column separates neighbours: widths 17, 36, 20 and 4 start at 0, 18, 55 and 76 and
  // end exactly at 80 columns.
  for (size_t k = 1; k < starts.size(); ++k) starts[k] = starts[k - 1] + widths[k - 1] + 1;
  screen::fill_row(screen, 0, 0, screen.columns, Style::bold);
  for (size_t k = 0; k < list_columns.size(); ++k) {
    screen::put_text(screen, 0, starts[k], list_columns[k].title, Style::bold, widths[k]);
  }
  const int page = list_rows(browser);
  for (int r = 0; r < page; ++r) {
    const size_t at = browser.top + static_cast<size_t>(r);
    if (at >= browser.shown.size()) break;
    const Contact& contact = browser.entries[browser.shown[at]].contact;
    const Style style = at == browser.cursor ? Style::inverse : Style::plain;
    const int row = header_rows + r;
    if (style == Style::inverse) screen::fill_row(screen, row, 0, screen.columns, style);
    const std::array<std::string, 4> texts = {name_in_list(contact, browser.sort_by),
                                              contact[Field::email], contact[Field::phone],
                                              contact[Field::city]};
    for (size_t k = 0; k < texts.size(); ++k) {
      put_cell_text(screen, row, starts[k], texts[k], widths[k], style);
    }
  }
  std::string left;
  if (browser.question != Question::none) {
    left = question_text(browser);
  } else if (browser.filtering || !browser.filter.text.empty()) {
    left = "/";
  } else if (!browser.message.empty()) {
    left = browser.message;
  } else {
    left = browser.sort_by == SortBy::last_name ? "by last name" : "by first name";
  }
  draw_status(screen, left, count_text(browser));
  // The bare "/" doubles as the sign that the filter is to be drawn. The messages end in "." and
  // the questions in "(y/n)", so neither can be mistaken for it.
  if (left == "/") {
    // A copy, because drawing must leave the browser as it is, while scroll_to_cursor adjusts the
    // scroll to the present width.
    FieldEditor filter = browser.filter;
    // With "3 of 120" on 80 columns this gives 69: the text takes columns 1 to 69 and stays clear
    // of the count, which starts at 72.
    const int width =
        std::max(1, screen.columns - 2 - static_cast<int>(count_text(browser).size()) - 1);
    terminal::scroll_to_cursor(filter, width, browser.mode);
    const int row = screen.rows - 2;
    put_field(screen, row, 1, filter, width);
    if (browser.filtering) {
      screen.cursor_shown = true;
      screen.cursor_row = row;
      screen.cursor_column = std::min(
          screen.columns - 1, 1 + terminal::cursor_column(filter, browser.mode) - filter.scroll);
    }
  }
  draw_help(screen, {"/ find  Enter show  a add  e edit  d delete  s sort  q quit",
                     "/find a add e edit d del s sort q quit"});
}

// Puts the text in rows of the width from (row, column) on; returns the next row.
int put_wrapped(screen::Screen& screen, int row, int column, std::string_view text, int last_row) {
  const int width = std::max(1, screen.columns - column);
  const std::string safe = terminal::safe_for_terminal(text, screen.mode);
  std::string_view rest = safe;
  // Runs at least once, so an empty field still takes up a row and the next label is not drawn
  // over its own.
  do {
    size_t taken = 0;
    int used = 0;
    while (taken < rest.size()) {
      const size_t length = terminal::character_length(rest.substr(taken), screen.mode);
      const int columns = terminal::character_width(rest.substr(taken, length), screen.mode);
      // Testing used > 0 lets a character wider than the whole width through by itself; otherwise
      // nothing would be taken and the loop would not end.
      if (used + columns > width && used > 0) break;
      used += columns;
      taken += length;
    }
    // Rows past last_row are counted but not drawn, which keeps a long text off the status line
    // and stops the loop in draw_contact.
    if (row <= last_row) screen::put_text(screen, row, column, rest.substr(0, taken), Style::plain);
    rest.remove_prefix(taken);
    ++row;
  } while (!rest.empty());
  return row;
}

void draw_contact(const Browser& browser, screen::Screen& screen) {
  const Contact& contact = browser.entries[browser.editing].contact;
  screen::fill_row(screen, 0, 0, screen.columns, Style::bold);
  screen::put_text(screen, 0, 0, contacts::display_name(contact), Style::bold);
  int row = 2;
  const int last_row = screen.rows - 3;
  for (size_t k = 0; k < contacts::field_count && row <= last_row; ++k) {
    screen::put_text(screen, row, 0, field_labels[k], Style::plain);
    row = put_wrapped(screen, row, label_columns, contact.fields[k], last_row);
  }
  const std::string left =
      browser.question != Question::none ? question_text(browser) : browser.message;
  draw_status(screen, left, "");
  draw_help(screen, {"Esc back  e edit  d delete", "Esc back e edit d del"});
}

void draw_form(const Browser& browser, screen::Screen& screen) {
  screen::fill_row(screen, 0, 0, screen.columns, Style::bold);
  screen::put_text(screen, 0, 0, browser.adding ? "New contact" : "Edit contact", Style::bold);
  const int width = std::max(1, screen.columns - label_columns);
  for (size_t k = 0; k < contacts::field_count; ++k) {
    const int row = 2 + static_cast<int>(k);
    // The last row above the status line is rows - 3, so eight fields from row 2 on need a screen
    // of 12 rows to show in full.
    if (row > screen.rows - 3) break;
    screen::put_text(screen, row, 0, field_labels[k], Style::plain, label_columns - 1);
    FieldEditor field = browser.form[k];
    terminal::scroll_to_cursor(field, width, browser.mode);
    put_field(screen, row, label_columns, field, width);
    // The cursor is hidden while a question is pending, because the next key answers it and does
    // not go into the field.
    if (k == browser.form_field && browser.question == Question::none) {
      screen.cursor_shown = true;
      screen.cursor_row = row;
      screen.cursor_column =
          std::min(screen.columns - 1,
                   label_columns + terminal::cursor_column(field, browser.mode) - field.scroll);
    }
  }
  const std::string left =
      browser.question != Question::none ? question_text(browser) : browser.message;
  draw_status(screen, left, "");
  draw_help(screen, {"Tab/Up/Down field  Enter save  Esc cancel", "Tab field Enter save Esc"});
}

}  // namespace

Browser open_browser(contacts::Book& book, terminal::TextMode mode, int columns, int rows) {
  Browser browser;
  browser.book = &book;
  browser.mode = mode;
  browser.entries = read_entries();
  resize(browser, columns, rows);
  sort_entries(browser);
  measure_columns(browser);
  refilter_from_scratch(browser);
  return browser;
}

// Sizes below 1 are raised to 1, and the list scrolls so that the cursor stays in view when the
// screen gets lower. The column widths need nothing here, as widths_at works them out again at
// each drawing.
void resize(Browser& browser, int columns, int rows) {
  browser.columns = std::max(1, columns);
  browser.rows = std::max(1, rows);
  keep_cursor_on_screen(browser);
}

void press_key(Browser& browser, int key) {
  // A message lasts until the next key. A resize clears it too but goes no further, so it cannot
  // count as the answer to a pending question.
  browser.message.clear();
  if (key == terminal::key_resized) return;
  if (browser.question != Question::none) return answer_question(browser, key);
  switch (browser.view) {
    case View::list:
      return browser.filtering ? press_in_filter(browser, key) : press_in_list(browser, key);
    case View::contact:
      return press_in_contact(browser, key);
    case View::form:
      return press_in_form(browser, key);
  }
}

screen::Screen draw(const Browser& browser) {
  // Each call starts from a blank screen, so nothing of the view drawn before is left over.
  screen::Screen screen = screen::blank_screen(browser.columns, browser.rows, browser.mode);
  switch (browser.view) {
    case View::list:
      draw_list(browser, screen);
      break;
    case View::contact:
      draw_contact(browser, screen);
      break;
    case View::form:
      draw_form(browser, screen);
      break;
  }
  return screen;
}

}  // namespace nw::browse
