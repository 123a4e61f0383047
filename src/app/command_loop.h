// The command loop: the "ready>" prompt and the single-key commands "n" (add), "N" (find),
// "?" (help) and "q" (quit). Returns only for "q"; when the keyboard cannot be read it says so
// and ends the program with status 1.
#pragma once

#include "contacts/book.h"

namespace nw::app {

void run_command_loop(contacts::Book& book);

}  // namespace nw::app
