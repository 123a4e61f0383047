// The address book's own state for the whole run, set by start-up and the dialogues (the open
// book's state is the contacts::Book they are handed).
#pragma once

namespace nw::app {

// Set when start-up had to create the database file.
inline bool first_run = false;
// The key last read at the prompt or at the choice after a found contact; the command loop's
// tests read it.
inline int command_key = 0;

}  // namespace nw::app
