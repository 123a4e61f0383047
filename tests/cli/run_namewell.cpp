/*
 * Runs a program in a child process with its standard streams on pipes and hands tests its output
 * and exit status, along with small file helpers and a temporary home for each test. The functions
 * that start a process build a word list, which run_words forks and executes through exec_words
 * while exchange moves the bytes in the parent. The in-process variant calls the command line
 * directly, so it shares the store's state with the test and closes the book itself.
 */
#include "run_namewell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <namewell/store.h>

#include "cli/command_line.h"

namespace nw::cli_test {

namespace {

// Feeds the input and drains both outputs together, so that neither side can block the other.
void exchange(int in, int out, int err, const std::string& input, Outcome* outcome) {
  size_t written = 0;
  if (input.empty()) {
    ::close(in);
    in = -1;
  }
  while (out >= 0 || err >= 0) {
    // poll skips negative descriptors and reports no events for them, so setting a closed stream
    // to -1 drops it while the indexes stay fixed: 0 output, 1 errors, 2 input.
    pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {in, POLLOUT, 0}};
    if (::poll(fds, 3, 30000) <= 0) break;
    char buffer[65536];
    for (int k = 0; k < 2; ++k) {
      // Any event leads to a read, not just POLLIN: a hang-up with nothing left comes as POLLHUP,
      // and the read of 0 bytes then closes the stream and lets the loop end.
      if (fds[k].revents == 0) continue;
      const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      std::string& sink = k == 0 ? outcome->out : outcome->err;
      if (n > 0) {
        sink.append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fds[k].fd);
        (k == 0 ? out : err) = -1;
      }
    }
    if (in >= 0 && fds[2].revents != 0) {
      const ssize_t n = ::write(in, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == input.size()) {
        ::close(in);
        in = -1;
      }
    }
  }
  if (in >= 0) ::close(in);
}

// Becomes the program of the words' first one, with the environment every run gets: namewell's
// own folder first in PATH, as an installed namewell is found by a shell or a mail client.
[[noreturn]] void exec_words(const std::vector<std::string>& words, const std::string& home) {
  // The path needs a slash: /b/namewell puts /b first in PATH.
  const std::string binary = NAMEWELL_BINARY;
  std::vector<std::string> env = {
      "HOME=" + home, "PATH=" + binary.substr(0, binary.rfind('/')) + ":/usr/bin:/bin", "LC_ALL=C"};
  // The pointers borrow from words and env, so neither may change before execve. It makes no PATH
  // search: the first word must be a path, and a failure ends the child with status 127.
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

Outcome run_words(const std::vector<std::string>& words, const std::string& home,
                  const std::string& input) {
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
  ::signal(SIGPIPE, SIG_IGN);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The dup2 copies stay open. A leftover in[1] would keep the child's own input from reaching
    // end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    ::setsid();  // no controlling terminal, as under cron or a mail client
    exec_words(words, home);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  Outcome outcome;
  exchange(in[1], out[0], err[0], input, &outcome);
  int status = 0;
  if (::waitpid(child, &status, WNOHANG) != child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  // An exit with 2 gives 2; an end by SIGKILL (9) gives 137.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

std::vector<std::string> namewell_with(const std::vector<std::string>& words) {
  std::vector<std::string> all = {NAMEWELL_BINARY};
  all.insert(all.end(), words.begin(), words.end());
  return all;
}

}  // namespace

Outcome run_here(const std::vector<std::string>& words) {
  std::vector<const char*> argv = {"namewell"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Outcome outcome;
  outcome.status =
      cli::run_invocation(cli::parse_invocation(static_cast<int>(argv.size()), argv.data()));
  store::db_close();
  outcome.out = ::testing::internal::GetCapturedStdout();
  outcome.err = ::testing::internal::GetCapturedStderr();
  return outcome;
}

void exec_namewell(const std::vector<std::string>& words, const std::string& home) {
  exec_words(namewell_with(words), home);
}

Outcome run_namewell(const std::vector<std::string>& words, const std::string& home,
                     const std::string& input) {
  return run_words(namewell_with(words), home, input);
}

Outcome run_program(const std::vector<std::string>& words, const std::string& home,
                    const std::string& input) {
  return run_words(words, home, input);
}

std::string setpriv_path() {
  for (const char* path : {"/usr/bin/setpriv", "/bin/setpriv"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

// setpriv changes the ids, then executes namewell in the same process, so the status collected is
// namewell's own.
Outcome run_namewell_as(unsigned id, const std::vector<std::string>& words, const std::string& home,
                        const std::string& input) {
  std::vector<std::string> all = {setpriv_path(), "--reuid=" + std::to_string(id),
                                  "--regid=" + std::to_string(id), "--clear-groups"};
  const std::vector<std::string> namewell = namewell_with(words);
  all.insert(all.end(), namewell.begin(), namewell.end());
  return run_words(all, home, input);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool file_exists(const std::string& path) {
  return std::filesystem::exists(path);
}

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order; sorting lets two listings be compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

void CommandLineTest::SetUp() {
  // mkdtemp fills in the X's in place, so this must be a writable array. The folder gets mode
  // 0700: another user must be given it before running there.
  char name[] = "/tmp/namewell-cli-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  home = name;
}

// A fixture that mounts something under home must unmount it before calling this.
void CommandLineTest::TearDown() {
  std::filesystem::remove_all(home);
}

}  // namespace nw::cli_test
