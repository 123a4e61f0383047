// The browser's list as data: its entries with their sort keys, the sort order, the columns and
// their widths. The browser's core (browser.cpp) and its drawing (draw.cpp) share it.
//
// Guarantees:
// - `sorted` holds every live entry once, in the order of the sort chosen (ties by the names,
//   then by key), reversed when asked; a change to a few entries moves just those.
// - Sort keys are the texts folded as the search folds them, so "Müller" sorts beside "Muller".
// - A reading of the book again keeps the sort keys of the contacts that did not change and the
//   marks of those that are still there.
// - widest[k] is the widest text column k holds (its title at least), in screen columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browse/browser.h"

namespace nw::browse {

std::string_view trimmed(std::string_view text);

// The live entry of the key, or entries.size() when none has it.
size_t entry_of_key(const Browser& browser, int64_t key);
// Adds an entry (live, unmarked, with its sort key) and gives its index; `sorted` is the
// caller's to update (resort_entries).
size_t add_entry(Browser& browser, Entry entry);
// The entries of a first reading: sorted and measured.
void load_entries(Browser& browser, std::vector<Entry> entries);
// The entries of a later reading, in key order: sorted and measured, the marks kept by key.
void reload_entries(Browser& browser, std::vector<Entry> entries);
// After the entries in `touched` changed: their sort keys made again and their places in
// `sorted` found (a dead entry leaves it).
void resort_entries(Browser& browser, const std::vector<size_t>& touched);
// Widens the columns for the entries' texts.
void measure_entries(Browser& browser, const std::vector<size_t>& touched);
// Chooses a sort (an index into sort_choices()) and sorts every entry by it.
void sort_all(Browser& browser, size_t choice, bool reversed);

std::string_view column_title(ColumnKind kind);
// What the column shows of the contact (the name as the sort asks for it).
std::string column_text(const Browser& browser, const contacts::Contact& contact, ColumnKind kind);
// The columns' widths at the browser's width (0 for a column left out), from `widest`.
std::vector<int> column_widths(const Browser& browser);
// True when the current sort is by first name.
bool sorted_by_first_name(const Browser& browser);

}  // namespace nw::browse
