// Nobody waits without end, whatever another process holds or does to the book: a writer stopped
// (SIGSTOP) inside an import, a reader stopped inside its copy (which holds what a namewell
// reader holds while it copies), another program's lockf(F_LOCK) of the whole file, a backup
// tool's read lock. Every reading command answers at once with the committed state; every
// writing command answers within its --wait, refused as in use where a lock keeps writers out.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/exit_status.h"
#include "run_namewell.h"
#include "stored_book.h"

namespace nw::cli_test {
namespace {

using Clock = std::chrono::steady_clock;

// A child process that opens the book, takes a lock with `lock` and waits to be killed.
pid_t start_lock_holder(const std::string& book, const std::function<bool(int fd)>& lock) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(book.c_str(), O_RDWR);
    const char held = fd >= 0 && lock(fd) ? 'y' : 'n';
    (void)!::write(ready[1], &held, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char held = 'n';
  (void)!::read(ready[0], &held, 1);
  ::close(ready[0]);
  EXPECT_EQ(held, 'y') << "the holder took its lock";
  return child;
}

bool lock_range(int fd, int command, short type, off_t start, off_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, command, &lock) == 0;
}

int exit_status_of(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string csv_of_people(const std::string& last, int n) {
  std::string csv = "first_name,last_name\n";
  for (int k = 0; k < n; ++k) csv += "P" + std::to_string(k) + "," + last + "\n";
  return csv;
}

class Holders : public CommandLineTest {
 protected:
  // Runs the words and tells how long they took.
  Outcome timed(const std::vector<std::string>& words, Clock::duration* took) const {
    const Clock::time_point start = Clock::now();
    Outcome outcome = run(words);
    *took = Clock::now() - start;
    return outcome;
  }

  // A namewell import of many contacts, stopped once its change is under way (its journal is
  // there); or -1.
  pid_t start_stopped_import() const {
    write_file(home + "/many.csv", csv_of_people("Many", 20000));
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
      exec_namewell({"import", home + "/many.csv"}, home);
    }
    for (int k = 0; k < 20000 && !file_exists(book() + "-journal"); ++k) {
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    ::kill(child, SIGSTOP);
    return child;
  }
};

TEST_F(Holders, ReadersAnswerAtOnceAndWritersWithinTheirWait) {
  ASSERT_EQ(run({"add", "--first", "Ann", "--last", "Lee", "--email", "ann@x"}).status, 0);
  const std::string listed = run({"list"}).out;
  const std::string queried = run({"query", "ann"}).out;
  const std::string exported = run({"export"}).out;
  struct Holder {
    const char* what;
    std::function<pid_t()> start;
    bool keeps_writers_out;
  };
  const std::vector<Holder> holders = {
      {"a reader stopped inside its copy",
       [this] {
         return start_lock_holder(book(), [](int fd) {
           return lock_range(fd, F_OFD_SETLK, F_RDLCK, off_t{1} << 32 | 1, 1);
         });
       },
       false},
      {"another program's lockf of the whole file",
       [this] {
         return start_lock_holder(book(), [](int fd) { return ::lockf(fd, F_LOCK, 0) == 0; });
       },
       true},
      {"a backup tool's read lock",
       [this] {
         return start_lock_holder(book(),
                                  [](int fd) { return lock_range(fd, F_SETLK, F_RDLCK, 0, 0); });
       },
       true},
      // Last, since it may leave the import in the book.
      {"a writer stopped inside an import", [this] { return start_stopped_import(); }, true},
  };
  const auto bound = std::chrono::seconds(5);
  for (const Holder& holder : holders) {
    SCOPED_TRACE(holder.what);
    const pid_t held = holder.start();
    ASSERT_GT(held, 0);
    const std::pair<std::vector<std::string>, std::string> readers[] = {
        {{"list"}, listed},
        {{"query", "ann"}, queried},
        {{"export"}, exported},
        {{"check"}, book() + ": sound, 1 table, 1 record\n"}};
    for (const auto& [words, expected] : readers) {
      SCOPED_TRACE(words[0]);
      Clock::duration took;
      const Outcome outcome = timed(words, &took);
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.out, expected) << "the committed state";
      EXPECT_EQ(outcome.err, "");
      EXPECT_LT(took, bound);
    }
    for (const char* wait : {"0", "1"}) {
      SCOPED_TRACE(std::string("--wait ") + wait);
      Clock::duration took;
      const Outcome outcome =
          timed({"add", "--first", "Bo", "--last", wait, "--wait", wait}, &took);
      EXPECT_LT(took, bound);
      if (holder.keeps_writers_out) {
        EXPECT_EQ(outcome.status, cli::exit_refused);
        EXPECT_EQ(outcome.err, "namewell: " + book() + " is in use by another program\n");
      } else {
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        ASSERT_EQ(run({"remove", "--first", "Bo", "--last", wait}).status, 0);
      }
    }
    ::kill(held, SIGCONT);
    ::kill(held, SIGTERM);
    exit_status_of(held);
    // Once the holder is gone the book is sound, and the import is in it wholly or not at all.
    EXPECT_EQ(run({"check"}).status, 0);
    const size_t held_contacts = stored_contacts(book()).size();
    EXPECT_TRUE(held_contacts == 1 || held_contacts == 20001) << held_contacts;
  }
}

}  // namespace
}  // namespace nw::cli_test
