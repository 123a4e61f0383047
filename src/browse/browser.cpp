/*
 * Turns key presses into changes to one Browser value and, through the seam, to the book.
 * press_key looks for outside changes first, then hands the key to an open question, to the active
 * view's key table, or to the text being typed. The list works with indexes into entries: sorted
 * is the whole order, shown is what the filter or the duplicates leave of it, and the cursor is a
 * position in shown. Writes go through commit, which brings the entries in line, stores the step
 * that undoes it, or asks about overwriting. Contacts are remembered across a reload by key, not
 * by index.
 */
#include "browse/browser.h"

#include <algorithm>
#include <utility>

#include "browse/duplicates.h"
#include "browse/layout.h"
#include "browse/list_model.h"
#include "contact/card.h"
#include "interchange/file_text.h"
#include "terminal/keys.h"

namespace nw::browse {

namespace {

using contacts::Contact;
using contacts::Field;
using terminal::FieldEditor;

// At least 1 even when the layout leaves no list rows. With a page of 0, keep_cursor_on_screen
// would set top to cursor + 1, past the cursor, and the page keys would not move.
size_t page_of(const Browser& browser) {
  return static_cast<size_t>(std::max(1, layout_for(browser.rows).list_rows));
}

// Restores the list's invariant after a change to shown, the cursor or the window: top <= cursor <
// top + page, and the cursor inside shown, or both 0 when nothing is shown. With a page of 10, top
// 0 and cursor 12, top becomes 3 and rows 3 to 12 are visible.
void keep_cursor_on_screen(Browser& browser) {
  const size_t page = page_of(browser);
  if (browser.list.shown.empty()) {
    browser.list.cursor = browser.list.top = 0;
    return;
  }
  // The empty list has returned above, so size() - 1 cannot wrap around.
  browser.list.cursor = std::min(browser.list.cursor, browser.list.shown.size() - 1);
  if (browser.list.cursor < browser.list.top) browser.list.top = browser.list.cursor;
  if (browser.list.cursor >= browser.list.top + page)
    browser.list.top = browser.list.cursor - page + 1;
}

// Ask this before selected_entry, which indexes shown without a check. It is false for an empty
// list, where the cursor rests at 0.
bool has_selection(const Browser& browser) {
  return browser.list.cursor < browser.list.shown.size();
}

// Gives an index into entries, not a row of the list. It stays meaningful when shown is made
// again, which is why callers take it before a sort or a rebuild and pass it to point_at
// afterwards.
size_t selected_entry(const Browser& browser) {
  return browser.list.shown[browser.list.cursor];
}

// Puts the cursor on the entry when it is shown.
void point_at(Browser& browser, size_t entry) {
  // When the entry is not shown the cursor keeps its row, and is only brought back into range if
  // the list became shorter.
  const auto at = std::find(browser.list.shown.begin(), browser.list.shown.end(), entry);
  if (at != browser.list.shown.end())
    browser.list.cursor = static_cast<size_t>(at - browser.list.shown.begin());
  keep_cursor_on_screen(browser);
}

// Makes `shown` afresh: the duplicates, or the sorted entries the filter keeps.
void show_from_scratch(Browser& browser) {
  // The duplicates take precedence over the filter; show_duplicates empties the filter's text on
  // the way in, so the two do not mix.
  if (browser.list.duplicates) {
    browser.list.shown.clear();
    for (const std::vector<size_t>& group :
         duplicate_groups(browser.list.entries, browser.list.sorted)) {
      browser.list.shown.insert(browser.list.shown.end(), group.begin(), group.end());
    }
  } else if (browser.list.filter.text.empty()) {
    // A copy, since shown may later be narrowed while sorted has to stay whole for the next
    // rebuild.
    browser.list.shown = browser.list.sorted;
  } else {
    browser.list.shown =
        browser.seam->holding(browser.list.entries, browser.list.sorted,
                              interchange::make_search_needle(browser.list.filter.text));
  }
  // Recorded on each rebuild, because apply_filter compares against it to tell whether shown is
  // out of date and whether it can be narrowed.
  browser.list.filtered_by = browser.list.filter.text;
}

// Makes `shown` for the filter's text when it changed, the cursor on the first. A longer text
// that starts with the one `shown` was made for only narrows it (every word and letter it asks
// for is asked for still), so typing one more letter looks only at what is shown.
void apply_filter(Browser& browser) {
  const std::string& text = browser.list.filter.text;
  if (text == browser.list.filtered_by) return;
  // Going from "an" to "ann" narrows; going back from "ann" to "an" does not, since contacts
  // dropped by the longer text must return. Every text starts with the empty one, so that case is
  // excluded and searches the whole sorted list.
  const bool narrows =
      !browser.list.filtered_by.empty() && text.starts_with(browser.list.filtered_by);
  if (narrows) {
    // holding keeps the order of the indexes it is given, so the narrowed list is still sorted.
    browser.list.shown = browser.seam->holding(browser.list.entries, browser.list.shown,
                                               interchange::make_search_needle(text));
    browser.list.filtered_by = text;
  } else {
    show_from_scratch(browser);
  }
  browser.list.cursor = browser.list.top = 0;
}

// The flags and marked_count must change together: the count alone decides whether a deletion
// takes the marked contacts or the one under the cursor.
void clear_marks(Browser& browser) {
  std::fill(browser.list.marked.begin(), browser.list.marked.end(), 0);
  browser.list.marked_count = 0;
}

// After the entries in `touched` changed (added, edited, deleted): sorted and shown again, the
// cursor on `entry` when it is shown, else kept where it was.
void entries_changed(Browser& browser, const std::vector<size_t>& touched, size_t entry) {
  // Has to come before show_from_scratch, which builds shown from sorted.
  resort_entries(browser, touched);
  // A mark left on a deleted entry would keep marked_count up for a contact that is gone, and
  // start_merge and chosen_entries go by that count.
  for (size_t k : touched) {
    if (!browser.list.alive[k] && browser.list.marked[k]) {
      browser.list.marked[k] = 0;
      --browser.list.marked_count;
    }
  }
  measure_entries(browser, touched);
  show_from_scratch(browser);
  // Callers pass entries.size() to mean no entry, so the range is checked before alive is indexed.
  if (entry < browser.list.entries.size() && browser.list.alive[entry]) {
    point_at(browser, entry);
  } else {
    keep_cursor_on_screen(browser);
  }
}

// ---- the contact's details

contact::Contact as_utf8(const Contact& stored) {
  // Builds a converted copy for keep_in_step and prefer_fields; the entry itself keeps its fields
  // as stored, which is what a later write compares as `before`.
  Contact utf8;
  for (size_t k = 0; k < contacts::field_count; ++k) {
    utf8.fields[k] = interchange::to_file_text(stored.fields[k]);
  }
  return utf8;
}

// The details of the contact under key as stored: read through the seam for this contact
// alone. Nothing, and the status line says so, when they could not be read.
std::optional<std::vector<contact::Property>> stored_details(Browser& browser, int64_t key) {
  // An empty list and no list differ: the first is a contact without details, the second a failed
  // read. Code that writes details must not take the second for the first, or it would replace
  // details it never saw.
  std::optional<std::vector<contact::Property>> details = browser.seam->details_of(key);
  if (!details) browser.message = "The contact's details could not be read.";
  return details;
}

// The contact's view on the contact under key: its details in step with its fields.
void load_card(Browser& browser, int64_t key) {
  // A key that is not in the list gives an index at or past the end. The card is emptied before
  // that is tested, so nothing of the previous contact remains.
  const size_t at = entry_of_key(browser, key);
  browser.card = CardState{};
  if (at >= browser.list.entries.size()) return;
  // After a failed read the card is still filled from the contact's fields, with stored_details'
  // message in the status line.
  browser.card.details = stored_details(browser, key).value_or(std::vector<contact::Property>{});
  contact::keep_in_step(as_utf8(browser.list.entries[at].contact), browser.card.details);
}

// ---- writing through the seam

// The changes that take the kept ones back: a deleted contact with the details it had.
std::vector<Change> undoing(const std::vector<Change>& changes, const WriteOutcome& outcome) {
  std::vector<Change> back;
  // Walks backwards, so the last change is taken back first. The test comes before the decrement,
  // which lets an unsigned k run through 2, 1, 0 for three changes and then stop.
  for (size_t k = changes.size(); k-- > 0;) {
    // Before and after trade places, so an addition becomes a deletion and a deletion becomes a
    // contact put back. The key comes from the outcome because an addition's own change still has
    // key 0.
    Change change{.key = outcome.keys[k],
                  .before = changes[k].after,
                  .after = changes[k].before,
                  .details_before = changes[k].details_after,
                  .details_after = changes[k].details_before};
    // A deletion made by delete_chosen names no details, so what it took is known only from the
    // outcome. The size is checked first, so a shorter details_removed is taken as nothing
    // removed.
    const bool removed_details =
        k < outcome.details_removed.size() && !outcome.details_removed[k].empty();
    if (!changes[k].after && removed_details) change.details_after = outcome.details_removed[k];
    back.push_back(std::move(change));
  }
  return back;
}

// Brings the entries in line with changes the seam kept; gives the entries touched.
std::vector<size_t> apply_kept(Browser& browser, const std::vector<Change>& changes,
                               const std::vector<int64_t>& keys) {
  std::vector<size_t> touched;
  for (size_t k = 0; k < changes.size(); ++k) {
    // Looked up by the key the seam returned: for an addition the change holds 0, and the new key
    // is not in the list yet.
    const size_t at = entry_of_key(browser, keys[k]);
    if (!changes[k].after) {
      if (at < browser.list.entries.size()) {
        // The entry is flagged, not erased. Erasing it would shift the indexes held in shown,
        // sorted and the marks.
        browser.list.alive[at] = 0;
        touched.push_back(at);
      }
    } else if (at < browser.list.entries.size()) {
      // Covers an edit, and also a contact put back whose entry is still there; setting alive
      // again is what revives one that a deletion had flagged.
      browser.list.entries[at].contact = *changes[k].after;
      browser.list.alive[at] = 1;
      touched.push_back(at);
    } else {
      touched.push_back(add_entry(browser, Entry{keys[k], *changes[k].after}));
    }
  }
  // A kept write means the book's file exists now, even if the list was opened without one.
  browser.list.no_book = false;
  return touched;
}

// Writes the changes as one. Kept: the list follows, the message says `done`, and unless this
// is an undo the step goes onto the undo list as `what`. A contact changed meanwhile: the book is
// read again and the overwrite question asked.
bool commit(Browser& browser, std::vector<Change> changes, std::string done, std::string what,
            bool overwrite = false) {
  // On false nothing was written and the caller must leave its view alone: a form stays open with
  // what was typed.
  const WriteOutcome outcome = browser.seam->write(changes, overwrite);
  if (outcome.changed_meanwhile) {
    // Rereads the book so that the loop below finds the current contacts. This works only while no
    // question is open, since check_outside returns at once during one; answer_question therefore
    // clears the question before it acts.
    check_outside(browser);
    // The question is about the contacts as they are now: an undo of this write puts those back.
    for (Change& change : changes) {
      // An addition or a contact put back had no earlier state to compare, so there is nothing to
      // refresh.
      if (!change.before) continue;
      const size_t at = entry_of_key(browser, change.key);
      // A contact that is gone by now gets no `before`, so undoing an overwritten edit of it
      // removes it again instead of bringing back an outdated state.
      change.before = at < browser.list.entries.size() && browser.list.alive[at]
                          ? std::optional<Contact>(browser.list.entries[at].contact)
                          : std::nullopt;
      // Refreshed only when the change named details; one that named none must go on leaving them
      // out of the comparison.
      if (change.details_before) {
        change.details_before =
            browser.seam->details_of(change.key).value_or(std::vector<contact::Property>{});
      }
    }
    // The write waits here with its message and undo text until answer_question repeats it with
    // overwrite set.
    browser.pending.changes = std::move(changes);
    browser.pending.done = std::move(done);
    browser.pending.undo_what = std::move(what);
    browser.question = Question::overwrite;
    return false;
  }
  if (!outcome.kept) {
    browser.message = "Not saved: " + outcome.reason;
    if (!browser.message.ends_with('.')) browser.message += '.';
    return false;
  }
  const std::vector<size_t> touched = apply_kept(browser, changes, outcome.keys);
  // An empty `what` marks an undo. Without this test, undo_last would store a step that reverses
  // its own, and pressing u twice would go back and forth.
  if (!what.empty()) browser.undo.push_back(UndoStep{undoing(changes, outcome), what});
  browser.message = std::move(done);
  // Starts as no entry and ends as the last touched contact still alive. After a merge that is the
  // contact kept; after a deletion none is left, and the cursor stays at its row.
  size_t focus = browser.list.entries.size();
  for (size_t k : touched) {
    if (browser.list.alive[k]) focus = k;
  }
  entries_changed(browser, touched, focus);
  return true;
}

// Used inside messages, so a contact whose display name is a lone space gets words instead of
// nothing. front() and back() rely on display_name giving at least one character.
std::string name_of(const Contact& contact) {
  std::string name = contacts::display_name(contact);
  if (name == " ") return "the contact without a name";
  return name.front() == ' ' || name.back() == ' ' ? std::string(trimmed(name)) : name;
}

// ---- the list's actions

void move_by(Browser& browser, size_t steps, bool down) {
  const size_t count = browser.list.shown.size();
  if (count == 0) return;
  size_t& cursor = browser.list.cursor;
  // Compares before subtracting, as an unsigned cursor would wrap below zero. In a list of 8 with
  // the cursor at 3, a page of 10 goes to 7 downwards and to 0 upwards.
  cursor = down ? std::min(count - 1, cursor + steps) : (cursor > steps ? cursor - steps : 0);
  keep_cursor_on_screen(browser);
}

void move_down(Browser& browser) {
  move_by(browser, 1, true);
}
void move_up(Browser& browser) {
  move_by(browser, 1, false);
}
void page_down(Browser& browser) {
  move_by(browser, page_of(browser), true);
}
void page_up(Browser& browser) {
  move_by(browser, page_of(browser), false);
}
void go_first(Browser& browser) {
  browser.list.cursor = 0;
  keep_cursor_on_screen(browser);
}
void go_last(Browser& browser) {
  // The empty list is handled apart because size() - 1 would wrap around to a huge number.
  browser.list.cursor = browser.list.shown.empty() ? 0 : browser.list.shown.size() - 1;
  keep_cursor_on_screen(browser);
}

// Remembers the contact by key, so the view still finds it after check_outside has loaded the
// entries anew.
void show_contact(Browser& browser) {
  if (!has_selection(browser)) return;
  browser.editing = browser.list.entries[selected_entry(browser)].key;
  load_card(browser, browser.editing);
  browser.view = View::contact;
}

// A filter text kept from before is taken up again with its matches still shown. With no text, a
// shown list of another length than sorted is a leftover of the duplicates and is made whole.
void start_filter(Browser& browser) {
  browser.list.duplicates = false;
  browser.list.filtering = true;
  if (browser.list.filter.text.empty() && browser.list.shown.size() != browser.list.sorted.size()) {
    show_from_scratch(browser);
  }
}

void step_match(Browser& browser, bool forward) {
  if (browser.list.filter.text.empty()) {
    browser.message = "No filter: / starts one.";
    return;
  }
  // Also protects the remainder below from a division by zero.
  if (browser.list.shown.empty()) return;
  const size_t count = browser.list.shown.size();
  // Shown holds just the matches, so the next match is the next row, wrapping at both ends. Going
  // back adds count before subtracting: from row 0 of 5, (0 + 5 - 1) % 5 is 4.
  browser.list.cursor =
      forward ? (browser.list.cursor + 1) % count : (browser.list.cursor + count - 1) % count;
  keep_cursor_on_screen(browser);
}
void next_match(Browser& browser) {
  step_match(browser, true);
}
void previous_match(Browser& browser) {
  step_match(browser, false);
}

// For an edit the key must be in the list, because the entry is read without a check; edit_contact
// sees to that. An addition passes 0.
void open_form(Browser& browser, bool adding, int64_t key) {
  browser.form.adding = adding;
  browser.editing = key;
  const size_t at = entry_of_key(browser, key);
  browser.form.before = adding ? Contact{} : browser.list.entries[at].contact;
  for (size_t k = 0; k < contacts::field_count; ++k) {
    browser.form.fields[k] = terminal::field_with(browser.form.before.fields[k]);
  }
  // An addition has nothing to read and counts as read with no details, so lines can be added to
  // it straight away.
  std::optional<std::vector<contact::Property>> stored =
      adding ? std::vector<contact::Property>{} : stored_details(browser, key);
  // When false, add_line refuses and save_form_now leaves the details out of the change, so
  // details that could not be read are not overwritten.
  browser.form.details_read = stored.has_value();
  // Kept exactly as read, because it becomes the change's details_before. The copy in details is
  // the one brought in step with the fields; comparing that one with the book could report a
  // change nobody made.
  browser.form.stored = stored.value_or(std::vector<contact::Property>{});
  browser.form.details = browser.form.stored;
  if (!adding) contact::keep_in_step(as_utf8(browser.form.before), browser.form.details);
  // Built after keep_in_step, so the lines match the fields shown above them.
  browser.form.lines =
      browser.form.details_read ? detail_lines(browser.form.details) : std::vector<DetailLine>{};
  browser.form.field = 0;
  browser.view = View::form;
}

void add_contact(Browser& browser) {
  open_form(browser, true, 0);
}

void edit_contact(Browser& browser) {
  if (browser.view == View::contact) {
    // The contact shown may no longer be in the list; then the key does nothing, which keeps
    // open_form's precondition.
    if (entry_of_key(browser, browser.editing) < browser.list.entries.size()) {
      open_form(browser, false, browser.editing);
    }
    return;
  }
  if (has_selection(browser))
    open_form(browser, false, browser.list.entries[selected_entry(browser)].key);
}

// The entries a deletion or a merge works on: the marked ones in the list's order, else the one
// under the cursor (or shown).
std::vector<size_t> chosen_entries(const Browser& browser) {
  std::vector<size_t> chosen;
  if (browser.view == View::contact) {
    const size_t shown = entry_of_key(browser, browser.editing);
    if (shown < browser.list.entries.size()) chosen.push_back(shown);
    return chosen;
  }
  // Walks sorted, not shown, so marked contacts that the filter hides are chosen too. The order
  // matters to a merge: the first one here is the contact that is kept.
  if (browser.list.marked_count > 0) {
    for (size_t k : browser.list.sorted) {
      if (browser.list.marked[k]) chosen.push_back(k);
    }
  } else if (has_selection(browser)) {
    chosen.push_back(selected_entry(browser));
  }
  return chosen;
}

// The choice is not stored; delete_chosen works it out again. It finds the same entries because
// check_outside does not reload while the question stands.
void ask_delete(Browser& browser) {
  if (!chosen_entries(browser).empty()) browser.question = Question::delete_contacts;
}

void delete_chosen(Browser& browser) {
  const std::vector<size_t> chosen = chosen_entries(browser);
  std::vector<Change> changes;
  for (size_t k : chosen) {
    // The details are left out, so a deletion is compared by its fields alone; the seam hands back
    // the details it took, and undoing uses them.
    changes.push_back(Change{.key = browser.list.entries[k].key,
                             .before = browser.list.entries[k].contact,
                             .after = {},
                             .details_before = {},
                             .details_after = {}});
  }
  const std::string what = chosen.size() == 1 ? name_of(browser.list.entries[chosen[0]].contact)
                                              : std::to_string(chosen.size()) + " contacts";
  // Keeping the row puts the cursor on the contact that followed the deleted one, or on the new
  // last one when the end was deleted.
  const size_t cursor = browser.list.cursor;
  if (commit(browser, std::move(changes), "Deleted " + what + ".", "the deletion of " + what)) {
    browser.view = View::list;
    browser.list.cursor = cursor;
    keep_cursor_on_screen(browser);
  }
}

void toggle_mark(Browser& browser) {
  if (!has_selection(browser)) return;
  char& mark = browser.list.marked[selected_entry(browser)];
  mark = mark ? 0 : 1;
  // Adding the largest size_t wraps around and so subtracts one: a count of 3 becomes 2. mark is a
  // reference into the list and already holds the new state here.
  browser.list.marked_count += mark ? 1 : static_cast<size_t>(-1);
  // Moving on lets repeated presses mark a run of contacts.
  move_down(browser);
}

void mark_all_shown(Browser& browser) {
  const bool all = std::all_of(browser.list.shown.begin(), browser.list.shown.end(),
                               [&browser](size_t k) { return browser.list.marked[k] != 0; });
  for (size_t k : browser.list.shown) {
    // Skips entries already in the wanted state, so the count moves only for marks that flip: with
    // 5 shown and 2 marked, 3 are set and the count grows by 3. Marks on contacts the filter hides
    // are untouched but are part of the number in the message.
    if ((browser.list.marked[k] != 0) == !all) continue;
    browser.list.marked[k] = all ? 0 : 1;
    browser.list.marked_count += all ? static_cast<size_t>(-1) : 1;
  }
  browser.message =
      all ? "Marks taken off." : std::to_string(browser.list.marked_count) + " marked.";
}

// The details of the contact a merge makes: every contact's own, each in step with its fields,
// joined onto the kept one's (a detail two of them hold kept once), the e-mail, phone and
// address the fields chose made the preferred ones; given to the kept contact's change with
// its details as stored. False when a contact's details could not be read (the merge does not
// go ahead). When none of them has any, no details are given: it stays a contact of fields
// alone.
bool give_merged_details(Browser& browser, Change& kept) {
  // Must run before the other contacts' deletions are written, as it reads their details from the
  // book.
  const Merge& merge = browser.merge;
  std::vector<contact::Property> joined;
  bool any = false;
  for (size_t n = 0; n < merge.from.size(); ++n) {
    const Entry& entry = browser.list.entries[merge.from[n]];
    std::optional<std::vector<contact::Property>> stored = stored_details(browser, entry.key);
    if (!stored) {
      // Replaces the general message that stored_details has just set.
      browser.message =
          "Not merged: the details of " + name_of(entry.contact) + " could not be read.";
      return false;
    }
    // Looked at before keep_in_step, which can add details made from the fields and would make a
    // contact of fields alone seem to have some.
    any = any || !stored->empty();
    // Copied before keep_in_step changes the list, since the write compares it with the book as
    // stored.
    if (n == 0) kept.details_before = *stored;
    contact::keep_in_step(as_utf8(entry.contact), *stored);
    joined = n == 0 ? std::move(*stored) : contact::joined_details(joined, *stored);
  }
  if (!any) {
    // Without details_after the change must not carry details_before either, so the details take
    // no part in the write.
    kept.details_before.reset();
    return true;
  }
  const contact::Contact fields = as_utf8(merge.merged);
  // Comes first, so that keep_in_step works on a list where the chosen e-mail, phone and address
  // are already the preferred ones.
  contact::prefer_fields(fields, joined);
  contact::keep_in_step(fields, joined);
  kept.details_after = std::move(joined);
  return true;
}

// Asks about the next field the merged contacts fill differently; merges once none is left.
void ask_next_merge_field(Browser& browser) {
  // The loop can be left and entered again: merge.field remembers the place while a question is
  // open, and answer_question moves it on before calling back.
  Merge& merge = browser.merge;
  for (; merge.field < contacts::field_count; ++merge.field) {
    merge.choices.clear();
    for (size_t k : merge.from) {
      // Gathers the distinct texts that are not empty, in the order of the contacts. "", "Oslo",
      // "Oslo" leaves one choice, taken without asking; "Oslo", "", "Bergen" leaves two and asks.
      const std::string& text = browser.list.entries[k].contact.fields[merge.field];
      if (!text.empty() &&
          std::find(merge.choices.begin(), merge.choices.end(), text) == merge.choices.end()) {
        merge.choices.push_back(text);
      }
    }
    if (merge.choices.size() > 1) {
      browser.question = Question::merge_field;
      return;
    }
    merge.merged.fields[merge.field] = merge.choices.empty() ? "" : merge.choices[0];
  }
  // The first chosen contact keeps its key and receives the merged fields; the others become
  // deletions.
  const size_t kept = merge.from[0];
  std::vector<Change> changes = {Change{.key = browser.list.entries[kept].key,
                                        .before = browser.list.entries[kept].contact,
                                        .after = merge.merged,
                                        .details_before = {},
                                        .details_after = {}}};
  if (!give_merged_details(browser, changes[0])) return;
  // The deletions go into the same write as the merged contact, so a failure cannot leave the book
  // with the others gone and the merge missing, and one undo restores them together.
  for (size_t k = 1; k < merge.from.size(); ++k) {
    const Entry& entry = browser.list.entries[merge.from[k]];
    changes.push_back(Change{.key = entry.key,
                             .before = entry.contact,
                             .after = {},
                             .details_before = {},
                             .details_after = {}});
  }
  const std::string count = std::to_string(merge.from.size());
  commit(browser, std::move(changes),
         "Merged " + count + " contacts into " + name_of(merge.merged) + ".",
         "the merge of " + count + " contacts");
}

void start_merge(Browser& browser) {
  if (browser.list.marked_count < 2) {
    browser.message = "Mark two or more contacts (space) to merge them.";
    return;
  }
  // Replaces the whole merge state, so answers from a merge given up halfway do not carry over.
  // Two marks or more also mean that from is not empty, which the code reading from[0] needs.
  browser.merge = Merge{.from = chosen_entries(browser), .merged = {}, .field = 0, .choices = {}};
  ask_next_merge_field(browser);
}

void show_duplicates(Browser& browser) {
  browser.list.duplicates = true;
  // An old text would otherwise come back into force on leaving the duplicates.
  browser.list.filter = FieldEditor{};
  show_from_scratch(browser);
  browser.list.cursor = browser.list.top = 0;
  // With nothing to show, the mode is taken back and the list rebuilt, so the user does not land
  // on an empty screen.
  if (browser.list.shown.empty()) {
    browser.list.duplicates = false;
    show_from_scratch(browser);
    browser.message = "No duplicates: no two contacts share a name, an e-mail or a phone number.";
  }
}

void set_sort(Browser& browser, size_t choice, bool reversed) {
  // Taken before the sort, so the cursor follows the contact instead of staying at its row. With
  // nothing selected, entries.size() matches no row and point_at only checks the range.
  const size_t entry =
      has_selection(browser) ? selected_entry(browser) : browser.list.entries.size();
  sort_all(browser, choice, reversed);
  show_from_scratch(browser);
  point_at(browser, entry);
}

void next_sort(Browser& browser) {
  const size_t choices = sort_choices(browser.settings).size();
  // Goes round from the last choice to the first; the lower bound of 1 keeps the remainder from
  // dividing by zero.
  set_sort(browser, (browser.list.sort_choice + 1) % std::max<size_t>(1, choices),
           browser.list.reversed);
}

void reverse_sort(Browser& browser) {
  set_sort(browser, browser.list.sort_choice, !browser.list.reversed);
}

void mail_contact(Browser& browser) {
  size_t at = browser.list.entries.size();
  if (browser.view == View::contact) {
    at = entry_of_key(browser, browser.editing);
  } else if (has_selection(browser)) {
    at = selected_entry(browser);
  }
  if (at >= browser.list.entries.size()) return;
  const std::string address = preferred_address(browser.list.entries[at].contact);
  if (address.empty()) {
    browser.message = name_of(browser.list.entries[at].contact) + " has no e-mail address.";
  } else if (browser.settings.mail_command.empty()) {
    browser.message = "No mail program: set MAILER to one.";
  } else {
    // Only leaves the address here for the program to act on; mail_ended empties it again.
    browser.mail_to = address;
  }
}

void undo_last(Browser& browser) {
  if (browser.undo.empty()) {
    browser.message = "Nothing to undo.";
    return;
  }
  // Works on a copy and drops the step only once commit reports it kept, so a write that fails
  // leaves it on the list to be tried again.
  UndoStep step = browser.undo.back();
  if (commit(browser, step.changes, "Undid " + step.what + ".", "")) browser.undo.pop_back();
}

// The help's own key table does not lead here, so `from` is always a view other than help and
// close_help has somewhere to return to.
void open_help(Browser& browser) {
  browser.help.from = browser.view;
  browser.help.top = 0;
  browser.view = View::help;
}

// Undoes one layer per press, in the order duplicates, filter, marks. Taking marks off returns
// early because shown does not depend on them.
void leave_list_mode(Browser& browser) {
  if (browser.list.duplicates) {
    browser.list.duplicates = false;
  } else if (!browser.list.filter.text.empty()) {
    browser.list.filter = FieldEditor{};
  } else if (browser.list.marked_count > 0) {
    clear_marks(browser);
    return;
  } else {
    return;
  }
  // Read from the old shown, before the rebuild gives the rows a new meaning.
  const size_t entry =
      has_selection(browser) ? selected_entry(browser) : browser.list.entries.size();
  show_from_scratch(browser);
  point_at(browser, entry);
}

void quit(Browser& browser) {
  browser.quit = true;
}

void quit_or_leave_duplicates(Browser& browser) {
  if (browser.list.duplicates) return leave_list_mode(browser);
  quit(browser);
}

// ---- the filter line's actions

void keep_filter(Browser& browser) {
  // Only the typing ends: the text and its matches stay, and letters are commands again.
  browser.list.filtering = false;
}

void clear_filter(Browser& browser) {
  browser.list.filter = FieldEditor{};
  browser.list.filtering = false;
  // Sees the empty text and shows the whole list again. If nothing had been typed, the texts are
  // equal and the cursor stays where it was.
  apply_filter(browser);
}

// ---- the contact's view

void back_to_list(Browser& browser) {
  browser.view = View::list;
}

// Scrolls until the card's last line is the first shown: a line may take several rows, so
// this is as far as reaches every row of every line.
void card_down(Browser& browser) {
  // Written as top + 1 < size so that a card without lines cannot wrap around.
  if (browser.card.top + 1 < card_lines(browser).size()) ++browser.card.top;
}
void card_up(Browser& browser) {
  if (browser.card.top > 0) --browser.card.top;
}

// ---- the form

void next_field(Browser& browser) {
  // form_rows always has the contact's own fields, so the remainder never divides by zero.
  browser.form.field = (browser.form.field + 1) % form_rows(browser.form).size();
}
void previous_field(Browser& browser) {
  const size_t rows = form_rows(browser.form).size();
  browser.form.field = (browser.form.field + rows - 1) % rows;
}

// form.field is a position among the visible rows, which can become fewer when a line is removed;
// the upper bound keeps an old position valid.
FormRow current_row(const Browser& browser) {
  const std::vector<FormRow> rows = form_rows(browser.form);
  return rows[std::min(browser.form.field, rows.size() - 1)];
}

// The reference points into the form. Do not hold it across add_line, whose insertion can move the
// lines.
FieldEditor& current_editor(Browser& browser) {
  const FormRow row = current_row(browser);
  if (row.field) return browser.form.fields[*row.field];
  DetailLine& line = browser.form.lines[row.line];
  return row.types ? line.types : line.value;
}

// The list the form's current row belongs to: an e-mail, phone or address line or field.
std::string list_of_row(const Browser& browser) {
  const FormRow row = current_row(browser);
  if (!row.field) {
    const std::string& name = browser.form.lines[row.line].name;
    return is_list_detail(name) ? name : "";
  }
  // The four address fields belong to one list, so an address line can be added from any of them.
  switch (*row.field) {
    case Field::email:
      return "EMAIL";
    case Field::phone:
      return "TEL";
    case Field::street:
    case Field::city:
    case Field::state:
    case Field::zip_code:
      return "ADR";
    default:
      return "";
  }
}

void add_line(Browser& browser) {
  if (!browser.form.details_read) {
    browser.message = "The contact's details could not be read; only its fields can be edited.";
    return;
  }
  const std::string name = list_of_row(browser);
  if (name.empty()) {
    browser.message = "Lines are added to the e-mails, phones and addresses: go to one first.";
    return;
  }
  std::vector<DetailLine>& lines = browser.form.lines;
  size_t place = 0;
  // Ends just after the last line of the same kind. A match gives at least 1, so 0 afterwards
  // means there was none.
  for (size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].name == name) place = k + 1;
  }
  if (place == 0) {
    // The first of its kind goes where its kind stands among the lists.
    const std::array<std::string_view, 3> order = {"EMAIL", "TEL", "ADR"};
    // A name outside the three ranks 3, after them all. With lines EMAIL, EMAIL, NOTE, a first TEL
    // has rank 1, passes both e-mails and stops at NOTE, so it is inserted at 2.
    const auto rank = [&order](const std::string& of) {
      return static_cast<size_t>(std::find(order.begin(), order.end(), of) - order.begin());
    };
    while (place < lines.size() && rank(lines[place].name) < rank(name)) ++place;
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(place), new_line(name));
  // The insertion renumbers the rows, so the new line's row is searched for; the cursor goes to
  // its value, not to its types.
  const std::vector<FormRow> rows = form_rows(browser.form);
  for (size_t k = 0; k < rows.size(); ++k) {
    if (!rows[k].field && rows[k].line == place && !rows[k].types) browser.form.field = k;
  }
}

