// Termination requests on POSIX systems: SIGINT, SIGTERM and SIGHUP, whose handler marks a
// request pending inside a deferred section and otherwise runs the cleanups and ends the process.
#include <csignal>
#include <cstdlib>

#include "platform/termination.h"

namespace nw::platform {

namespace {

void (*volatile termination_cleanup)() = nullptr;
constexpr int most_added = 4;
void (*volatile added_cleanups[most_added])() = {};
volatile std::sig_atomic_t added_count = 0;
volatile std::sig_atomic_t deferral_depth = 0;
volatile std::sig_atomic_t pending_signal = 0;
bool requests_caught = false;
constexpr int request_signals[] = {SIGINT, SIGTERM, SIGHUP};

[[noreturn]] void terminate_by(int signal_number) {
  for (int k = added_count; k > 0; --k) added_cleanups[k - 1]();
  if (termination_cleanup != nullptr) termination_cleanup();
  std::signal(signal_number, SIG_DFL);
  // Inside its own handler the signal is blocked; unblock it so that raising it ends the process.
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  std::raise(signal_number);
  std::_Exit(128 + signal_number);
}

void on_signal(int signal_number) {
  if (deferral_depth > 0) {
    pending_signal = signal_number;
    return;
  }
  terminate_by(signal_number);
}

void catch_signal(int signal_number) {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

bool is_ignored(int signal_number) {
  struct sigaction found {};
  return sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
}

}  // namespace

void handle_termination(void (*cleanup)()) {
  termination_cleanup = cleanup;
  for (int signal_number : request_signals) catch_signal(signal_number);
  requests_caught = true;
}

void catch_termination() {
  if (requests_caught) return;
  for (int signal_number : request_signals) {
    if (!is_ignored(signal_number)) catch_signal(signal_number);
  }
  requests_caught = true;
}

void also_at_termination(void (*cleanup)()) {
  if (added_count == most_added) return;
  added_cleanups[added_count] = cleanup;
  added_count = added_count + 1;
}

void defer_termination() {
  deferral_depth = deferral_depth + 1;
}

void allow_termination() {
  deferral_depth = deferral_depth - 1;
  if (deferral_depth == 0 && pending_signal != 0) terminate_by(pending_signal);
}

}  // namespace nw::platform
