#include "app/command_loop.h"

#include <cstdlib>

#include "app/app_state.h"
#include "app/contacts.h"
#include "app/prompts.h"
#include "contacts/book.h"

namespace nw::app {

namespace {

constexpr int key_add = 'n';
constexpr int key_find = 'N';
constexpr int key_help = '?';
constexpr int key_quit = 'q';

void write_help() {
  write_text("The following commands can be used.\n");
  write_text("Type the letter n to add a new contact.\n");
  write_text("Type the capital N to search for a contact by name.\n");
}

[[noreturn]] void exit_without_keyboard() {
  write_text("I can't read the keyboard.\n");
  write_text("I will now exit.\n");
  std::exit(1);
}

}  // namespace

void run_command_loop(contacts::Book& book) {
  command_key = 0;
  for (;;) {
    // Each change a dialogue made is on stable storage, or was reported as not kept, before the
    // user is asked again (app/contacts.h).
    write_text("ready>");
    command_key = read_key();
    if (command_key == -1) exit_without_keyboard();
    // Each test sees the current command_key: a key read at a find choice can still trigger help
    // or quit in this same pass.
    if (command_key == key_add && run_add_dialogue(book) == AddOutcome::duplicate) continue;
    if (command_key == key_find) run_find_dialogue(book);
    if (command_key == key_help) write_help();
    if (command_key == key_quit) return;
  }
}

}  // namespace nw::app
