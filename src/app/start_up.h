// Start-up of the interactive address book: the home folder (or the file named by -f), opening
// the contacts database or creating it with its table, and the greeting; and the lines that end
// the program when a book cannot be used.
//
// Guarantees:
// - A book that cannot be used ends the program with status 1 after two lines (three for a
//   damaged file) that name the true cause: the file is in use by another program, read-only
//   (also when its folder lets no journal be made), not a regular file, damaged, or holds a
//   change that could not be completed; "I couldn't create the database." for the rest (no file
//   and none could be made, or a file that is no database).
// - A damaged file is left exactly as it is, for namewell recover.
// - A new book is on stable storage, with its table, before the user is greeted.
#pragma once

#include <optional>
#include <string>

#include "contacts/book.h"

namespace nw::app {

// The opened book, after greeting the user; a book that cannot be used ends the program.
// trust_book: the user vouches for the book by name (--trust-book), so it is opened even when
// another user owns it or may change it.
contacts::Book start_up(const std::optional<std::string>& file, bool trust_book);
// Writes why a book in this state cannot be used (with the system's reason, when one is known)
// and ends the program with status 1.
[[noreturn]] void exit_with_unusable_book(contacts::BookState state,
                                          const std::string& reason = "");

}  // namespace nw::app
