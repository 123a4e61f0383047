/*
 * Turns command-line words into options and operands, and builds usage and help text from the same
 * option rules. Two loops share one step, take_option: one reads the words before the subcommand
 * and stops at that word, the other reads a subcommand's words and goes on past operands. Failures
 * travel as text in an error field, where empty means success, so each later check runs only while
 * that field is empty.
 */
#include "cli/options.h"

#include <algorithm>

namespace nw::cli {

namespace {

constexpr OptionRule help_rule{
    .name = "help", .short_name = 'h', .help = "show this help and exit"};

std::string unknown_option(std::string_view word) {
  return "unknown option \"" + std::string(word) + "\"";
}

std::string missing_value(std::string_view option) {
  return "option \"" + std::string(option) + "\" needs a value";
}

const OptionRule* find_long(const std::vector<OptionRule>& rules, std::string_view name) {
  for (const OptionRule& rule : rules) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

const OptionRule* find_short(const std::vector<OptionRule>& rules, char name) {
  for (const OptionRule& rule : rules) {
    // Rules without a short name hold 0 there and are skipped, so they can be reached by their
    // long name only.
    if (rule.short_name != 0 && rule.short_name == name) return &rule;
  }
  return nullptr;
}

// Reads the option at words[*k]; moves *k past a value taken from the next word.
void take_option(const std::vector<std::string>& words, size_t* k,
                 const std::vector<OptionRule>& rules, ParsedOptions* out) {
  const std::string& word = words[*k];
  const OptionRule* rule = nullptr;
  std::optional<std::string> joined;
  if (word.starts_with("--")) {
    const size_t equals = word.find('=');
    // Without an "=", equals is npos and the huge length is cut to the end of the word. For
    // "--file=a", equals is 6, so four characters from index 2 give "file".
    rule = find_long(rules, std::string_view(word).substr(2, equals - 2));
    // The first "=" splits the word, so "--file=a=b" has the value "a=b". "--file=" gives an empty
    // value, which still counts as given.
    if (equals != std::string::npos) joined = word.substr(equals + 1);
  } else {
    // Reading word[1] relies on the callers having passed is_option, which demands at least two
    // characters.
    rule = find_short(rules, word[1]);
    if (word.size() > 2) joined = word.substr(2);
  }
  // Short flags cannot be bundled: "-hV" finds the rule for h with "V" joined to it, and is
  // refused because h takes no value.
  if (rule == nullptr || (joined && !rule->takes_value())) {
    out->error = unknown_option(word);
    return;
  }
  // Storing under the long name makes "-f" and "--file" fill the same entry.
  const std::string name(rule->name);
  if (!rule->takes_value()) {
    out->flags.insert(name);
  } else if (joined) {
    out->values[name] = *joined;
  } else if (*k + 1 < words.size()) {
    // The next word is taken whatever it looks like, even "--" or one starting with a dash. Moving
    // the caller's index keeps its loop from reading the value again as a word.
    out->values[name] = words[++*k];
  } else {
    out->error = missing_value(word);
  }
}

// A lone "-" is an operand. "--" passes this test too, so callers must check for it first.
bool is_option(const std::string& word) {
  return word.size() > 1 && word[0] == '-';
}

ParsedOptions parse_options(const std::vector<std::string>& words,
                            const std::vector<OptionRule>& rules) {
  // A lookup returns the first match, so the help rule added at the end yields to a command's own
  // rule of the same name.
  std::vector<OptionRule> known = rules;
  known.push_back(help_rule);
  ParsedOptions out;
  bool options_ended = false;
  for (size_t k = 0; k < words.size() && out.error.empty(); ++k) {
    // Only the first "--" is dropped. After it, "--" and "-x" are both plain operands.
    if (!options_ended && words[k] == "--") {
      options_ended = true;
    } else if (!options_ended && is_option(words[k])) {
      take_option(words, &k, known, &out);
    } else {
      out.operands.push_back(words[k]);
    }
  }
  return out;
}

// The refusal of the operands when they are more or fewer than the rule takes; empty otherwise.
std::string operand_error(std::string_view command, const OperandRule& rule,
                          const std::vector<std::string>& operands) {
  // The index of the first surplus operand as well as the count taken: with one taken, the words a
  // and b are refused by naming b.
  const size_t taken = rule.shown.empty() ? 0 : 1;
  if (operands.size() == taken || (rule.several && operands.size() > taken)) return "";
  const std::string name(command);
  if (operands.size() < taken || rule.extra.empty()) return name + " " + std::string(rule.missing);
  return name + " " + std::string(rule.extra) + "\"" + operands[taken] + "\"" +
         std::string(rule.after_extra);
}

bool lacks_required_option(const CommandSyntax& syntax, const ParsedOptions& parsed) {
  return std::any_of(syntax.options.begin(), syntax.options.end(), [&](const OptionRule& rule) {
    return rule.presence == Presence::required && !parsed.has(rule.name);
  });
}

// An option as a usage line shows it: "-o FILE", "--format vcard|csv", "--replace".
std::string shown_option(const OptionRule& rule) {
  // The braces build a string of two characters; parentheses would mean a count and a fill
  // character.
  std::string text =
      rule.short_name != 0 ? std::string{'-', rule.short_name} : "--" + std::string(rule.name);
  if (rule.takes_value()) text.append(" ").append(rule.value);
  return text;
}

}  // namespace

std::optional<std::string> ParsedOptions::value(std::string_view name) const {
  const auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

ParsedOptions parse_command_words(std::string_view command, const CommandSyntax& syntax,
                                  const std::vector<std::string>& words) {
  ParsedOptions out = parse_options(words, syntax.options);
  // The count and required-option checks run even when --help was among the words; flags then
  // holds "help" alongside the error.
  if (out.error.empty()) out.error = operand_error(command, syntax.operand, out.operands);
  if (out.error.empty() && syntax.operand.several) {
    std::string joined;
    for (const std::string& word : out.operands) {
      if (!joined.empty()) joined += ' ';
      joined += word;
    }
    // Callers find the whole text in operands[0], however many words it came from.
    out.operands = {joined};
  }
  if (out.error.empty() && lacks_required_option(syntax, out)) {
    out.error = std::string(command) + " " + std::string(syntax.missing_option);
  }
  return out;
}

std::string usage_words(const CommandSyntax& syntax) {
  std::string text(syntax.operand.shown);
  if (syntax.operand.several) text += "...";
  for (const OptionRule& rule : syntax.options) {
    const std::string shown = shown_option(rule);
    // The choice goes inside the closing bracket: "[-o FILE]" becomes "[-o FILE | --vdir DIR]".
    // With no bracket at the end of the text, the option gets its own pair below.
    if (rule.presence == Presence::or_previous && text.ends_with(']')) {
      text.insert(text.size() - 1, " | " + shown);
      continue;
    }
    if (!text.empty()) text += ' ';
    text += rule.presence == Presence::required ? shown : "[" + shown + "]";
  }
  return text;
}

// The results are views into the characters behind rule.value, so those must outlive them. An
// empty value gives no choices.
std::vector<std::string_view> value_choices(const OptionRule& rule) {
  std::vector<std::string_view> choices;
  std::string_view rest = rule.value;
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    choices.push_back(rest.substr(0, bar));
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  }
  return choices;
}

std::string option_heading(const OptionRule& rule) {
  std::string name;
  if (rule.short_name != 0) name.append({'-', rule.short_name, ',', ' '});
  name.append("--").append(rule.name);
  if (rule.takes_value()) name.append(" ").append(rule.value);
  return name;
}

std::string options_help(const std::vector<OptionRule>& rules) {
  // The column the help starts in; a longer heading has its help on the next line.
  constexpr size_t help_column = 26;
  std::string text;
  for (const OptionRule& rule : rules) {
    std::string line = "  " + option_heading(rule);
    // Two blanks must fit between heading and help: a line of 24 characters stays, one of 25 goes
    // on its own line. The resize below therefore only pads and never cuts.
    if (line.size() + 2 > help_column) {
      text += line + "\n";
      line.clear();
    }
    line.resize(help_column, ' ');
    text += line + std::string(rule.help) + "\n";
  }
  return text;
}

const std::vector<OptionRule>& global_options() {
  static const std::vector<OptionRule> options = {
      {.name = "file",
       .short_name = 'f',
       .value = "PATH",
       .help = "use the database file PATH instead (a PATH without any dot gets .edb); also "
               "after the command",
       .completes = Completes::file},
      help_rule,
      {.name = "version", .short_name = 'V', .help = "show the version and exit"},
      {.name = "trust-book",
       .help = "use the book even where another user owns it or may change it"},
  };
  return options;
}

const OptionRule& help_option() {
  return help_rule;
}

// Needs argc of at least 1, since the program's name is skipped.
ParsedInvocation parse_invocation(int argc, const char* const* argv) {
  const std::vector<OptionRule>& global = global_options();
  ParsedInvocation parsed;
  Invocation& invocation = parsed.invocation;
  // Options up to the first word that is not one; that word is the subcommand.
  std::vector<std::string> words(argv + 1, argv + argc);
  // After the loop, k is the index of the subcommand. For "-f b show ann" it is 2, leaving "ann"
  // as the only argument.
  size_t k = 0;
  ParsedOptions options;
  for (; k < words.size() && options.error.empty(); ++k) {
    if (words[k] == "--") {
      // Stepping past "--" makes the next word the subcommand even if it starts with a dash.
      ++k;
      break;
    }
    if (!is_option(words[k])) break;
    take_option(words, &k, global, &options);
  }
  if (!options.error.empty()) {
    parsed.error = options.error;
    return parsed;
  }
  invocation.file = options.value("file");
  // An empty name would stand for a hidden ".edb" in the current folder.
  if (invocation.file && invocation.file->empty()) {
    parsed.error = "-f takes the name of a file, not an empty one";
    return parsed;
  }
  invocation.help = options.flags.contains("help");
  invocation.version = options.flags.contains("version");
  invocation.trust_book = options.flags.contains("trust-book");
  if (k < words.size()) {
    invocation.command = words[k];
    // Arguments are passed on unparsed, so an option after the subcommand has no effect on the
    // fields set above.
    invocation.arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(k) + 1, words.end());
  }
  return parsed;
}

}  // namespace nw::cli
