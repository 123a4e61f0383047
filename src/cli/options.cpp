#include "cli/options.h"

namespace nw::cli {

namespace {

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
    rule = find_long(rules, std::string_view(word).substr(2, equals - 2));
    if (equals != std::string::npos) joined = word.substr(equals + 1);
  } else {
    rule = find_short(rules, word[1]);
    if (word.size() > 2) joined = word.substr(2);
  }
  if (rule == nullptr || (joined && !rule->takes_value)) {
    out->error = unknown_option(word);
    return;
  }
  const std::string name(rule->name);
  if (!rule->takes_value) {
    out->flags.insert(name);
  } else if (joined) {
    out->values[name] = *joined;
  } else if (*k + 1 < words.size()) {
    out->values[name] = words[++*k];
  } else {
    out->error = missing_value(word);
  }
}

bool is_option(const std::string& word) {
  return word.size() > 1 && word[0] == '-';
}

}  // namespace

std::optional<std::string> ParsedOptions::value(std::string_view name) const {
  const auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

ParsedOptions parse_options(const std::vector<std::string>& words,
                            const std::vector<OptionRule>& rules) {
  std::vector<OptionRule> known = rules;
  known.push_back(OptionRule{"help", 'h', false});
  ParsedOptions out;
  bool options_ended = false;
  for (size_t k = 0; k < words.size() && out.error.empty(); ++k) {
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

ParsedOptions parse_options_without_operands(std::string_view command,
                                             const std::vector<std::string>& words,
                                             const std::vector<OptionRule>& rules) {
  ParsedOptions out = parse_options(words, rules);
  if (out.error.empty() && !out.operands.empty()) {
    out.error = std::string(command) + " takes no operand: \"" + out.operands.front() + "\"";
  }
  return out;
}

ParsedInvocation parse_invocation(int argc, const char* const* argv) {
  const std::vector<OptionRule> global = {
      {"file", 'f', true}, {"help", 'h', false}, {"version", 'V', false}};
  ParsedInvocation parsed;
  Invocation& invocation = parsed.invocation;
  // Options up to the first word that is not one; that word is the subcommand.
  std::vector<std::string> words(argv + 1, argv + argc);
  size_t k = 0;
  ParsedOptions options;
  for (; k < words.size() && options.error.empty(); ++k) {
    if (words[k] == "--") {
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
  invocation.help = options.flags.contains("help");
  invocation.version = options.flags.contains("version");
  if (k < words.size()) {
    invocation.command = words[k];
    invocation.arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(k) + 1, words.end());
  }
  return parsed;
}

}  // namespace nw::cli
