// The exit statuses of every subcommand, named once: the commands return them, the README's
// table documents them, and the tests compare with them. One file in one state ends every
// command that meets it with the same status. The interactive address book keeps its own (0, and
// 1 for a start-up that cannot go on).
#pragma once

namespace nw::cli {

inline constexpr int exit_ok = 0;        // done
inline constexpr int exit_no_match = 1;  // nothing matched: no contact found by the words given
// A word of the command line, a file or an input that cannot be used: not understood, missing,
// not a book, unreadable or unwritable (its mode, a full disk).
inline constexpr int exit_usage = 2;
inline constexpr int exit_failed = 2;
// Refused as asked: the contact is already in the book, several contacts match where one is
// wanted, another program holds the book, or the change would lose what the book holds.
inline constexpr int exit_refused = 3;
inline constexpr int exit_damaged = 4;  // the book is damaged: namewell recover saves what it can

// Each status and what it means, in the words the manual gives them.
struct ExitStatusMeaning {
  int status;
  const char* meaning;
};
inline constexpr ExitStatusMeaning exit_status_meanings[] = {
    {exit_ok, "done"},
    {exit_no_match, "nothing matched: no contact was found by the words given"},
    {exit_usage,
     "a word of the command line was not understood, or a file or input cannot be used: missing, "
     "not an address book, unreadable or unwritable"},
    {exit_refused,
     "refused: the contact is already in the book, several contacts match where one is wanted, "
     "or another program holds the book"},
    {exit_damaged, "the book is damaged; namewell recover saves what it still holds"},
};

}  // namespace nw::cli
