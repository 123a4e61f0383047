// What the command line writes: results on standard output; one-line errors, and the report of
// what a command did to the book that says so at length (import's), on standard error.
//
// Guarantees:
// - Every error is one line "namewell: MESSAGE" on standard error. The only other text there is
//   a report written by print_report (import's account of what it imported, skipped and left
//   out), so standard output carries nothing but a command's results.
// - Standard output is written in large pieces: a listing of many contacts costs few system calls.
// - Text the book holds (or a file read gave) is put in a message only through shown(), so no
//   stored byte reaches a terminal as a control code.
#pragma once

#include <string>
#include <string_view>

#include "cli/exit_status.h"

namespace nw::cli {

void print(std::string_view text);
// Writes out what print() holds back; false when standard output could not take all of it.
bool flush_output();
void print_error(std::string_view message);
// Writes whole lines of a command's report on standard error, after what print() holds back.
void print_report(std::string_view lines);
// Reports a word that was not understood, pointing to the help; returns exit_usage.
int usage_error(std::string_view message);

// Stored text as a message shows it: every control code (and in UTF-8 mode every byte that is no
// valid character) as "?", as the address book's own dialogue shows it on this terminal.
std::string shown(std::string_view stored);

// A file format's UTF-8 text (an export written to standard output) as it may reach a terminal:
// tab, LF and CR LF (the format's own line ends, and what its fields may hold) are kept, every
// other control code (C0, a CR alone, DEL and the C1 controls) and every invalid byte become "?".
// Off a terminal the text goes out as it is, byte for byte what a file of it would hold.
std::string shown_as_text(std::string_view utf8);

}  // namespace nw::cli
