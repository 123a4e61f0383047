// Running a program on POSIX: /bin/sh -c 'COMMAND "$1"' with the argument as $1, so the shell
// reads only the user's command line; the argument is data. SIGINT and SIGQUIT are ignored
// while the program runs (as system() does), so a Ctrl-C meant for it does not end the caller.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/process.h"

extern char** environ;

namespace nw::platform {

std::optional<int> run_with_argument(const std::string& command_line, const std::string& argument) {
  const std::string script = command_line + " \"$1\"";
  const char* const words[] = {"sh", "-c", script.c_str(), "sh", argument.c_str(), nullptr};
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
  const int started = ::posix_spawn(&child, "/bin/sh", nullptr, &attributes,
                                    const_cast<char* const*>(words), environ);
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
