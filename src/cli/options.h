// The command line's words: the options before the subcommand, the syntax a subcommand declares
// (its options and its operand), and the parser and the usage text that both read that one
// declaration, so an option is documented exactly when it is parsed.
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
  bool trust_book = false;  // --trust-book: use the named book even when it is not ours alone
  std::string command;      // empty: the interactive address book
  std::vector<std::string> arguments;
};

struct ParsedInvocation {
  Invocation invocation;
  std::string error;  // set when a word was not understood
};

ParsedInvocation parse_invocation(int argc, const char* const* argv);

// Whether the words must hold an option, and how a usage line shows it.
enum class Presence {
  optional,  // "[--name VALUE]"
  required,  // "--name VALUE"; words without it are refused
  // Optional, and the other choice to the optional option before it: "[-o FILE | --vdir DIR]".
  or_previous,
};

// What an option's value (or an operand) is, for shell completion to offer: a file or folder
// name, one of the choices its value names ("vcard|csv"), a first or last name of the book, or
// anything else (nothing offered).
enum class Completes { text, file, folder, choice, first_name, last_name };

// An option: its long name (without "--"), an optional one-letter short name, and the name its
// value goes by in a usage line ("FILE", "vcard|csv"); an option without one takes no value.
// `help` is its one line in the command's --help and in the manual.
struct OptionRule {
  std::string_view name{};
  char short_name = 0;  // 0: none; a usage line shows the short name when there is one
  std::string_view value{};
  Presence presence = Presence::optional;
  std::string_view help{};
  Completes completes = Completes::text;

  bool takes_value() const { return !value.empty(); }
};

// The choices a choice value names: "vcard|csv" gives vcard and csv.
std::vector<std::string_view> value_choices(const OptionRule& rule);

// What a subcommand takes besides its options: nothing, or one operand. Each refusal is the
// rest of a message that starts with the command's name.
struct OperandRule {
  std::string_view shown{};    // how a usage line names the operand; empty: the command takes none
  std::string_view missing{};  // the refusal of words without the operand
  // The refusal of an operand past those taken: `extra`, the operand in quotes, `after_extra`.
  // Without `extra`, `missing` refuses it too.
  std::string_view extra = "takes no operand: ";
  std::string_view after_extra{};
  // Several words make up the operand (search's words): they are joined with single blanks, and
  // `extra` refuses nothing. A usage line shows "TEXT...".
  bool several = false;
  Completes completes = Completes::text;
};

// Everything a subcommand's words may hold: what both its usage line and its parser read.
struct CommandSyntax {
  OperandRule operand{};
  std::vector<OptionRule> options{};  // in the order the usage line shows them
  std::string_view missing_option{};  // the refusal (after the command's name) of words that lack
                                      // a required option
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

// Parses a subcommand's words against its syntax; "--help" and "-h" are always known. The first
// refusal is kept: a word that is not understood, then the count of operands, then a missing
// required option.
ParsedOptions parse_command_words(std::string_view command, const CommandSyntax& syntax,
                                  const std::vector<std::string>& words);
// The words after the command's name in its usage line: the operand, then each option.
std::string usage_words(const CommandSyntax& syntax);
// An option as --help lists it: "-o, --output FILE" or "--replace".
std::string option_heading(const OptionRule& rule);
// The lines of a list of options for --help: each option's heading and its help in one column.
std::string options_help(const std::vector<OptionRule>& rules);

// The options before the subcommand (-f also after it), in the order the overall help lists
// them.
const std::vector<OptionRule>& global_options();
// The rule of --help and -h, which every subcommand knows.
const OptionRule& help_option();
// The overall help's lines for them: both names, the value, the description in one column.
std::string global_options_help();

}  // namespace nw::cli