void remove_line(Browser& browser) {
  // A preferred line is refused because its value is edited in the contact's field and has no row
  // of its own here.
  const FormRow row = current_row(browser);
  if (row.field || !is_list_detail(browser.form.lines[row.line].name) ||
      browser.form.lines[row.line].preferred) {
    browser.message =
        "Only a line of more e-mails, phones or addresses is removed; a field is emptied.";
    return;
  }
  // Flagged and not erased, so lines_changed and card_details still see the line; form_rows just
  // leaves it out.
  browser.form.lines[row.line].removed = true;
  // The line's rows are gone, so a cursor at the end of the form moves up to the new last row.
  browser.form.field = std::min(browser.form.field, form_rows(browser.form).size() - 1);
}

Contact form_contact(const Browser& browser) {
  Contact contact;
  for (size_t k = 0; k < contacts::field_count; ++k)
    contact.fields[k] = browser.form.fields[k].text;
  return contact;
}

// Compares texts with the state at opening, so a field changed and then typed back counts as
// unchanged.
bool form_changed(const Browser& browser) {
  return form_contact(browser) != browser.form.before || lines_changed(browser.form.lines);
}

// Fills the e-mail, the phone and the address (when all its fields are empty) that the contact
// lacks from the details, where `lacking` says the contact lacks them.
void fill_from(Contact& contact, const Contact& given, const Contact& lacking) {
  // Both must be empty, so text typed into the form is never replaced.
  for (Field field : {Field::email, Field::phone}) {
    if (lacking[field].empty() && contact[field].empty()) contact[field] = given[field];
  }
  const std::array<Field, 4> address = {Field::street, Field::city, Field::state, Field::zip_code};
  const auto empty_in = [&address](const Contact& c) {
    return std::all_of(address.begin(), address.end(), [&c](Field f) { return c[f].empty(); });
  };
  // The address is filled as a whole or not at all. If just a city was typed, nothing is filled,
  // since the street of another address must not end up beside it.
  if (empty_in(lacking) && empty_in(contact)) {
    for (Field field : address) contact[field] = given[field];
  }
}

