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
//   a request ends the process after handle_termination() (the record store closes its journals
//   this way). The same async-signal-safety rule holds for them.
// - Entering and leaving a section makes no system call.
#pragma once

namespace nw::platform {

void handle_termination(void (*cleanup)());
// Adds a cleanup; at most four can be added, later ones are ignored.
void also_at_termination(void (*cleanup)());
void defer_termination();
void allow_termination();

}  // namespace nw::platform
