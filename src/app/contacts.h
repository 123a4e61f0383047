// The dialogues that add, find, delete and edit contacts (the record layout and the scans by
// name are the contacts library's, contacts/book.h).
//
// Guarantees:
// - Scans visit the records in key order and skip, without touching its elements, any record
//   whose data is not a Contact or could not be read.
// - An added contact is stored: when its key is taken (possible after deletions) the next free
//   key is used, and the book's next_key ends up one past the key used.
// - The find scan shows every match once, also after a deletion moved the later records down one
//   record number, and keeps looking for the names entered for the search after an edit.
// - Every change (an add, a deletion, an edit) is on stable storage when its dialogue goes on;
//   one that is not kept is reported at once in one line naming the system's reason when there
//   is one ("I couldn't save this contact: No space left on device."; "I couldn't delete this
//   contact..." and "I couldn't change this contact..." in the same shape), the file keeps
//   nothing of it, and the session goes on. When the book cannot be opened again after such a
//   refusal, the program ends as start-up would (app/start_up.h).
#pragma once

#include <namewell/value.h>

#include "contacts/book.h"

namespace nw::app {

enum class AddOutcome { added, duplicate };

// Reads a new contact and stores it under the book's next_key, unless a contact of the same names
// exists.
AddOutcome run_add_dialogue(contacts::Book& book);
// Reads two names and shows every contact that has them, offering to delete or edit each; the
// key read after each one is left in command_key.
void run_find_dialogue(contacts::Book& book);

}  // namespace nw::app