// The details the form makes, in step with the contact it saves. The fields hold the preferred
// e-mail, phone and address, so one the details have while its field is empty moves into the
// field: a line added beside an empty field, or the next one when the field was emptied.
std::vector<contact::Property> form_details(const Browser& browser, Contact& contact) {
  std::vector<contact::Property> made = card_details(browser.form.details, browser.form.lines);
  // Measured against the contact as it was before the form. An e-mail line added where there was
  // no e-mail moves into the empty field, while a field the user has just emptied is left empty
  // for now.
  fill_from(contact, contact::fields_of(made), browser.form.before);
  contact::keep_in_step(as_utf8(contact), made);
  // Measured against the contact itself, this pass fills what is still empty. If the field held
  // one e-mail, a line held another and the field was emptied, the step above has settled the
  // emptied one and the other can move up.
  fill_from(contact, contact::fields_of(made), contact);
  // The second filling may have changed the fields, so the details are brought in step once more.
  contact::keep_in_step(as_utf8(contact), made);
  // A contact of fields alone, given no detail, stays one.
  if (browser.form.stored.empty() && !lines_changed(browser.form.lines)) made.clear();
  return made;
}

void save_form_now(Browser& browser) {
  Contact contact = form_contact(browser);
  Change change{.key = browser.form.adding ? 0 : browser.editing,
                .before = {},
                .after = {},
                .details_before = {},
                .details_after = {}};
  // Without this test, a form whose details could not be read would save an empty list over them.
  if (browser.form.details_read) {
    change.details_after = form_details(browser, contact);
    if (!browser.form.adding) change.details_before = browser.form.stored;
  }
  // Must follow form_details, which takes the contact by reference and may fill its e-mail, phone
  // or address.
  change.after = contact;
  if (!browser.form.adding) change.before = browser.form.before;
  const std::string name = name_of(contact);
  const std::string what = (browser.form.adding ? "the addition of " : "the edit of ") + name;
  if (commit(browser, {change}, "Saved " + name + ".", what)) browser.view = View::list;
}

