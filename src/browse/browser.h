// The full-screen browser of the book as pure logic: the list of contacts (sorted, filtered,
// with a cursor), the contact shown whole, the form that edits or adds one, and the questions
// asked before a deletion, a discard or a second contact of a name. Keys go in, a screen buffer
// comes out; the terminal itself is the caller's (cli/browse_command.cpp).
//
// Guarantees:
// - The list holds every contact of the book, sorted by last then first name (or first then
//   last), ignoring case; the filter keeps those interchange::contact_contains() finds the
//   filter's text in, so the browser finds what `namewell search` finds.
// - A change (an add, an edit, a deletion) goes through the contacts layer's own operations and
//   is reported saved only once contacts::keep_change() kept it on stable storage. A change not
//   kept leaves the form open with everything typed, and the status line says why.
// - Drawing puts every text through the screen buffer, so stored control characters show as
//   "?"; any size from one cell works, and 40 x 15 upwards shows every part.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "contact/contact.h"
#include "contacts/book.h"
#include "screen/screen.h"
#include "terminal/field_editor.h"
#include "terminal/text_mode.h"

namespace nw::browse {

struct Entry {
  int64_t key = 0;  // the contact's record key
  contacts::Contact contact;
};

enum class SortBy { last_name, first_name };
enum class View { list, contact, form };
enum class Question { none, delete_contact, discard_changes, same_name };

struct Browser {
  contacts::Book* book = nullptr;
  terminal::TextMode mode = terminal::TextMode::bytes;
  int columns = 80;
  int rows = 24;

  std::vector<Entry> entries;  // every contact of the book, in no particular order
  std::vector<size_t> sorted;  // entries in the sort order
  std::vector<size_t> shown;   // sorted, filtered
  SortBy sort_by = SortBy::last_name;
  terminal::FieldEditor filter;
  std::string filtered_by;             // the filter text `shown` was made for
  bool filtering = false;              // keys go to the filter line
  size_t cursor = 0;                   // an index into shown
  size_t top = 0;                      // the first of shown on the screen
  std::array<int, 4> column_widths{};  // name, e-mail, phone, city: the widest of each

  View view = View::list;
  Question question = Question::none;
  std::array<terminal::FieldEditor, contacts::field_count> form;
  size_t form_field = 0;
  bool adding = false;
  size_t editing = 0;  // the entry the form edits, or the one shown
  contacts::Contact before_edit;

  std::string message;  // shown on the status line until the next key
  bool quit = false;
};

// Reads every contact of the open book into a browser for a screen of the size.
Browser open_browser(contacts::Book& book, terminal::TextMode mode, int columns, int rows);
void resize(Browser& browser, int columns, int rows);
// Applies one key (terminal/keys.h codes).
void press_key(Browser& browser, int key);
// The screen that shows the browser.
screen::Screen draw(const Browser& browser);

}  // namespace nw::browse
