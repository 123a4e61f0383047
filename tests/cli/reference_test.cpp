// The manual page and the shell completions the build wrote, against the real binary's --help:
// every option a command's help lists is in the manual and is what bash completes after a "-",
// bash completes commands, choices, files and the book's names, groff reads the page without a
// warning, and zsh and fish read their scripts (where those shells are installed).
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "run_namewell.h"

namespace nw::cli_test {
namespace {

const std::string reference_dir = NAMEWELL_REFERENCE_DIR;

// Used in two ways: each name is run with --help, and the whole list is what bash must offer for
// an empty first word. A command that completion offers but this list lacks therefore fails the
// test.
const std::vector<std::string> command_names = {"list",      "search", "query",  "browse", "add",
                                                "add-email", "edit",   "remove", "export", "import",
                                                "check",     "sync",   "recover"};

// Takes a full path, since access does not search PATH.
bool installed(const std::string& program) {
  return ::access(program.c_str(), X_OK) == 0;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// The long options a command's --help lists, -f among them: the first word of each option line.
std::set<std::string> help_options(const std::string& help) {
  // Put in by hand, so --file is expected of every command whether or not its section lists it;
  // the set absorbs a second one.
  std::set<std::string> options = {"--file"};
  // Starting at the heading keeps out options named earlier in the help. Without the heading, find
  // gives npos and substr throws, so the test fails rather than comparing a short set.
  std::istringstream lines(help.substr(help.find("\nOptions:\n")));
  for (std::string line; std::getline(lines, line);) {
    // Deeper-indented lines are description text. From "  -x, --long WORD" the words are "-x,",
    // "--long" and "WORD", and "--long" is kept; stopping there leaves out options the description
    // mentions.
    if (!line.starts_with("  -")) continue;
    for (const std::string& word : words_of(line)) {
      if (word.starts_with("--")) {
        options.insert(word);
        break;
      }
    }
  }
  return options;
}

// A word as roff writes it: each hyphen escaped.
std::string in_roff(const std::string& word) {
  // "--file" becomes "\-\-file", the spelling the searches in the manual's source need.
  std::string text;
  for (const char c : word) text += c == '-' ? std::string("\\-") : std::string(1, c);
  return text;
}

class Reference : public CommandLineTest {
 protected:
  // What bash's completion offers for the words, the last one being completed.
  std::vector<std::string> bash_offers(const std::vector<std::string>& words) const {
    // Does by hand what bash does on a Tab: fills COMP_WORDS and COMP_CWORD, calls the completion
    // function, then prints COMPREPLY one offer to a line.
    std::string script = "source " + reference_dir + "/namewell.bash\nCOMP_WORDS=(";
    // The single quotes keep an empty word as an array element and a backslash as typed. A word
    // must not hold a single quote itself, which would end the quoting.
    for (const std::string& word : words) script += "'" + word + "' ";
    script +=
        ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_namewell\nprintf '%s\\n' "
        "\"${COMPREPLY[@]}\"\n";
    const Outcome outcome = run_program({"/bin/bash", "-c", script}, home);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::vector<std::string> offers;
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);) {
      // With no offers printf still writes one empty line; dropping it makes "nothing offered" an
      // empty list.
      if (!line.empty()) offers.push_back(line);
    }
    return offers;
  }
};

TEST_F(Reference, EveryOptionOfEachHelpIsInTheManualAndCompletesInBash) {
  const std::string manual = read_file(reference_dir + "/namewell.1");
  ASSERT_FALSE(manual.empty());
  for (const std::string& command : command_names) {
    SCOPED_TRACE(command);
    const Outcome help = run({command, "--help"});
    ASSERT_EQ(help.status, cli::exit_ok);
    // The newline ends the match, so the heading of add-email cannot stand in for a missing one of
    // add.
    EXPECT_NE(manual.find(".SS " + in_roff(command) + "\n"), std::string::npos);
    const std::set<std::string> options = help_options(help.out);
    for (const std::string& option : options) {
      EXPECT_NE(manual.find("\\fB" + in_roff(option) + "\\fR"), std::string::npos) << option;
    }
    std::set<std::string> offered;
    for (const std::string& offer : bash_offers({"namewell", command, "--"})) {
      offered.insert(offer);
    }
    // Equality checks both directions: an option bash leaves out fails, and so does one it offers
    // that the help does not list.
    EXPECT_EQ(offered, options);
  }
  for (const cli::ExitStatusMeaning& meaning : cli::exit_status_meanings) {
    EXPECT_NE(manual.find(".B " + std::to_string(meaning.status) + "\n"), std::string::npos);
  }
}

TEST_F(Reference, BashCompletesCommandsValuesFilesAndNames) {
  // Ann is there twice to show that a first name is offered once, and the last contact has spaces
  // in both names to show the escaping.
  for (const auto& [first, last] :
       {std::pair{"Ann", "Lee"}, {"Bob", "Ng"}, {"Ann", "Ray"}, {"Mary Ann", "van der Berg"}}) {
    ASSERT_EQ(run({"add", "--first", first, "--last", last}).status, cli::exit_ok);
  }
  // A second book with names the first lacks, so the offers show which book the -f or --file= on
  // the line made completion read.
  const std::string other = home + "/other.edb";
  ASSERT_EQ(run({"-f", other, "add", "--first", "Cy", "--last", "Do"}).status, cli::exit_ok);
  write_file(home + "/cards.vcf", "");
  // Offered names carry a backslash before each space, so they stay one word when inserted. Last
  // names are not narrowed by the first name given: after Ann, Bob's Ng is expected too.
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> offers;
  } cases[] = {
      {{"namewell", ""}, command_names},
      {{"namewell", "re"}, {"remove", "recover"}},
      {{"namewell", "-"}, {"-f", "--file", "-h", "--help", "-V", "--version", "--trust-book"}},
      {{"namewell", "export", "--format", ""}, {"vcard", "csv", "abook", "mutt", "ldif"}},
      {{"namewell", "import", "--format", "ab"}, {"abook", "abook-csv"}},
      {{"namewell", "list", "--format", "j"}, {"json"}},
      {{"namewell", "sync", "--prefer", ""}, {"vdir", "server", "book"}},
      {{"namewell", "edit", "--first", ""}, {"Ann", "Bob", "Mary\\ Ann"}},
      {{"namewell", "remove", "--first", "Mary\\ Ann", "--last", "v"}, {"van\\ der\\ Berg"}},
      {{"namewell", "remove", "--first", "Ann", "--last", ""},
       {"Lee", "Ng", "Ray", "van\\ der\\ Berg"}},
      {{"namewell", "-f", other, "edit", "--first", ""}, {"Cy"}},
      {{"namewell", "edit", "--file=" + other, "--last", ""}, {"Do"}},
      {{"namewell", "import", home + "/ca"}, {home + "/cards.vcf"}},
      {{"namewell", "export", "-o", home + "/ca"}, {home + "/cards.vcf"}},
      {{"namewell", "add", "--first", ""}, {}},  // a new name: nothing to offer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[1] + " ... " + c.words.back());
    std::vector<std::string> offers = bash_offers(c.words);
    std::vector<std::string> expected = c.offers;
    // The order of offers does not matter, but sorted lists, unlike sets, still fail on a name
    // offered twice.
    std::sort(offers.begin(), offers.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(offers, expected);
  }
}

TEST_F(Reference, GroffZshAndFishReadWhatTheBuildWrote) {
  if (installed("/usr/bin/groff")) {
    // -ww turns on all warnings and -z drops the formatted page. The error output is checked as
    // well as the status, because a warning alone need not change the status.
    const Outcome page = run_program(
        {"/usr/bin/groff", "-man", "-Tutf8", "-ww", "-z", reference_dir + "/namewell.1"}, home);
    EXPECT_EQ(page.status, 0);
    EXPECT_EQ(page.err, "");
  }
  const struct {
    const char* shell;
    const char* file;
  } scripts[] = {{"/usr/bin/zsh", "_namewell"}, {"/usr/bin/fish", "namewell.fish"}};
  for (const auto& script : scripts) {
    if (!installed(script.shell)) continue;
    SCOPED_TRACE(script.shell);
    // With -n the shell parses the script without running it, so this finds syntax errors only.
    const Outcome read = run_program({script.shell, "-n", reference_dir + "/" + script.file}, home);
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.err, "");
  }
  if (installed("/usr/bin/fish")) {
    // Here fish does run the script: complete -C prints the candidates for the given line, and its
    // trailing space asks for the value after --format. --no-config keeps the user's own settings
    // out. Each line is a candidate, a tab and its description, compared in exact order.
    const Outcome offers = run_program(
        {"/usr/bin/fish", "--no-config", "-c",
         "source " + reference_dir + "/namewell.fish; complete -C 'namewell export --format '"},
        home);
    EXPECT_EQ(offers.out,
              "abook\tthe format written (vcard by default)\n"
              "csv\tthe format written (vcard by default)\n"
              "ldif\tthe format written (vcard by default)\n"
              "mutt\tthe format written (vcard by default)\n"
              "vcard\tthe format written (vcard by default)\n");
  }
}

}  // namespace
}  // namespace nw::cli_test