// True when another contact of the list is the same person (contact::same_person_key).
bool another_is_the_same_person(const Browser& browser, const Contact& contact) {
  const std::string person = contact::same_person_key(contact);
  for (size_t k = 0; k < browser.list.entries.size(); ++k) {
    const Entry& entry = browser.list.entries[k];
    // Skips deleted entries, which are still in the vector, and the contact being edited, which
    // would otherwise match itself.
    if (!browser.list.alive[k] || (!browser.form.adding && entry.key == browser.editing)) continue;
    if (contact::same_person_key(entry.contact) == person) return true;
  }
  return false;
}

void save_form(Browser& browser) {
  const Contact contact = form_contact(browser);
  // Returns without a write, so no empty step lands on the undo list.
  if (!browser.form.adding && !form_changed(browser)) {
    browser.view = View::list;
    browser.message = "Nothing was changed.";
    return;
  }
  // An edit that leaves both names alone does not ask, so a known namesake causes no question each
  // time a phone number changes.
  const bool names_changed = browser.form.adding ||
                             contact[Field::first_name] != browser.form.before[Field::first_name] ||
                             contact[Field::last_name] != browser.form.before[Field::last_name];
  if (names_changed && another_is_the_same_person(browser, contact)) {
    browser.question = Question::same_name;
    return;
  }
  save_form_now(browser);
}

