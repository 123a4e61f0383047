/*
 * Runs the program in a child process and talks to it through a pseudo-terminal, or through two
 * pipes when it is to have no terminal. Starting a session forks the child; after that, expect()
 * and wait_for_end() pull output into the session's screen text, and a position in that text marks
 * how much has been matched. Nothing reads in the background, so output is collected only during
 * these waits. The exit status and end signal have meaning only after wait_for_end() has
 * succeeded.
 */
#include "pty_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>

namespace nw::e2e {

namespace {

// This applies to each single wait, not to a whole test.
constexpr auto time_limit = std::chrono::seconds(10);

std::chrono::milliseconds time_left(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return std::chrono::milliseconds(0);
  // The cast drops fractions, so 0.4 ms left would become 0 and poll would return at once; the
  // added millisecond rounds up. Past the deadline the result is 0 and never negative, which poll
  // would take as no limit.
  return std::chrono::duration_cast<std::chrono::milliseconds>(left) + std::chrono::milliseconds(1);
}

// Reads what the program wrote, waiting at most until the deadline; false when the terminal
// closed (the program ended) or the deadline passed without output.
bool collect_output(Session& session, std::chrono::steady_clock::time_point deadline) {
  struct pollfd waiting {
    session.terminal, POLLIN, 0
  };
  const int ready = ::poll(&waiting, 1, static_cast<int>(time_left(deadline).count()));
  if (ready <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(session.terminal, buffer, sizeof buffer);
  // On Linux this read fails once the last descriptor of the program's side is closed, which is
  // how the end of the program shows.
  if (n <= 0) return false;
  session.screen.append(buffer, static_cast<size_t>(n));
  return true;
}

// A full path is needed because execve does not search PATH.
constexpr const char* setpriv = "/usr/bin/setpriv";

// Runs the words' first program with the rest as its arguments (namewell alone by default).
[[noreturn]] void run_program(const std::vector<std::string>& environment,
                              const std::string& folder,
                              const std::vector<std::string>& words = {NAMEWELL_BINARY}) {
  // The pointers refer to the caller's strings, which stay alive until execve has copied them;
  // both lists must end with a null pointer.
  std::vector<char*> variables;
  for (const std::string& entry : environment)
    variables.push_back(const_cast<char*>(entry.c_str()));
  variables.push_back(nullptr);
  std::vector<char*> arguments;
  for (const std::string& word : words) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);
  // execve returns only on failure, so a missing folder and a missing binary both end in status
  // 127. _exit keeps the child from running the exit handlers and flushing the buffers it
  // inherited from the test.
  if (::chdir(folder.c_str()) == 0) ::execve(arguments[0], arguments.data(), variables.data());
  ::_exit(127);
}

}  // namespace

Session::~Session() {
  // Once the end was collected, the system may give the same pid to another process, so it must
  // not be signalled. The test for a positive pid matters too: after a failed fork it is -1, which
  // kill takes as every process it may reach.
  if (pid > 0 && !ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  if (terminal >= 0) ::close(terminal);
}

namespace {

::testing::AssertionResult start_words(Session& session, const std::vector<std::string>& words,
                                       const std::vector<std::string>& environment,
                                       const std::string& folder, const std::string& input_file) {
  struct winsize size {};
  size.ws_row = 24;
  // The tests of the last usable column count on this width.
  size.ws_col = 80;
  int program_side = -1;
  if (::openpty(&session.terminal, &program_side, nullptr, nullptr, &size) != 0) {
    return ::testing::AssertionFailure() << "openpty failed";
  }
  ::fcntl(session.terminal, F_SETFD, FD_CLOEXEC);
  ::tcgetattr(program_side, &session.start_mode);
  // The start mode was read before the fork, so the program cannot have changed it yet.
  session.pid = ::fork();
  if (session.pid == 0) {
    ::login_tty(program_side);
    // The file replaces standard input only after login_tty, which points all three standard
    // streams at the terminal. The terminal stays the controlling one, so the keyboard can still
    // be reached.
    if (!input_file.empty()) {
      const int input = ::open(input_file.c_str(), O_RDONLY);
      if (input < 0 || ::dup2(input, STDIN_FILENO) < 0) ::_exit(126);
    }
    run_program(environment, folder, words);
  }
  ::close(program_side);
  // The test's own copy of the program's side is closed by now, on failure too. While it was open,
  // the terminal would not report the end of the program.
  if (session.pid < 0) return ::testing::AssertionFailure() << "fork failed";
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult start(Session& session, const std::vector<std::string>& environment,
                                 const std::string& folder, const std::string& input_file) {
  return start_words(session, {NAMEWELL_BINARY}, environment, folder, input_file);
}

::testing::AssertionResult start_as(Session& session, unsigned id,
                                    const std::vector<std::string>& environment,
                                    const std::string& folder) {
  // Checking first gives a clear message; otherwise the child would just end with status 127.
  if (::access(setpriv, X_OK) != 0) return ::testing::AssertionFailure() << "no " << setpriv;
  // setpriv replaces itself with the binary, so the session's pid and wait status are those of the
  // program under test.
  const std::vector<std::string> words = {setpriv, "--reuid=" + std::to_string(id),
                                          "--regid=" + std::to_string(id), "--clear-groups",
                                          NAMEWELL_BINARY};
  return start_words(session, words, environment, folder, "");
}

::testing::AssertionResult expect(Session& session, std::string_view text) {
  // The deadline is set once, so output that trickles in does not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  for (;;) {
    // Searching comes before reading, since an earlier read may already have brought the text.
    // Each round starts again at the same position, so text split over two reads is found too.
    const size_t found = session.screen.find(text, session.seen);
    if (found != std::string::npos) {
      // With "ready>" matched, seen is 6. If "Lea\r\nready>" follows, the next prompt is found at
      // 11, skipped becomes "Lea\r\n" and seen moves to 17.
      session.skipped = session.screen.substr(session.seen, found - session.seen);
      session.seen = found + text.size();
      session.typed_since_match = false;
      return ::testing::AssertionSuccess();
    }
    if (!collect_output(session, deadline)) {
      return ::testing::AssertionFailure()
             << "expected output \"" << text << "\" did not appear; unmatched output: \""
             << session.screen.substr(session.seen) << "\"";
    }
  }
}

void type(Session& session, std::string_view bytes) {
  session.typed_since_match = true;
  while (!bytes.empty()) {
    // A write may take only part of the bytes, so the rest is sent in further rounds.
    const ssize_t n = ::write(session.terminal, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

::testing::AssertionResult wait_for_end(Session& session) {
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  // The terminal reports its end once the program (its only user) has ended.
  while (collect_output(session, deadline)) {
  }
  // A session whose end was already collected skips this loop, so the child is not waited for
  // twice.
  while (!session.ended) {
    const pid_t done = ::waitpid(session.pid, &session.wait_status, WNOHANG);
    if (done == session.pid) {
      session.ended = true;
    } else if (time_left(deadline).count() == 0) {
      return ::testing::AssertionFailure() << "the program did not end; unmatched output: \""
                                           << session.screen.substr(session.seen) << "\"";
    } else {
      // The terminal has closed, so the end is a matter of moments; wait for it in short steps.
      ::poll(nullptr, 0, 5);
    }
  }
  return ::testing::AssertionSuccess();
}

std::string unmatched_output(const Session& session) {
  return session.screen.substr(session.seen);
}

int exit_status(const Session& session) {
  // Before the end was collected the wait status is still 0, which reads as a normal exit with
  // status 0.
  return WIFEXITED(session.wait_status) ? WEXITSTATUS(session.wait_status) : -1;
}

int end_signal(const Session& session) {
  return WIFSIGNALED(session.wait_status) ? WTERMSIG(session.wait_status) : 0;
}

DetachedRun run_without_terminal(const std::vector<std::string>& environment,
                                 const std::string& folder) {
  DetachedRun run;
  int output_pipe[2];
  int error_pipe[2];
  if (::pipe(output_pipe) != 0 || ::pipe(error_pipe) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    // The child has left the test's session by now and opens no terminal, so it has no keyboard to
    // fall back on.
    const int nothing = ::open("/dev/null", O_RDONLY);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(output_pipe[1], STDOUT_FILENO);
    ::dup2(error_pipe[1], STDERR_FILENO);
    ::close(output_pipe[0]);
    ::close(error_pipe[0]);
    run_program(environment, folder);
  }
  ::close(output_pipe[1]);
  ::close(error_pipe[1]);
  // Both pipes are watched together: if one were read to its end first, the program could block on
  // the other once that was full.
  struct pollfd streams[2] = {{output_pipe[0], POLLIN, 0}, {error_pipe[0], POLLIN, 0}};
  std::string* collected[2] = {&run.output, &run.errors};
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  int open_streams = 2;
  while (open_streams > 0 &&
         ::poll(streams, 2, static_cast<int>(time_left(deadline).count())) > 0) {
    for (int k = 0; k < 2; ++k) {
      if (streams[k].fd < 0 || streams[k].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(streams[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        collected[k]->append(buffer, static_cast<size_t>(n));
      } else {
        ::close(streams[k].fd);
        // poll ignores entries with a negative descriptor, so a finished stream stays in the array
        // without waking it.
        streams[k].fd = -1;
        --open_streams;
      }
    }
  }
  for (const pollfd& stream : streams) {
    if (stream.fd >= 0) ::close(stream.fd);
  }
  // A stream still open here means that the time ran out or poll failed. Without the kill, the
  // waitpid below could hang; the exit status then stays -1.
  if (open_streams > 0) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}

}  // namespace nw::e2e
