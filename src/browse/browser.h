// The full-screen browser's terminal-free core: the list of contacts (sorted by a chosen column,
// filtered, marked, with a cursor), the contact shown whole, the form that edits or adds one,
// the help screen, and the questions asked before a deletion, a discard, a merge or an
// overwrite. Keys go in, a screen buffer comes out; the book and every thread are behind the
// seam (book_seam.h), the terminal is the caller's (cli/browse_command.cpp).
//
// Guarantees:
// - Each view's keys are one table of bindings (keys, name, help, action): the dispatch, the
//   short help line, the help screen (`?`, or F1 where letters are typed) and the README's key
//   tables are all read from it, so a key does something exactly when the help shows it.
// - The list holds every contact the last reading of the book saw, sorted by the chosen column
//   ignoring case and accents as the search folds them; the filter keeps those
//   interchange::contact_contains() finds its text in, so the browser finds what
//   `namewell search` finds.
// - No file, lock or part of the store is held between keys: the seam reads as a reader and
//   writes as a short-lived writer. A change is reported done only once the seam kept it; one
//   not kept leaves the form (or the list) as it was, and the status line says why. A contact
//   changed by another program since the browser last read it is not overwritten without a
//   question.
// - Another program's change is seen at the next key or idle tick (check_outside()): the book is
//   read again and the cursor stays on the same contact (the nearest one when it is gone).
// - The contact's view shows every detail of the card (as `namewell show` writes them), read for
//   that contact alone when it is opened: the list never reads details. The form edits them
//   beside the eight fields, with lines added (Ctrl-O) and removed (Ctrl-D) for e-mails, phones
//   and addresses, and saves the contact and its details in one write; details it does not show
//   are kept as stored. Details changed by another program since the form opened ask before
//   they are overwritten, as the fields do.
// - `u` undoes this session's changes one by one, newest first, each as one write.
// - Drawing puts every text through the screen buffer, so stored control characters show as
//   "?"; any size from one cell works: each row belongs to one part (list, status, help), and
//   the parts give way in that order from the top as rows run out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "browse/book_seam.h"
#include "browse/card_form.h"
#include "contact/contact.h"
#include "contact/readable.h"
#include "contacts/book.h"
#include "screen/screen.h"
#include "terminal/bindings.h"
#include "terminal/field_editor.h"
#include "terminal/text_mode.h"