void cancel_form(Browser& browser) {
  if (form_changed(browser)) {
    browser.question = Question::discard_changes;
  } else {
    browser.view = View::list;
  }
}

// ---- the help screen

size_t most_help_top(const Browser& browser) {
  // The last useful scroll position: 40 lines on a page of 15 give 25. When everything fits it is
  // 0, and the comparison avoids an unsigned subtraction below zero.
  const size_t lines = help_lines(browser).size();
  return lines > page_of(browser) ? lines - page_of(browser) : 0;
}
void help_down(Browser& browser) {
  browser.help.top = std::min(most_help_top(browser), browser.help.top + 1);
}
void help_up(Browser& browser) {
  if (browser.help.top > 0) --browser.help.top;
}
void help_page_down(Browser& browser) {
  browser.help.top = std::min(most_help_top(browser), browser.help.top + page_of(browser));
}
void help_page_up(Browser& browser) {
  // Subtracts at most what is there, so top 4 with a page of 10 ends at 0.
  browser.help.top -= std::min(browser.help.top, page_of(browser));
}
void close_help(Browser& browser) {
  browser.view = browser.help.from;
}

using terminal::key_ctrl_d;
using terminal::key_ctrl_n;
using terminal::key_ctrl_o;
using terminal::key_ctrl_p;
using terminal::key_down;
using terminal::key_end;
using terminal::key_enter;
using terminal::key_escape;
using terminal::key_f1;
using terminal::key_home;
using terminal::key_line_feed;
using terminal::key_page_down;
using terminal::key_page_up;
using terminal::key_shift_tab;
using terminal::key_space;
using terminal::key_tab;
using terminal::key_up;

