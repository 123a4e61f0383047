// Termination requests on Windows: Ctrl-C, Ctrl-Break and the closing of the console, whose
// handler waits for a deferred section to end and then runs the cleanups and ends the process.
#include <windows.h>

#include "platform/termination.h"

namespace nw::platform {

namespace {

// Console control events arrive on a thread of their own. The handler takes the same critical
// section that a deferred section holds, so it waits until the operation has completed.
CRITICAL_SECTION deferred_section;
void (*volatile termination_cleanup)() = nullptr;
constexpr int most_added = 4;
void (*volatile added_cleanups[most_added])() = {};
volatile LONG added_count = 0;
bool requests_caught = false;

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  EnterCriticalSection(&deferred_section);
  for (LONG k = added_count; k > 0; --k) added_cleanups[k - 1]();
  if (termination_cleanup != nullptr) termination_cleanup();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

struct SectionSetUp {
  SectionSetUp() { InitializeCriticalSection(&deferred_section); }
};
SectionSetUp section_set_up;

}  // namespace

void handle_termination(void (*cleanup)()) {
  termination_cleanup = cleanup;
  catch_termination();
}

// A process started to ignore Ctrl-C is not told of it, handler or not.
void catch_termination() {
  if (requests_caught) return;
  SetConsoleCtrlHandler(on_console_event, TRUE);
  requests_caught = true;
}

void also_at_termination(void (*cleanup)()) {
  if (added_count == most_added) return;
  added_cleanups[added_count] = cleanup;
  added_count = added_count + 1;
}

void defer_termination() {
  EnterCriticalSection(&deferred_section);
}

void allow_termination() {
  LeaveCriticalSection(&deferred_section);
}

}  // namespace nw::platform
