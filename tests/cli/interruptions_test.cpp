// Termination requests end a writing command cleanly: an import that SIGINT (Ctrl-C), SIGTERM or
// SIGHUP interrupts in the middle of its batch rolls it back, leaves no journal and no temporary
// file beside the book, says so in one line and ends by the signal (status 128 + the signal).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run_namewell.h"
#include "stored_book.h"

namespace nw::cli_test {
namespace {

// A running namewell whose standard error comes through a pipe.
struct Running {
  pid_t pid = -1;
  int err = -1;
};

Running start_namewell(const std::vector<std::string>& words, const std::string& home) {
  int err[2];
  if (::pipe(err) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err[1], 2);
    ::close(err[0]);
    ::close(err[1]);
    exec_namewell(words, home);
  }
  ::close(err[1]);
  return Running{child, err[0]};
}

// Waits for the end; the status (128 + the signal that ended it) and standard error.
Outcome finish(const Running& running) {
  Outcome outcome;
  char buffer[4096];
  for (ssize_t n; (n = ::read(running.err, buffer, sizeof buffer)) > 0;) {
    outcome.err.append(buffer, static_cast<size_t>(n));
  }
  ::close(running.err);
  int status = 0;
  ::waitpid(running.pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

class Interruptions : public CommandLineTest {};

TEST_F(Interruptions, AnInterruptedImportKeepsNothingAndLeavesOnlyTheBook) {
  ASSERT_EQ(run({"add", "--first", "Ann", "--last", "Lee"}).status, 0);
  const std::string listed = run({"list"}).out;
  std::string csv = "first_name,last_name\n";
  for (int k = 0; k < 300000; ++k) csv += "P" + std::to_string(k) + ",Many\n";
  const std::string input = home + "/many.csv";
  write_file(input, csv);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    const Running import = start_namewell({"import", input}, home);
    ASSERT_GT(import.pid, 0);
    // Stopped once its batch has begun to write (its journal is there), then asked to end.
    for (int k = 0; k < 40000 && !file_exists(book() + "-journal"); ++k) {
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    ::kill(import.pid, SIGSTOP);
    ASSERT_TRUE(file_exists(book() + "-journal")) << "the import's batch is under way";
    ::kill(import.pid, signal_number);
    ::kill(import.pid, SIGCONT);
    const Outcome outcome = finish(import);
    EXPECT_EQ(outcome.status, 128 + signal_number);
    EXPECT_EQ(outcome.err, "namewell: interrupted: nothing imported\n");
    EXPECT_EQ(folder_entries(home), (std::vector<std::string>{"contacts.edb", "many.csv"}))
        << "no journal, no temporary file";
    EXPECT_EQ(run({"list"}).out, listed);
    EXPECT_EQ(run({"check"}).out, book() + ": sound, 1 table, 1 record\n");
  }
}

}  // namespace
}  // namespace nw::cli_test
