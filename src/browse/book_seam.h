// The one seam between the browser's terminal-free core (browser.h) and the world: the book's
// file, read and written, and the work done on other threads. The core calls only this; the
// program gives it a BookFile (book_file.h), and the same class serves the tests on a real book
// in a temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contact/card.h"
#include "contact/contact.h"
#include "contacts/book.h"
#include "interchange/search.h"

namespace nw::browse {

struct Entry {
  int64_t key = 0;  // the contact's record key
  contacts::Contact contact;
};

// Every contact of the book as one reading saw it.
struct Reading {
  bool read = false;     // false: the book could not be read (problem says why)
  bool no_book = false;  // no file has the book's name: read, and empty
  std::string problem;   // a sentence for the status line
  contacts::BookState state = contacts::BookState::opened;  // why it could not be read
  std::string reason;          // the system's reason, for an unreachable book
  std::vector<Entry> entries;  // in key order
};

// One change to one contact. An add has key 0 and no `before`; a contact put back (an undone
// deletion) has its key and no `before`; an edit has both; a deletion has no `after` (and takes
// the contact's details with it). The details take part only when given: `details_after` is
// what the contact's details become, in the same batch as the contact; `details_before` what
// they must still be, as stored, for the change to go ahead without a question.
struct Change {
  int64_t key = 0;
  std::optional<contacts::Contact> before;  // the contact as the browser last saw it
  std::optional<contacts::Contact> after;
  std::optional<std::vector<contact::Property>> details_before;
  std::optional<std::vector<contact::Property>> details_after;
};

struct WriteOutcome {
  bool kept = false;
  // Nothing was written because a contact's stored state is no longer its `before`: another
  // program changed or deleted it (or stored one under the key of one put back). The same
  // changes written with overwrite set go ahead. The details are looked at the same way.
  bool changed_meanwhile = false;
  std::string reason;         // when not kept: a sentence for the status line
  std::vector<int64_t> keys;  // when kept: the key each change's contact has now
  // When kept: per change, the details a deletion took with the contact (empty for the others),
  // so that an undo puts them back too.
  std::vector<std::vector<contact::Property>> details_removed;
};

class BookSeam {
 public:
  virtual ~BookSeam() = default;
  // Reads every contact as a reader does: no writer is kept out.
  virtual Reading read() = 0;
  // The details of the contact under key as stored, read as a reader; nothing when the book
  // could not be read.
  virtual std::optional<std::vector<contact::Property>> details_of(int64_t key) = 0;
  // True when the file may have changed since the last read() or write() (another program wrote
  // it, made it or removed it). Costs one look at the file's stamp, no read.
  virtual bool changed_outside() = 0;
  // Writes the changes as one, wholly or not at all, with the writer's part held only for that
  // moment (waiting for another writer as the command line's writers do), and on stable storage
  // before it says kept. Without overwrite, a contact whose stored state is not its `before`
  // stops it before anything is written.
  virtual WriteOutcome write(const std::vector<Change>& changes, bool overwrite) = 0;
  // The indexes of `from` (into entries) whose contacts hold the needle, in the order of `from`;
  // a long list is looked at on several threads.
  virtual std::vector<size_t> holding(const std::vector<Entry>& entries,
                                      const std::vector<size_t>& from,
                                      const interchange::SearchNeedle& needle) = 0;
};

}  // namespace nw::browse
