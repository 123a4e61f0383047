// Runs the real namewell binary as a script would: given words, standard input bytes and an
// environment of its own, without a terminal; collects standard output, standard error and the
// exit status. A run that neither ends nor writes for 30 seconds is killed, so a command that
// hangs fails its test. Also the command line run inside the test's own process, for the
// platform's test hooks, and a fresh temporary home folder per test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nw::cli_test {

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

Outcome run_namewell(const std::vector<std::string>& words, const std::string& home,
                     const std::string& input = "");
// Another program (words[0], a path) in the same environment, with namewell on its PATH.
Outcome run_program(const std::vector<std::string>& words, const std::string& home,
                    const std::string& input = "");
// The same with namewell running as the user and group `id` and no other group (through
// setpriv), for the files that user may not write.
Outcome run_namewell_as(unsigned id, const std::vector<std::string>& words, const std::string& home,
                        const std::string& input = "");
// Where setpriv is; empty when this system has none (a test that needs it is then skipped).
std::string setpriv_path();
// The command line run inside this process, so that a FaultPlan (platform/file.h) reaches its
// calls; the book it opened is closed again, as the end of its process would close it.
Outcome run_here(const std::vector<std::string>& words);
// In a child process: becomes namewell with the words and the same environment (never returns).
[[noreturn]] void exec_namewell(const std::vector<std::string>& words, const std::string& home);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> folder_entries(const std::string& folder);

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  Outcome run(const std::vector<std::string>& words, const std::string& input = "") const {
    return run_namewell(words, home, input);
  }
  std::string book() const { return home + "/contacts.edb"; }

  std::string home;
};

}  // namespace nw::cli_test