// The number in the type must match the rows: one row too many does not compile, one too few
// leaves an empty binding at the end.
constexpr std::array<KeyBinding, 25> list_bindings = {{
    {{'j', key_down, key_ctrl_n}, "j, Down, Ctrl-N", "move down", move_down},
    {{'k', key_up, key_ctrl_p}, "k, Up, Ctrl-P", "move up", move_up},
    {{key_page_down}, "Page Down", "move down a screen", page_down},
    {{key_page_up}, "Page Up", "move up a screen", page_up},
    {{'g', key_home}, "g, Home", "go to the first contact", go_first},
    {{'G', key_end}, "G, End", "go to the last contact", go_last},
    {{key_enter, key_line_feed}, "Enter", "show the whole contact", show_contact},
    {{'/'}, "/", "filter as you type, with the rules of `namewell search`", start_filter, "find"},
    {{'n'}, "n", "go to the next contact the filter found", next_match},
    {{'N'}, "N", "go to the previous contact the filter found", previous_match},
    {{'a'}, "a", "add a contact in a form", add_contact, "add"},
    {{'e'}, "e", "edit the contact in a form", edit_contact, "edit"},
    {{'d'},
     "d",
     "delete the marked contacts (or this one), after a question",
     ask_delete,
     "delete"},
    {{key_space}, "Space", "mark or unmark the contact", toggle_mark},
    {{'*'}, "*", "mark every contact shown (again: unmark them)", mark_all_shown},
    {{'M'}, "M", "merge the marked contacts into one, asking where they differ", start_merge},
    {{'D'},
     "D",
     "show the duplicates (same name, e-mail or phone number) side by side",
     show_duplicates},
    {{'s'}, "s", "sort by the next column", next_sort, "sort"},
    {{'S'}, "S", "reverse the sort", reverse_sort},
    {{'m'}, "m", "write to the contact with the mail program", mail_contact, "mail"},
    {{'u'}, "u", "undo the last change (again: the one before)", undo_last, "undo"},
    {{'?', key_f1}, "?, F1", "show every key", open_help, "help"},
    {{key_escape},
     "Esc",
     "leave the duplicates, clear the filter, or take the marks off",
     leave_list_mode},
    {{'q'},
     "q",
     "quit (from the duplicates: back to the whole list)",
     quit_or_leave_duplicates,
     "quit"},
    {{'Q'}, "Q", "quit", quit},
}};

