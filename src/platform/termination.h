// Termination requests (interrupt, terminate, hang-up) and the sections in which they wait.
//
// Guarantees:
// - After handle_termination(cleanup), a termination request runs cleanup (which must only make
//   async-signal-safe calls) and then ends the process the way the request would have ended it,
//   so the exit status is the conventional one.
// - Inside a deferred section a request only marks itself pending; it takes effect when the
//   outermost section ends. The record store defers for the length of every operation that
//   changes a file, so a request never leaves a file half-changed.
// - Cleanups added by also_at_termination() run first, in the reverse order of their adding, when
//   a request ends the process after handle_termination() or catch_termination() (the record
//   store closes its journals this way, whole_files.h removes its temporary files). The same
//   async-signal-safety rule holds for them.
// - catch_termination() leaves a request the process was started to ignore ignored (a command
//   run under nohup goes on after a hang-up), and changes nothing after handle_termination().
// - Entering and leaving a section makes no system call.
#pragma once

namespace nw::platform {

void handle_termination(void (*cleanup)());
// Makes termination requests run the added cleanups before they end the process, for a program
// that has no cleanup of its own to give handle_termination().
void catch_termination();
// Adds a cleanup; at most four can be added, later ones are ignored.
void also_at_termination(void (*cleanup)());
void defer_termination();
void allow_termination();

}  // namespace nw::platform
