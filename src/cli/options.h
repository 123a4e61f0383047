// The command line's words: the options before the subcommand, and a small parser of the
// options of each subcommand.
//
// Guarantees:
// - Nothing here prints or touches a file: a bad word comes back as a one-line message that
//   names it, for the caller to report.
// - "--" ends the options; "--name=value" and "--name value" are the same; a short option's value
//   may follow it joined ("-fbook") or as the next word.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nw::cli {

struct Invocation {
  std::optional<std::string> file;  // -f PATH / --file PATH
  bool help = false;
  bool version = false;
  std::string command;  // empty: the interactive address book
  std::vector<std::string> arguments;
};

struct ParsedInvocation {
  Invocation invocation;
  std::string error;  // set when a word was not understood
};

ParsedInvocation parse_invocation(int argc, const char* const* argv);

// An option a subcommand knows: its long name (without "--"), an optional one-letter short name,
// and whether it takes a value.
struct OptionRule {
  std::string_view name;
  char short_name = 0;
  bool takes_value = false;
};

struct ParsedOptions {
  std::map<std::string, std::string, std::less<>> values;  // options with a value, last one wins
  std::set<std::string, std::less<>> flags;                // options without a value
  std::vector<std::string> operands;
  std::string error;

  bool has(std::string_view name) const {
    return flags.contains(name) || values.find(name) != values.end();
  }
  std::optional<std::string> value(std::string_view name) const;
};

// Parses a subcommand's words against its options; "--help" and "-h" are always known.
ParsedOptions parse_options(const std::vector<std::string>& words,
                            const std::vector<OptionRule>& rules);
// The same for a command that takes no operand: the first one is an error naming the command.
ParsedOptions parse_options_without_operands(std::string_view command,
                                             const std::vector<std::string>& words,
                                             const std::vector<OptionRule>& rules);

}  // namespace nw::cli
