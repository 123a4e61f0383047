// Drives the real namewell binary as a person at a terminal would.
//
// The program runs under a fresh pseudo-terminal (80 columns) with exactly the given environment
// and working folder. Tests wait for expected output before they type, so nothing is typed ahead;
// every wait has a time limit and fails the test with the screen output so far instead of
// hanging. A program still running when its Session ends is killed.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

namespace nw::e2e {

struct Session {
  pid_t pid = -1;
  int terminal = -1;          // the pseudo-terminal's controlling side
  struct termios start_mode;  // the terminal mode the program started with
  std::string screen;         // everything the program wrote
  size_t seen = 0;            // screen bytes already matched by expect()
  std::string skipped;        // the output between the two last matches of expect()
  bool typed_since_match = false;
  bool ended = false;
  int wait_status = 0;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();
};

// Starts the binary with the environment ("NAME=value" entries) in the folder. With an input
// file, standard input is read from it while the keyboard stays the pseudo-terminal.
::testing::AssertionResult start(Session& session, const std::vector<std::string>& environment,
                                 const std::string& folder, const std::string& input_file = "");
// The same with the program running as the user and group `id` and no other group (through
// setpriv), for the files that user may not write. Fails when the system has no setpriv.
::testing::AssertionResult start_as(Session& session, unsigned id,
                                    const std::vector<std::string>& environment,
                                    const std::string& folder);
// Waits until the program has written text after what earlier waits matched, and moves past it;
// session.skipped then holds the output between the earlier match and this one.
::testing::AssertionResult expect(Session& session, std::string_view text);
// Types bytes at the keyboard.
void type(Session& session, std::string_view bytes);
// Waits for the program to end, collecting the rest of its output.
::testing::AssertionResult wait_for_end(Session& session);
// The output after the last match (after wait_for_end: everything the program wrote after it).
std::string unmatched_output(const Session& session);
// The exit status, or -1 when the program ended by a signal.
int exit_status(const Session& session);
// The signal that ended the program, or 0.
int end_signal(const Session& session);

// The outcome of a run without a controlling terminal.
struct DetachedRun {
  int exit_status = -1;  // -1 when the program did not end normally
  std::string output;
  std::string errors;
};

// Runs the binary in a new session without a controlling terminal, standard input from
// /dev/null, and collects standard output and standard error separately.
DetachedRun run_without_terminal(const std::vector<std::string>& environment,
                                 const std::string& folder);

}  // namespace nw::e2e
