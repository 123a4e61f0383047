/*
 * Gives the browser its view of a book on disk, opening the file for one operation at a time and
 * closing it again. A reading copies the contacts into entries that carry their keys, and a later
 * write finds its records again by those keys, since record numbers shift when records are
 * deleted. Before changing anything, a write can compare what the browser last saw with what is
 * stored now. The file stamp kept by the last reading or write ties these together: it decides
 * when the browser is told to read again. Searching works on the copied entries alone and doesn't
 * touch the file.
 */
#include "browse/book_file.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <namewell/store.h>

#include "contacts/details.h"

namespace nw::browse {

namespace {

constexpr contacts::OpenRequest as_reader{
    .create_file = false, .create_table = false, .changes = false};

// Gaps are allowed: a record that gives no contact or no key is left out, so the position in the
// result can differ from the record number.
std::vector<Entry> read_entries() {
  std::vector<Entry> entries;
  const int64_t count = contacts::record_count();
  // The clamp matters because a negative count cast to size_t would ask for an enormous
  // reservation.
  entries.reserve(static_cast<size_t>(std::max<int64_t>(0, count)));
  Entry entry;
  for (int64_t i = 1; i <= count; ++i) {
    if (!contacts::read_contact(i, &entry.contact)) continue;
    const std::optional<int64_t> key = contacts::record_key(i);
    if (!key) continue;
    entry.key = *key;
    entries.push_back(entry);
  }
  return entries;
}

// The contact stored under the key now; nothing when no contact has it.
std::optional<contacts::Contact> stored_under(int64_t key) {
  const int64_t number = contacts::record_number_of_key(key);
  contacts::Contact contact;
  if (number <= 0 || !contacts::read_contact(number, &contact)) return std::nullopt;
  return contact;
}

// True when a contact or its details differ from what the change was based on. A deleted contact
// counts too, because an empty optional is unequal to any before value. Changes with key 0 have no
// stored record to compare, and one without before values is not checked.
bool changed_meanwhile(const std::vector<Change>& changes) {
  for (const Change& change : changes) {
    if (change.key == 0) continue;
    if (change.before && stored_under(change.key) != change.before) return true;
    if (change.details_before && contacts::read_details(change.key) != *change.details_before) {
      return true;
    }
  }
  return false;
}

// Makes the changes in the open batch; false at the first the store refused. The outcome gets
// the key of each change's contact and the details each deletion removed.
bool make_changes(contacts::Book& book, const std::vector<Change>& changes, WriteOutcome* outcome) {
  std::vector<int64_t>* keys = &outcome->keys;
  for (const Change& change : changes) {
    // Looked up afresh for each change, because a deletion earlier in the same batch may have
    // moved this record to a lower number.
    const int64_t number = change.key != 0 ? contacts::record_number_of_key(change.key) : 0;
    // One slot per change, filled only by deletions, keeps details_removed in step with keys by
    // index.
    outcome->details_removed.emplace_back();
    if (!change.after) {
      if (number > 0) {
        // The record's deletion takes its details with it.
        outcome->details_removed.back() = contacts::read_details(change.key);
        if (!contacts::delete_record(number)) return false;
      }
      // A contact that is already gone counts as deleted, and its key is still reported.
      keys->push_back(change.key);
      continue;
    }
    const Value record = contacts::record_of(*change.after);
    // An edit whose record has vanished, possible when overwriting, fails this test and is stored
    // again below under its old key.
    if (number > 0 && change.before) {
      if (!contacts::replace_record(number, record)) return false;
      if (change.details_after && !contacts::write_details(change.key, *change.details_after)) {
        return false;
      }
      keys->push_back(change.key);
      continue;
    }
    // An add, or a contact put back: under its own key while that is free.
    const contacts::StoredContact stored =
        contacts::store_contact(record, change.key != 0 ? change.key : book.next_key);
    if (!stored.stored) return false;
    if (change.details_after && !contacts::write_details(stored.key, *change.details_after)) {
      return false;
    }
    // Putting back an old contact must not lower next_key: with next_key 10, storing under key 3
    // leaves 10, while storing under key 10 gives 11.
    book.next_key = std::max(book.next_key, stored.key + 1);
    keys->push_back(stored.key);
  }
  return true;
}

// Searches positions begin up to but not including end of from, and returns indices into entries
// in the order from has them.
std::vector<size_t> holding_in(const std::vector<Entry>& entries, const std::vector<size_t>& from,
                               size_t begin, size_t end, const interchange::SearchNeedle& needle) {
  std::vector<size_t> found;
  std::string scratch;
  for (size_t k = begin; k < end; ++k) {
    if (interchange::contact_contains(entries[from[k]].contact, needle, scratch)) {
      found.push_back(from[k]);
    }
  }
  return found;
}

constexpr size_t least_run = 20000;
constexpr unsigned most_runs = 8;

}  // namespace

// Only the unreachable and not_ours sentences use the reason. The empty result stands for a book
// that did open, and the last return covers a state the switch doesn't name.
std::string state_sentence(contacts::BookState state, const std::string& path,
                           const std::string& reason) {
  using contacts::BookState;
  switch (state) {
    case BookState::opened:
    case BookState::created:
      return "";
    case BookState::in_use:
      return "The book is in use by another program; try again.";
    case BookState::damaged:
      return "The book is damaged; namewell recover can mend it.";
    case BookState::missing:
      return "No book at " + path + ".";
    case BookState::not_created:
      return "Cannot create " + path + ".";
    case BookState::read_only:
      return "The book is read-only.";
    case BookState::folder_read_only:
      return "The book's folder is read-only.";
    case BookState::not_regular:
      return path + " is not a regular file.";
    case BookState::dangling_link:
      return path + " is a link to nothing.";
    case BookState::unreachable:
      return "Cannot reach " + path + (reason.empty() ? "" : ": " + reason) + ".";
    case BookState::not_database:
      return path + " is not an address book.";
    case BookState::needs_recovery:
    case BookState::journal_pending:
      return "The book needs recovery: namewell recover.";
    case BookState::journal_refused:
      return "The book's journal is not ours; the book was not opened.";
    case BookState::journal_unreadable:
      return "The book's journal is of another version; the book was not opened.";
    case BookState::changing:
      return "Another program has been changing the book for a while; try again.";
    case BookState::not_ours:
      return "The book is not yours alone" + (reason.empty() ? "" : ": " + reason) +
             "; namewell --trust-book names it as yours.";
  }
  return "The book cannot be opened.";
}

// file_ is computed from path_, not from the moved-out parameter; this relies on path_ being
// declared before file_ in the class.
BookFile::BookFile(std::string path, OpenWriter open_writer, std::chrono::milliseconds recheck)
    : path_(std::move(path)),
      file_(store::db_file_name(path_)),
      open_writer_(std::move(open_writer)),
      recheck_(recheck) {}

Reading BookFile::read() {
  // Taken before the book is opened, so a change made during the reading leaves a stamp that
  // differs and leads to another reading.
  stamp_ = platform::file_stamp(file_);
  settled_ = !platform::changed_recently(stamp_);
  stamped_at_ = std::chrono::steady_clock::now();
  Reading reading;
  contacts::Book book = contacts::open_book(path_, as_reader);
  if (book.state == contacts::BookState::missing) {
    // A missing book is a successful reading with no entries, not a problem to show.
    reading.read = reading.no_book = true;
    return reading;
  }
  if (book.state != contacts::BookState::opened) {
    store::db_close();  // a damaged file is left current by the opening
    reading.problem = state_sentence(book.state, path_, book.reason);
    reading.state = book.state;
    reading.reason = book.reason;
    return reading;
  }
  if (book.has_table) reading.entries = read_entries();
  // Asked after the last record is read and before the close; an unsound reading is thrown away
  // whole instead of showing part of the list.
  reading.read = contacts::reads_were_sound(book);
  store::db_close();
  if (!reading.read) {
    reading.entries.clear();
    reading.problem = state_sentence(contacts::BookState::damaged, path_, "");
    reading.state = contacts::BookState::damaged;
  }
  return reading;
}

// An empty list means no details or no book; nullopt means they could not be read. The stamp is
// left alone, so this call doesn't hide an outside change.
std::optional<std::vector<contact::Property>> BookFile::details_of(int64_t key) {
  contacts::Book book = contacts::open_book(path_, as_reader);
  if (book.state == contacts::BookState::missing) return std::vector<contact::Property>{};
  if (book.state != contacts::BookState::opened) {
    store::db_close();
    return std::nullopt;
  }
  std::vector<contact::Property> details = contacts::read_details(key);
  const bool sound = contacts::reads_were_sound(book);
  store::db_close();
  if (!sound) return std::nullopt;
  return details;
}

bool BookFile::changed_outside() {
  // With a recheck of 250 ms, a call 100 ms after an unsettled stamp only compares stamps, while
  // one at 250 ms returns true without looking at the file.
  if (!settled_ && std::chrono::steady_clock::now() - stamped_at_ >= recheck_) return true;
  return platform::file_stamp(file_) != stamp_;
}

WriteOutcome BookFile::write(const std::vector<Change>& changes, bool overwrite) {
  // Must come before the opening, since the write itself alters the stamp and would look like an
  // outside change.
  const bool as_last_read = platform::file_stamp(file_) == stamp_;
  WriteOutcome outcome;
  contacts::Book book = open_writer_(contacts::OpenRequest{});
  if (book.state != contacts::BookState::opened && book.state != contacts::BookState::created) {
    store::db_close();
    outcome.reason = state_sentence(book.state, path_, book.reason);
    return outcome;
  }
  if (!overwrite && changed_meanwhile(changes)) {
    store::db_close();
    outcome.changed_meanwhile = true;
    return outcome;
  }
  bool done = contacts::begin_changes(book);
  // A batch that never began is neither discarded nor finished; done stays false and keep_change()
  // still supplies the outcome.
  if (done && !make_changes(book, changes, &outcome)) {
    contacts::discard_changes();
    done = false;
  } else if (done) {
    done = contacts::finish_changes(book);
  }
  const contacts::ChangeOutcome kept = contacts::keep_change(book, done);
  store::db_close();
  outcome.kept = kept.kept;
  if (!kept.kept) {
    // The lists may describe changes made before the refusal, none of which were kept.
    outcome.keys.clear();
    outcome.details_removed.clear();
    outcome.reason = kept.reason.empty() ? "the book refused the change" : kept.reason;
  }
  // If the file had changed since the last reading, adopting its new stamp would hide that change,
  // so an empty stamp is stored instead.
  stamp_ = as_last_read ? platform::file_stamp(file_) : platform::FileStamp{};
  settled_ = as_last_read && !platform::changed_recently(stamp_);
  stamped_at_ = std::chrono::steady_clock::now();
  return outcome;
}

std::vector<size_t> BookFile::holding(const std::vector<Entry>& entries,
                                      const std::vector<size_t>& from,
                                      const interchange::SearchNeedle& needle) {
  // Below 40000 candidates there is one run, done on the calling thread; 60000 allow three.
  // hardware_concurrency() may return 0, hence the floor of 1.
  const size_t by_size = std::max<size_t>(1, from.size() / least_run);
  const size_t runs =
      std::min<size_t>({by_size, std::max(1U, std::thread::hardware_concurrency()), most_runs});
  if (runs == 1) return holding_in(entries, from, 0, from.size(), needle);
  std::vector<std::vector<size_t>> found(runs);
  std::vector<std::thread> workers;
  // Rounded up so no remainder is lost: 50001 candidates in two runs give 25001 and 25000.
  const size_t run_length = (from.size() + runs - 1) / runs;
  for (size_t r = 0; r < runs; ++r) {
    const size_t begin = std::min(from.size(), r * run_length);
    const size_t end = std::min(from.size(), begin + run_length);
    // Each worker writes only its own slot of found, so no lock is needed. The bounds are copied
    // because they change with the loop; the vectors and needle are borrowed until the joins
    // below.
    workers.emplace_back(
        [&, r, begin, end] { found[r] = holding_in(entries, from, begin, end, needle); });
  }
  std::vector<size_t> joined;
  for (size_t r = 0; r < runs; ++r) {
    // Joining in run order keeps the matches in the order of from, whichever worker finishes
    // first.
    workers[r].join();
    joined.insert(joined.end(), found[r].begin(), found[r].end());
  }
  return joined;
}

}  // namespace nw::browse