// Holds no letters or digits. press_key tries the bindings before the text, so a letter bound here
// could no longer be typed into the filter.
constexpr std::array<KeyBinding, 7> filter_bindings = {{
    {{key_enter, key_line_feed},
     "Enter",
     "keep the filter and go back to the list",
     keep_filter,
     "keep"},
    {{key_escape}, "Esc", "clear the filter", clear_filter, "clear"},
    {{key_down, key_ctrl_n}, "Down, Ctrl-N", "move down", move_down},
    {{key_up, key_ctrl_p}, "Up, Ctrl-P", "move up", move_up},
    {{key_page_down}, "Page Down", "move down a screen", page_down},
    {{key_page_up}, "Page Up", "move up a screen", page_up},
    {{key_f1}, "F1", "show every key", open_help, "help"},
}};

// Edit, delete and mail share their actions with the list; those look at browser.view to decide
// between the contact shown and the one under the cursor.
constexpr std::array<KeyBinding, 9> contact_bindings = {{
    {{key_escape, 'q'}, "Esc, q", "back to the list", back_to_list, "back"},
    {{'j', key_down, key_ctrl_n}, "j, Down, Ctrl-N", "scroll down", card_down},
    {{'k', key_up, key_ctrl_p}, "k, Up, Ctrl-P", "scroll up", card_up},
    {{'e'}, "e", "edit the contact in a form", edit_contact, "edit"},
    {{'d'}, "d", "delete the contact, after a question", ask_delete, "delete"},
    {{'m'}, "m", "write to the contact with the mail program", mail_contact, "mail"},
    {{'u'}, "u", "undo the last change", undo_last},
    {{'?', key_f1}, "?, F1", "show every key", open_help, "help"},
    {{'Q'}, "Q", "quit", quit},
}};

// As with the filter, only keys that are not text are bound; the others reach the editor of the
// current row.
constexpr std::array<KeyBinding, 7> form_bindings = {{
    {{key_tab, key_down}, "Tab, Down", "go to the next field", next_field, "field"},
    {{key_shift_tab, key_up}, "Shift-Tab, Up", "go to the field before", previous_field},
    {{key_enter, key_line_feed}, "Enter", "save the contact", save_form, "save"},
    {{key_escape},
     "Esc",
     "cancel (asking first when something was changed)",
     cancel_form,
     "cancel"},
    {{key_ctrl_o},
     "Ctrl-O",
     "add a line to the e-mails, phones or addresses (the one the cursor is in)",
     add_line,
     "add line"},
    {{key_ctrl_d}, "Ctrl-D", "remove the e-mail, phone or address line", remove_line},
    {{key_f1}, "F1", "show every key", open_help, "help"},
}};

constexpr std::array<KeyBinding, 6> help_bindings = {{
    {{'j', key_down, key_ctrl_n}, "j, Down, Ctrl-N", "scroll down", help_down},
    {{'k', key_up, key_ctrl_p}, "k, Up, Ctrl-P", "scroll up", help_up},
    {{key_page_down, key_space}, "Page Down, Space", "scroll down a screen", help_page_down},
    {{key_page_up}, "Page Up", "scroll up a screen", help_page_up},
    {{key_escape, 'q', '?'}, "Esc, q, ?", "back", close_help, "back"},
    {{'Q'}, "Q", "quit", quit},
}};

// ---- questions

void answer_question(Browser& browser, int key) {
  // Cleared before acting, because the action may open a question of its own, such as the next
  // merge field or the overwrite question, which clearing it later would erase.
  const Question question = std::exchange(browser.question, Question::none);
  if (question == Question::merge_field) {
    // Key '2' gives index 1, the second choice. Other keys give SIZE_MAX, which fails the size
    // test below.
    const size_t choice = key >= '1' && key <= '9' ? static_cast<size_t>(key - '1') : SIZE_MAX;
    if (choice < browser.merge.choices.size()) {
      browser.merge.merged.fields[browser.merge.field] = browser.merge.choices[choice];
      // Moves past the answered field first; otherwise the same question would be asked again.
      ++browser.merge.field;
      ask_next_merge_field(browser);
    } else if (key == key_escape || key == 'n' || key == 'q') {
      // Nothing has been written at this point, as a merge writes only after its last field.
      browser.message = "Not merged.";
    } else {
      browser.question = question;  // asked again until answered
    }
    return;
  }
  // Anything but a small y counts as no. A refused overwrite leaves the book as the other program
  // wrote it.
  if (key != 'y') {
    if (question == Question::overwrite) browser.message = "Not saved.";
    return;
  }
  switch (question) {
    case Question::delete_contacts:
      return delete_chosen(browser);
    case Question::discard_changes:
      browser.view = View::list;
      return;
    case Question::same_name:
      return save_form_now(browser);
    case Question::overwrite: {
      // Taken out of pending before the call, since commit may fill pending again.
      std::vector<Change> changes = std::move(browser.pending.changes);
      const bool is_form = browser.view == View::form;
      const bool kept = commit(browser, std::move(changes), std::move(browser.pending.done),
                               std::move(browser.pending.undo_what), true);
      // save_form_now closes the form only when its first write is kept, so a form saved after
      // this question is closed here.
      if (kept && is_form) browser.view = View::list;
      return;
    }
    case Question::merge_field:
    case Question::none:
      return;
  }
}

}  // namespace

