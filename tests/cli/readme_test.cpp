// The README's command-line examples, run as written, one after the other, by a shell in one fresh
// home folder with namewell on its PATH: each ends with status 0 and no usage error, but browse,
// which needs a terminal and says so.
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "run_namewell.h"

namespace nw::cli_test {
namespace {

// The lines of the README's examples block, without their indent.
std::vector<std::string> readme_examples() {
  const std::string readme = read_file(NAMEWELL_README);
  const std::string start = "<!-- examples -->\n";
  const size_t from = readme.find(start);
  const size_t to = readme.find("<!-- end of examples -->");
  std::vector<std::string> lines;
  if (from == std::string::npos || to == std::string::npos) return lines;
  std::istringstream block(readme.substr(from + start.size(), to - from - start.size()));
  for (std::string line; std::getline(block, line);) {
    if (line.starts_with("    ")) lines.push_back(line.substr(4));
  }
  return lines;
}

using Readme = CommandLineTest;

TEST_F(Readme, EveryExampleRunsAsWritten) {
  const std::vector<std::string> examples = readme_examples();
  ASSERT_GE(examples.size(), 20u);
  for (const std::string& example : examples) {
    SCOPED_TRACE(example);
    const Outcome outcome = run_program({"/bin/bash", "-c", "cd ~ && " + example}, home);
    if (example.starts_with("namewell browse")) {
      EXPECT_EQ(outcome.status, cli::exit_failed);
      EXPECT_EQ(outcome.err, "namewell: browse needs a terminal\n");
      continue;
    }
    EXPECT_EQ(outcome.status, cli::exit_ok) << outcome.err;
    EXPECT_EQ(outcome.err.find("namewell: "), std::string::npos) << outcome.err;
  }
  EXPECT_TRUE(file_exists(home + "/work.edb"));
  EXPECT_TRUE(file_exists(home + "/old.csv"));
}

}  // namespace
}  // namespace nw::cli_test
