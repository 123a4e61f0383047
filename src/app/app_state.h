// The address book's own state for the whole run, set by start-up and the dialogues.
#pragma once

#include <cstdint>

namespace nw::app {

// The key that the next added contact gets.
inline int64_t next_key = 1;
// Set when start-up had to create the database file.
inline bool first_run = false;
// The key last read at the prompt or at the choice after a found contact; the command loop's
// tests read it.
inline int command_key = 0;

}  // namespace nw::app
