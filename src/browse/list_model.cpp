/*
 * Keeps the browser's list in display order and works out how wide its columns are. Parallel
 * vectors in browser.list (entries, sort_keys, alive, marked) are indexed by entry, and `sorted`
 * holds the live entries' indexes. The sorts on offer follow from the columns in the settings; the
 * current one turns a contact into a byte string, and comparing those strings gives the order. A
 * first load or a new sort orders everything, while later changes move single indexes where they
 * can. After add_entry() the new entry still needs resort_entries() for its place and
 * measure_entries() for its widths.
 */
#include "browse/list_model.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <utility>

#include "contact/search_folding.h"
#include "terminal/display_text.h"

namespace nw::browse {

namespace {

using contacts::Contact;
using contacts::Field;

struct ColumnInfo {
  ColumnKind kind;
  std::string_view word;   // as --fields names it
  std::string_view title;  // the list's header
  Field field;             // the field it shows (the name column: the last name)
};

// The rows must stand in the order of ColumnKind's values, as info_of() indexes by that value
// without a search. A row out of place would give a column another one's title and field.
constexpr std::array<ColumnInfo, 9> column_infos = {{
    {ColumnKind::name, "name", "Name", Field::last_name},
    {ColumnKind::first_name, "first_name", "First name", Field::first_name},
    {ColumnKind::last_name, "last_name", "Last name", Field::last_name},
    {ColumnKind::street, "street", "Street", Field::street},
    {ColumnKind::city, "city", "City", Field::city},
    {ColumnKind::state, "state", "State", Field::state},
    {ColumnKind::zip_code, "zip_code", "Zip code", Field::zip_code},
    {ColumnKind::phone, "phone", "Phone", Field::phone},
    {ColumnKind::email, "email", "E-mail", Field::email},
}};

const ColumnInfo& info_of(ColumnKind kind) {
  return column_infos[static_cast<size_t>(kind)];
}

// A sort: by a field, then by the names (last then first, or first then last).
struct SortOrder {
  std::string name;
  Field major;
  bool first_name_first;
};

// Indexed by Field's value, so the words must follow that enum's order.
constexpr std::array<std::string_view, contacts::field_count> field_words = {
    "first name", "last name", "street", "city", "state", "zip code", "phone", "e-mail"};

// Builds the sorts the columns allow, in column order. Columns name, last_name and city give "by
// last name", "by first name" and "by city": the name column offers both name sorts, and last_name
// then adds nothing, since its sort is there already. list.sort_choice is an index into this
// result, so the same number can mean another sort once the columns change.
std::vector<SortOrder> sort_orders(const Settings& settings) {
  std::vector<SortOrder> orders;
  auto add = [&orders](Field major, bool first_name_first) {
    const std::string name = "by " + std::string(field_words[major]);
    for (const SortOrder& order : orders) {
      if (order.name == name) return;
    }
    orders.push_back(SortOrder{name, major, first_name_first});
  };
  for (ColumnKind kind : settings.columns) {
    if (kind == ColumnKind::name) {
      add(Field::last_name, false);
      add(Field::first_name, true);
    } else {
      add(info_of(kind).field, kind == ColumnKind::first_name);
    }
  }
  // Keeps the result from being empty, which current_sort() relies on: its size() - 1 would wrap
  // round to a huge index.
  if (orders.empty()) add(Field::last_name, false);
  return orders;
}

void append_folded(std::string& out, std::string_view text) {
  contact::append_search_folded(out, text);
  // The zero byte sorts below every other byte, so a text comes before a longer one that starts
  // with it. With folded last names "li" and "lim", "li\0zoe" sorts before "lim\0ann"; without the
  // zero, "lizoe" would land after "limann".
  out += '\0';
}

SortOrder current_sort(const Browser& browser) {
  std::vector<SortOrder> orders = sort_orders(browser.settings);
  // A choice past the end, as after columns were taken away, falls back to the last sort. The
  // order is moved out of a local vector, so nothing else sees the loss.
  return std::move(orders[std::min(browser.list.sort_choice, orders.size() - 1)]);
}

std::string sort_key(const SortOrder& order, const Contact& contact) {
  std::string key;
  const Field first = order.first_name_first ? Field::first_name : Field::last_name;
  const Field second = order.first_name_first ? Field::last_name : Field::first_name;
  // The major field goes in front unless it is one of the names, which follow anyway. By city the
  // key is city, last name, first name; by first name it is just first name, last name.
  if (order.major != first && order.major != second) append_folded(key, contact[order.major]);
  append_folded(key, contact[first]);
  append_folded(key, contact[second]);
  return key;
}

// The order of two entries in the sort: by key, ties in the entries' order; reversed when asked.
bool comes_before(const Browser& browser, size_t a, size_t b) {
  const int order = browser.list.sort_keys[a].compare(browser.list.sort_keys[b]);
  const bool before = order != 0 ? order < 0 : a < b;
  // Reversed is the exact mirror, ties included: entries 3 and 7 with equal keys stand 3, 7
  // forward and 7, 3 reversed. The a != b test keeps an entry from coming before itself, as the
  // binary searches need a strict order.
  return browser.list.reversed ? !before && a != b : before;
}

// The first eight bytes of a sort key as a number that orders as the bytes do.
uint64_t key_prefix(const std::string& key) {
  uint64_t prefix = 0;
  for (size_t k = 0; k < 8; ++k) {
    // The first byte ends up highest, and short keys are filled with zeros: "ab" gives
    // 0x6162000000000000. The cast to uint8_t matters for bytes above 127, which a signed char
    // would extend into the bits already set.
    prefix = (prefix << 8) | (k < key.size() ? static_cast<uint8_t>(key[k]) : 0);
  }
  return prefix;
}

// Sorts every live entry. The keys' first bytes go beside the indexes, so most comparisons look
// at neither the keys' heap memory nor their full length.
void sort_every_entry(Browser& browser) {
  struct Item {
    uint64_t prefix;
    size_t entry;
  };
  std::vector<Item> items;
  items.reserve(browser.list.entries.size());
  for (size_t k = 0; k < browser.list.entries.size(); ++k) {
    if (browser.list.alive[k]) items.push_back(Item{key_prefix(browser.list.sort_keys[k]), k});
  }
  // Stable: equal keys keep the entries' order, as comes_before() orders them.
  std::stable_sort(items.begin(), items.end(), [&browser](const Item& a, const Item& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    // Equal prefixes settle nothing, since the keys may differ after the eighth byte, so the full
    // keys decide.
    return browser.list.sort_keys[a.entry] < browser.list.sort_keys[b.entry];
  });
  browser.list.sorted.resize(items.size());
  for (size_t k = 0; k < items.size(); ++k) browser.list.sorted[k] = items[k].entry;
  // Reversing after the stable sort turns ties round as well, which matches comes_before(); later
  // insertions by binary search depend on the two agreeing.
  if (browser.list.reversed) std::reverse(browser.list.sorted.begin(), browser.list.sorted.end());
}

// Starts from zero so that columns can get narrower, as measure_entries() by itself only widens
// them. Dead entries are in the index list too, but are skipped there.
void measure_all(Browser& browser) {
  browser.list.widest.assign(browser.settings.columns.size(), 0);
  std::vector<size_t> every(browser.list.entries.size());
  std::iota(every.begin(), every.end(), size_t{0});
  measure_entries(browser, every);
}

}  // namespace

std::vector<std::string> sort_choices(const Settings& settings) {
  std::vector<std::string> names;
  for (const SortOrder& order : sort_orders(settings)) names.push_back(order.name);
  return names;
}

bool sorted_by_first_name(const Browser& browser) {
  // Just the "by first name" sort sets this flag, so under a sort by city names still read last
  // name first.
  return current_sort(browser).first_name_first;
}

// Splits at commas and looks up each trimmed word; repeated words give repeated columns. An empty
// result is the sign of failure, because success yields at least one column. *bad can't serve as
// that sign: for "name," the word after the comma is blank, so *bad is set to an empty string.
std::vector<ColumnKind> columns_named(std::string_view list, std::string* bad) {
  std::vector<ColumnKind> columns;
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view word = trimmed(list.substr(0, comma));
    const auto found = std::find_if(column_infos.begin(), column_infos.end(),
                                    [word](const ColumnInfo& info) { return info.word == word; });
    if (found == column_infos.end()) {
      *bad = std::string(word);
      return {};
    }
    columns.push_back(found->kind);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return columns;
}

// Joined in table order as "name, first_name, ...", a form columns_named() accepts as it is, since
// it trims the blank after each comma.
std::string column_names() {
  std::string names;
  for (const ColumnInfo& info : column_infos) {
    if (!names.empty()) names += ", ";
    names += info.word;
  }
  return names;
}

// Cuts blanks and tabs at both ends, no other white space. The result points into the caller's
// text and must not outlive it.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

size_t entry_of_key(const Browser& browser, int64_t key) {
  // Key 0 counts as no key, so it finds nothing even if an entry holds it.
  if (key == 0) return browser.list.entries.size();
  for (size_t k = 0; k < browser.list.entries.size(); ++k) {
    // The alive test lets the search pass a dead entry that still has the key and go on to a live
    // one.
    if (browser.list.entries[k].key == key && browser.list.alive[k]) return k;
  }
  return browser.list.entries.size();
}

size_t add_entry(Browser& browser, Entry entry) {
  // The key is made before the entry is moved from. All four vectors grow together here, so the
  // index returned is good for each of them.
  browser.list.sort_keys.push_back(sort_key(current_sort(browser), entry.contact));
  browser.list.entries.push_back(std::move(entry));
  browser.list.alive.push_back(1);
  browser.list.marked.push_back(0);
  return browser.list.entries.size() - 1;
}

// Replaces the whole list and drops the marks, but keeps the sort choice and direction already in
// browser.list.
void load_entries(Browser& browser, std::vector<Entry> entries) {
  browser.list.entries = std::move(entries);
  browser.list.alive.assign(browser.list.entries.size(), 1);
  browser.list.marked.assign(browser.list.entries.size(), 0);
  browser.list.marked_count = 0;
  browser.list.sort_keys.clear();
  browser.list.sort_keys.reserve(browser.list.entries.size());
  const SortOrder order = current_sort(browser);
  for (const Entry& entry : browser.list.entries) {
    browser.list.sort_keys.push_back(sort_key(order, entry.contact));
  }
  sort_every_entry(browser);
  measure_all(browser);
}

// Walks the old and new entries side by side by key, so `entries` must come in ascending key
// order. Keys 1, 2, 4 before and 1, 3, 4 now: 1 and 4 are matched, 2 is passed over and 3 is
// fresh. Sort keys carried over are right only if they were built for the sort now current.
void reload_entries(Browser& browser, std::vector<Entry> entries) {
  // The live entries of before in key order beside the new ones (a reading is in key order): an
  // unchanged contact keeps its sort key, its mark and its place among the unchanged.
  std::vector<size_t> before;
  before.reserve(browser.list.entries.size());
  for (size_t k = 0; k < browser.list.entries.size(); ++k) {
    if (browser.list.alive[k]) before.push_back(k);
  }
  const auto by_key = [&browser](size_t a, size_t b) {
    return browser.list.entries[a].key < browser.list.entries[b].key;
  };
  // In key order already unless contacts were added since the last reading.
  if (!std::is_sorted(before.begin(), before.end(), by_key)) {
    std::sort(before.begin(), before.end(), by_key);
  }
  // Maps an old index to its new one; SIZE_MAX stands for an entry that is gone, dead or changed.
  std::vector<size_t> new_of_old(browser.list.entries.size(), SIZE_MAX);
  std::vector<std::string> keys;
  std::vector<char> marked(entries.size(), 0);
  std::vector<size_t> fresh;  // new entries whose contact is new or changed
  keys.reserve(entries.size());
  size_t marked_count = 0;
  const SortOrder order = current_sort(browser);
  size_t old_at = 0;
  for (size_t k = 0; k < entries.size(); ++k) {
    while (old_at < before.size() && browser.list.entries[before[old_at]].key < entries[k].key)
      ++old_at;
    const bool same_key =
        old_at < before.size() && browser.list.entries[before[old_at]].key == entries[k].key;
    const size_t old = same_key ? before[old_at] : SIZE_MAX;
    // The mark follows the key alone, so a contact that was edited stays marked although it counts
    // as fresh below.
    if (same_key && browser.list.marked[old]) {
      marked[k] = 1;
      ++marked_count;
    }
    if (same_key && browser.list.entries[old].contact == entries[k].contact) {
      // Moved, not copied: the old sort_keys are not read again before they are replaced.
      keys.push_back(std::move(browser.list.sort_keys[old]));
      new_of_old[old] = k;
    } else {
      keys.push_back(sort_key(order, entries[k].contact));
      fresh.push_back(k);
    }
  }
  std::vector<size_t> sorted;
  // Up to one in sixteen, such as 10 fresh of 160, is placed one by one. Each insertion shifts the
  // tail of `sorted`, so with more of them a full sort takes over.
  const bool few_changed = fresh.size() * 16 <= entries.size();
  if (few_changed) {
    sorted.reserve(entries.size());
    // Translates the old order into new indexes before the old vectors are replaced; what has no
    // new index drops out.
    for (size_t old : browser.list.sorted) {
      if (new_of_old[old] != SIZE_MAX) sorted.push_back(new_of_old[old]);
    }
  }
  browser.list.entries = std::move(entries);
  browser.list.sort_keys = std::move(keys);
  browser.list.alive.assign(browser.list.entries.size(), 1);
  browser.list.marked = std::move(marked);
  browser.list.marked_count = marked_count;
  if (few_changed) {
    browser.list.sorted = std::move(sorted);
    // This has to wait until the new entries and keys are in browser.list, because comes_before()
    // reads the keys from there.
    for (size_t k : fresh) {
      const auto at =
          std::lower_bound(browser.list.sorted.begin(), browser.list.sorted.end(), k,
                           [&browser](size_t a, size_t b) { return comes_before(browser, a, b); });
      browser.list.sorted.insert(at, k);
    }
    measure_entries(browser, fresh);
  } else {
    sort_every_entry(browser);
    measure_all(browser);
  }
}

// Works for changed, newly added and dead entries alike: a new index is simply not found by the
// removal, and a dead one is not put back. Column widths are left alone.
void resort_entries(Browser& browser, const std::vector<size_t>& touched) {
  std::vector<char> moving(browser.list.entries.size(), 0);
  const SortOrder order = current_sort(browser);
  for (size_t k : touched) {
    moving[k] = 1;
    if (browser.list.alive[k])
      browser.list.sort_keys[k] = sort_key(order, browser.list.entries[k].contact);
  }
  // Every touched index leaves before any is put back. One left in its old place under a new key
  // would break the order the binary search relies on.
  std::erase_if(browser.list.sorted, [&moving](size_t k) { return moving[k] != 0; });
  for (size_t k : touched) {
    // Clearing the flag on insertion means an index listed twice in `touched` is inserted once.
    if (!browser.list.alive[k] || !moving[k]) continue;
    moving[k] = 0;
    const auto at =
        std::lower_bound(browser.list.sorted.begin(), browser.list.sorted.end(), k,
                         [&browser](size_t a, size_t b) { return comes_before(browser, a, b); });
    browser.list.sorted.insert(at, k);
  }
}

void measure_entries(Browser& browser, const std::vector<size_t>& touched) {
  const std::vector<ColumnKind>& columns = browser.settings.columns;
  std::vector<int>& widest = browser.list.widest;
  widest.resize(columns.size(), 0);
  for (size_t c = 0; c < columns.size(); ++c) {
    // The title sets the least width, so a column of empty fields still has room for its header.
    widest[c] =
        std::max(widest[c], terminal::display_width(info_of(columns[c]).title, browser.mode));
  }
  for (size_t k : touched) {
    if (!browser.list.alive[k]) continue;
    const Contact& contact = browser.list.entries[k].contact;
    for (size_t c = 0; c < columns.size(); ++c) {
      // The name column holds both names and ", " between them.
      const int width =
          columns[c] == ColumnKind::name
              ? terminal::display_width(contact[Field::first_name], browser.mode) +
                    terminal::display_width(contact[Field::last_name], browser.mode) + 2
              : terminal::display_width(contact[info_of(columns[c]).field], browser.mode);
      widest[c] = std::max(widest[c], width);
    }
  }
}

// The choice is stored first because current_sort() reads it. Keys of dead entries stay as they
// were, which does no harm as the sort skips them.
void sort_all(Browser& browser, size_t choice, bool reversed) {
  browser.list.sort_choice = choice;
  browser.list.reversed = reversed;
  const SortOrder order = current_sort(browser);
  for (size_t k = 0; k < browser.list.entries.size(); ++k) {
    if (browser.list.alive[k])
      browser.list.sort_keys[k] = sort_key(order, browser.list.entries[k].contact);
  }
  sort_every_entry(browser);
}

std::string_view column_title(ColumnKind kind) {
  return info_of(kind).title;
}

std::string column_text(const Browser& browser, const Contact& contact, ColumnKind kind) {
  if (kind != ColumnKind::name) return contact[info_of(kind).field];
  const std::string& first = contact[Field::first_name];
  const std::string& last = contact[Field::last_name];
  // With one name missing the other stands alone, without a stray comma or blank.
  if (first.empty() || last.empty()) return first + last;
  return sorted_by_first_name(browser) ? first + " " + last : last + ", " + first;
}

// The room shared by what the columns hold: a column that needs less than an even share of what
// is left gets all it needs, the others share the rest evenly. Room over when every column has
// all it needs goes to them in proportion to their widths, so the table spans the screen.
std::vector<int> column_widths(const Browser& browser) {
  const size_t count = browser.list.widest.size();
  std::vector<int> widths(count, 0);
  if (count == 0) return widths;
  // One blank goes between neighbours, so 3 columns on a 40-wide screen share 38.
  int room = browser.columns - static_cast<int>(count - 1);
  if (room < static_cast<int>(count)) {
    // Too narrow for a column each: the first columns, one blank between them.
    int left = browser.columns;
    for (size_t c = 0; c < count && left > 0; ++c) {
      // The last column reached may be cut to what is left, and those after it keep width 0. Five
      // wide with widths 3 and 9 wanted gives 3, a blank, then 1.
      widths[c] = std::min(left, std::max(1, browser.list.widest[c]));
      left -= widths[c] + 1;
    }
    return widths;
  }
  std::vector<size_t> by_need(count);
  std::iota(by_need.begin(), by_need.end(), size_t{0});
  std::stable_sort(by_need.begin(), by_need.end(), [&browser](size_t a, size_t b) {
    return browser.list.widest[a] < browser.list.widest[b];
  });
  int left = room;
  // Going from the smallest need up lets what a narrow column leaves over raise the share of the
  // wider ones. With 38 to share and needs 5, 30 and 12: 5 gets 5 (share 12), 12 gets 12 (share
  // 16), and 30 gets the remaining 21.
  for (size_t n = 0; n < count; ++n) {
    const size_t c = by_need[n];
    const int share = left / static_cast<int>(count - n);
    widths[c] = std::max(1, std::min(browser.list.widest[c], share));
    left -= widths[c];
  }
  const int needed = std::accumulate(browser.list.widest.begin(), browser.list.widest.end(), 0);
  if (left > 0 && needed > 0) {
    const int over = left;
    for (size_t c = 0; c < count; ++c) {
      const int extra =
          static_cast<int>(static_cast<int64_t>(over) * browser.list.widest[c] / needed);
      widths[c] += extra;
      left -= extra;
    }
    // The last column takes what rounding left. Needs 5, 10 and 15 in a room of 41 leave 11 over:
    // the extras are 1, 3 and 5, and the last column gets 2 more, giving 6, 13 and 22.
    widths[count - 1] += left;
  }
  return widths;
}

}  // namespace nw::browse