namespace nw::browse {

// A column of the list: the name ("Last, First", or "First Last" when sorted by first name) or
// one field of the contact.
enum class ColumnKind : unsigned char {
  name,
  first_name,
  last_name,
  street,
  city,
  state,
  zip_code,
  phone,
  email
};

// The colours of the header row, the contact under the cursor and the status line; the
// terminal's own (and inverse video for the cursor and the status line) where none is given.
// A part given colours shows in them instead of in inverse video.
struct Colours {
  screen::Paint header;
  screen::Paint selection;
  screen::Paint status;
};

// What the program's configuration (or its options) gives the browser.
struct Settings {
  std::vector<ColumnKind> columns = {ColumnKind::name, ColumnKind::email, ColumnKind::phone,
                                     ColumnKind::city};
  // The mail program's command line; `m` runs it with the address for %s in it (as one more
  // argument when it has none). Empty: no mail program, and `m` says so.
  std::string mail_command;
  bool sort_by_first_name = false;  // the list starts sorted by first name
  Colours colours;
};

// The columns a --fields list names ("name,email,phone,city": the name column, or a field by its
// name, first_name to email); empty when a word is none of them (*bad then names it).
std::vector<ColumnKind> columns_named(std::string_view list, std::string* bad);
// The names --fields takes, in the order the help lists them.
std::string column_names();

enum class View { list, contact, form, help };
enum class Question {
  none,
  delete_contacts,
  discard_changes,
  same_name,
  overwrite,
  merge_field,
};

// One step `u` takes back: the changes that undo it, and what it was.
struct UndoStep {
  std::vector<Change> changes;
  std::string what;  // "the deletion of Ann Lee"
};

// A merge under way: the contacts merged, the contact made of them, the field asked about.
struct Merge {
  std::vector<size_t> from;  // entries, the first kept
  contacts::Contact merged;
  size_t field = 0;                  // the field the question asks about
  std::vector<std::string> choices;  // the different texts of that field
};

// The list: every entry with its sort key and mark, the order, the filter, the cursor.
struct ListState {
  std::vector<Entry> entries;          // every contact read, and those added since; never reordered
  std::vector<char> alive;             // per entry: false once deleted
  std::vector<std::string> sort_keys;  // per entry, for the sort chosen
  std::vector<size_t> sorted;          // the live entries in the sort order
  std::vector<size_t> shown;           // sorted, filtered (or the duplicates)
  size_t sort_choice = 0;              // an index into sort_choices()
  terminal::FieldEditor filter;
  std::string filtered_by;   // the filter text `shown` was made for
  size_t cursor = 0;         // an index into shown
  size_t top = 0;            // the first of shown on the screen
  std::vector<int> widest;   // per column: the widest text it holds
  std::vector<char> marked;  // per entry
  size_t marked_count = 0;
  bool no_book = false;     // the last reading found no book: the first save makes it
  bool reversed = false;    // the sort reversed
  bool filtering = false;   // keys go to the filter line
  bool duplicates = false;  // shown holds the duplicates, group by group
};

// The contact the contact's view shows: its details read when the view opened on it (or the
// book was read again), in step with its fields.
struct CardState {
  std::vector<contact::Property> details;
  size_t top = 0;  // the first line shown
};

// The form that edits a contact (the one of the browser's `editing` key) or adds one: the eight
// fields, then the lines of its details (card_form.h).
struct FormState {
  std::array<terminal::FieldEditor, contacts::field_count> fields;
  contacts::Contact before;                // the contact as the form was opened on it
  std::vector<contact::Property> stored;   // its details as stored then
  std::vector<contact::Property> details;  // the same, in step with `before`
  std::vector<DetailLine> lines;
  bool details_read = true;  // false: they could not be read, and the form keeps them as stored
  size_t field = 0;          // the row being edited (an index into form_rows())
  bool adding = false;
};

// A row of the form: one of the eight fields, or a detail line's value or its types.
struct FormRow {
  std::optional<size_t> field;  // the field, else the line
  size_t line = 0;
  bool types = false;
};
std::vector<FormRow> form_rows(const FormState& form);

struct HelpState {
  size_t top = 0;          // the first line shown
  View from = View::list;  // the view it goes back to
};

// A write that waits for an answer (the overwrite question), with what to say once kept.
struct PendingWrite {
  std::vector<Change> changes;
  std::string done;       // the message once kept
  std::string undo_what;  // the undo step's name
};

struct Browser {
  BookSeam* seam = nullptr;
  Settings settings;
  ListState list;
  FormState form;
  CardState card;
  HelpState help;
  PendingWrite pending;
  std::vector<UndoStep> undo;
  Merge merge;
  std::string message;  // shown on the status line until the next key
  // Set by `m`: the address the caller runs the mail command on (then clears it).
  std::string mail_to;
  int64_t editing = 0;  // the key of the contact the contact's view shows or the form edits
  terminal::TextMode mode = terminal::TextMode::bytes;
  int columns = 80;
  int rows = 24;
  View view = View::list;
  Question question = Question::none;
  bool quit = false;
};

using Action = void (*)(Browser& browser);
using KeyBinding = terminal::Binding<Action>;

// The bindings of the list, the filter line, the contact's view, the form and the help screen.
std::span<const KeyBinding> list_keys();
std::span<const KeyBinding> filter_keys();
std::span<const KeyBinding> contact_keys();
std::span<const KeyBinding> form_keys();
std::span<const KeyBinding> help_keys();
// The bindings that keys go to now, and that the help line shows: the view's, or the filter
// line's while the list is filtering.
std::span<const KeyBinding> active_keys(const Browser& browser);
// The help screen's lines for the view it was opened from, made from the bindings.
std::vector<std::string> help_lines(const Browser& browser);
// The key tables as the README shows them (Markdown), made from the bindings.
std::string keys_as_markdown();

// A browser of the first reading of the book through the seam, for a screen of the size.
Browser open_browser(BookSeam& seam, Reading first, Settings settings, terminal::TextMode mode,
                     int columns, int rows);
void resize(Browser& browser, int columns, int rows);
// Applies one key (terminal/keys.h codes); terminal::key_idle only looks for outside changes.
void press_key(Browser& browser, int key);
// After the caller ran the mail program for mail_to: its exit status, or nothing when it could
// not be started; the status line says so.
void mail_ended(Browser& browser, std::optional<int> status);
// Reads the book again when another program changed it (not while a question waits for its
// answer); true when it did.
bool check_outside(Browser& browser);
// The screen that shows the browser.
screen::Screen draw(const Browser& browser);
// The lines of the contact's view: the eight fields, then every detail the fields do not already
// say (an e-mail, phone or address with types shows again, with them), as `namewell show`
// writes them.
std::vector<contact::ReadableLine> card_lines(const Browser& browser);

// The sorts `s` cycles through for the columns: their status-line names.
std::vector<std::string> sort_choices(const Settings& settings);
// The contact's preferred address for mail: its e-mail, the first when it holds several.
std::string preferred_address(const contacts::Contact& contact);

}  // namespace nw::browse