std::span<const KeyBinding> active_keys(const Browser& browser) {
  switch (browser.view) {
    case View::list:
      return browser.list.filtering ? filter_keys() : list_keys();
    case View::contact:
      return contact_keys();
    case View::form:
      return form_keys();
    case View::help:
      return help_keys();
  }
  return {};
}

// The fields come first, then up to two rows per line: its value and its types. A preferred line
// has no value row, as its value is in a field above. For one preferred and one other e-mail the
// added rows are types, value, types. FormRow::line indexes form.lines with the removed ones
// counted, so it can be used directly.
std::vector<FormRow> form_rows(const FormState& form) {
  std::vector<FormRow> rows;
  for (size_t k = 0; k < contacts::field_count; ++k) rows.push_back(FormRow{k, 0, false});
  for (size_t k = 0; k < form.lines.size(); ++k) {
    const DetailLine& line = form.lines[k];
    if (line.removed) continue;
    if (!line.preferred) rows.push_back(FormRow{std::nullopt, k, false});
    if (is_list_detail(line.name)) rows.push_back(FormRow{std::nullopt, k, true});
  }
  return rows;
}

std::span<const KeyBinding> list_keys() {
  return list_bindings;
}
std::span<const KeyBinding> filter_keys() {
  return filter_bindings;
}
std::span<const KeyBinding> contact_keys() {
  return contact_bindings;
}
std::span<const KeyBinding> form_keys() {
  return form_bindings;
}
std::span<const KeyBinding> help_keys() {
  return help_bindings;
}

std::string preferred_address(const Contact& contact) {
  std::string_view text = trimmed(contact[Field::email]);
  // Takes the first of several addresses: "one; two" gives "one". Without a separator the position
  // is npos and the whole text is taken. The trimming comes first, because a leading space would
  // end the address at once.
  const size_t end = text.find_first_of(",; ");
  return std::string(text.substr(0, end));
}

Browser open_browser(BookSeam& seam, Reading first, Settings settings, terminal::TextMode mode,
                     int columns, int rows) {
  Browser browser;
  // Only a pointer is kept, so the seam must outlive the browser.
  browser.seam = &seam;
  browser.settings = std::move(settings);
  if (browser.settings.columns.empty()) browser.settings.columns = Settings{}.columns;
  browser.mode = mode;
  resize(browser, columns, rows);
  // Chosen before the entries are loaded, since the list is shown below without sorting again. The
  // text must equal the one sort_choices gives; if it is not found, the default order stays.
  if (browser.settings.sort_by_first_name) {
    const std::vector<std::string> choices = sort_choices(browser.settings);
    const auto at = std::find(choices.begin(), choices.end(), "by first name");
    if (at != choices.end()) browser.list.sort_choice = static_cast<size_t>(at - choices.begin());
  }
  browser.list.no_book = first.no_book;
  // The browser opens even when the book could not be read, with the problem in the status line.
  if (!first.read) browser.message = first.problem;
  load_entries(browser, std::move(first.entries));
  show_from_scratch(browser);
  return browser;
}

void resize(Browser& browser, int columns, int rows) {
  // Sizes of zero or less are raised to 1. A lower window can leave the cursor below its last row,
  // so the list is scrolled to it.
  browser.columns = std::max(1, columns);
  browser.rows = std::max(1, rows);
  keep_cursor_on_screen(browser);
}

bool check_outside(Browser& browser) {
  // A question stands on the entries as they are (a merge's contacts, a deletion's count); the
  // write it leads to checks the book itself.
  if (browser.question != Question::none || !browser.seam->changed_outside()) return false;
  Reading reading = browser.seam->read();
  // Keeps the entries from the last good reading, so the list does not vanish while the book is
  // unreadable.
  if (!reading.read) {
    browser.message = reading.problem;
    return true;
  }
  // Remembered by key because the new reading may give the same contact another index.
  const int64_t at_cursor =
      has_selection(browser) ? browser.list.entries[selected_entry(browser)].key : 0;
  const size_t cursor = browser.list.cursor;
  browser.list.no_book = reading.no_book;
  reload_entries(browser, std::move(reading.entries));
  show_from_scratch(browser);
  const size_t entry = entry_of_key(browser, at_cursor);
  // The old row is set first as a fallback: point_at moves the cursor only if the contact is
  // shown, so one that the filter now hides leaves the cursor near its place.
  browser.list.cursor = cursor;
  if (entry < browser.list.entries.size()) {
    point_at(browser, entry);
  } else {
    keep_cursor_on_screen(browser);
  }
  // The form is deliberately not touched: it keeps its text and its `before`, and the write
  // notices if the stored contact has changed since.
  if (browser.view == View::contact) {
    if (entry_of_key(browser, browser.editing) >= browser.list.entries.size()) {
      browser.view = View::list;
      browser.message = "The contact was deleted by another program.";
    } else {
      // load_card resets the whole card state, so the scroll position is carried over by hand.
      const size_t top = browser.card.top;
      load_card(browser, browser.editing);
      browser.card.top = top;
    }
  }
  return true;
}

void press_key(Browser& browser, int key) {
  // An idle tick does not clear the message, so the status line stays readable until a real key is
  // pressed.
  if (key == terminal::key_idle) {
    check_outside(browser);
    return;
  }
  // Cleared before check_outside, so a message from the rereading survives.
  browser.message.clear();
  check_outside(browser);
  if (key == terminal::key_resized) return;
  // An open question takes the key before any binding, so d or q cannot start something else in
  // the middle of it.
  if (browser.question != Question::none) return answer_question(browser, key);
  // Q quits from every view where letters are no text.
  const bool typing =
      browser.view == View::form || (browser.view == View::list && browser.list.filtering);
  if (const KeyBinding* binding = terminal::binding_for(active_keys(browser), key)) {
    binding->action(browser);
  } else if (typing) {
    FieldEditor& field = browser.view == View::form ? current_editor(browser) : browser.list.filter;
    terminal::edit_field(field, key, browser.mode);
    // The filter follows each key at once; a form's text has no effect until it is saved.
    if (browser.view == View::list) apply_filter(browser);
  }
}

void mail_ended(Browser& browser, std::optional<int> status) {
  // Emptied whatever the outcome, so the request is not left standing; the copy serves the
  // message.
  const std::string to = std::exchange(browser.mail_to, {});
  if (!status) {
    browser.message = "The mail program could not be started.";
  } else if (*status != 0) {
    browser.message = "The mail program ended with status " + std::to_string(*status) + ".";
  } else {
    browser.message = "Mail program done (" + to + ").";
  }
}

}  // namespace nw::browse
