// Runs the real namewell binary as a script would: given words, standard input bytes and an
// environment of its own, without a terminal; collects standard output, standard error and the
// exit status. Also a fresh temporary home folder per test.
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
