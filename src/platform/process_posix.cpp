// Running a program on POSIX: /bin/sh -c 'COMMAND' with each %s made "$1" (or "$1" after it)
// and the argument as $1, so the shell reads only the user's command line; the argument is data.
// SIGINT and SIGQUIT are ignored while the program runs (as system() does), so a Ctrl-C meant for
// it does not end the caller.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/process.h"

namespace nw::platform {

std::optional<int> run_with_argument(const std::string& command_line, const std::string& argument) {
  // posix_spawn takes its words as writable strings: copies of them.
  std::string script;
  bool placed = false;
  for (size_t at = 0; at < command_line.size(); ++at) {
    if (command_line.compare(at, 2, "%s") == 0) {
      script += "\"$1\"";
      placed = true;
      ++at;
    } else {
      script += command_line[at];
    }
  }
  if (!placed) script += " \"$1\"";
  std::vector<std::string> words = {"sh", "-c", script, "sh", argument};
  std::vector<char*> word_pointers;
  for (std::string& word : words) word_pointers.push_back(word.data());
  word_pointers.push_back(nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_interrupt {};
  struct sigaction old_quit {};
  ::sigaction(SIGINT, &ignore, &old_interrupt);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  // The child gets the default actions back.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  const int started =
      ::posix_spawn(&child, "/bin/sh", nullptr, &attributes, word_pointers.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  std::optional<int> status;
  if (started == 0) {
    int raw = 0;
    pid_t waited = 0;
    do {
      waited = ::waitpid(child, &raw, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == child) status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  ::sigaction(SIGINT, &old_interrupt, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  return status;
}

}  // namespace nw::platform
