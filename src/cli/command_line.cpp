/*
 * Turns the parsed command line into an exit status. run_invocation() answers parse errors, help
 * and version itself and hands the rest to run_command(), which finds the command in the
 * commands() table, parses its words, settles the book's path and calls its run function. The path
 * comes from -f after the command, else -f before it, else the configuration file, else
 * contacts.edb in the home folder.
 */
#include "cli/command_line.h"

#include <namewell/store.h>

#include "cli/commands.h"
#include "cli/output.h"
#include "contacts/book.h"

namespace nw::cli {

namespace {

std::string help_text() {
  std::string text =
      "Usage: namewell [-f PATH] [COMMAND [ARGUMENTS]]\n"
      "\n"
      "A console address book. Without a command it starts the interactive address book on\n"
      "contacts.edb in the home folder.\n"
      "\n"
      "Options:\n" +
      options_help(global_options()) +
      "\n"
      "Commands:\n";
  size_t width = 0;
  for (const Command& command : commands()) width = std::max(width, command.name.size());
  for (const Command& command : commands()) {
    std::string line = "  " + std::string(command.name);
    // Two spaces of indent, the name, and at least two more: with a longest name of 9 letters,
    // summaries start after 13 characters.
    line.resize(width + 4, ' ');
    text += line + std::string(command.summary) + "\n";
  }
  text += "\nRun namewell COMMAND --help for a command's own options.\n";
  return text;
}

const Command* find_command(std::string_view name) {
  for (const Command& command : commands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Relies on -f being the first entry of global_options(); another option put ahead of it would be
// taken for the file.
const OptionRule& file_option() {
  return global_options().front();
}

// The command's syntax with -f PATH, which names the book after the command as well as before it.
CommandSyntax with_file_option(CommandSyntax syntax) {
  syntax.options.push_back(file_option());
  return syntax;
}

// Scans the raw words before they are parsed, so help is given even when other words would be
// refused. After "--" nothing counts as an option.
bool asks_for_help(const std::vector<std::string>& arguments) {
  for (const std::string& word : arguments) {
    if (word == "--") return false;
    if (word == "--help" || word == "-h") return true;
  }
  return false;
}

int run_command(const Invocation& invocation) {
  const Command* command = find_command(invocation.command);
  if (command == nullptr) return usage_error("unknown command \"" + invocation.command + "\"");
  if (asks_for_help(invocation.arguments)) {
    print(command_help(*command));
    return exit_ok;
  }
  const ParsedOptions words =
      parse_command_words(command->name, with_file_option(command->syntax), invocation.arguments);
  if (!words.error.empty()) return usage_error(words.error);
  Invocation located = invocation;
  // A -f after the command replaces one before it: with -f a list -f b the book is b.
  if (const std::optional<std::string> file = words.value(file_option().name)) located.file = file;
  // An empty name would stand for a hidden ".edb" in the current folder.
  if (located.file && located.file->empty()) {
    return usage_error("-f takes the name of a file, not an empty one");
  }
  // Read only after the help check, so a faulty configuration file does not block a command's
  // --help.
  config::ReadSettings settings = config::read_settings();
  if (!settings.error.empty()) {
    print_error(shown(settings.error));
    return exit_usage;
  }
  if (!located.file) located.file = settings.settings.book;
  const std::optional<std::string> path = book_path(located);
  if (!path) {
    print_error("no home folder to find contacts.edb in; name the file with -f PATH");
    return exit_failed;
  }
  // Must come before the command runs, because the command opens the book and would meet the
  // not_ours refusal.
  if (invocation.trust_book) contacts::trust_book(*path);
  CommandContext context{.path = *path, .settings = std::move(settings.settings)};
  if (const std::optional<std::string> wait = words.value(wait_option.name)) {
    const std::optional<double> seconds = wait_seconds_of(*wait);
    if (!seconds) {
      return usage_error(std::string(command->name) +
                         " --wait takes a number of seconds from 0 to 86400, not \"" + *wait +
                         "\"");
    }
    context.wait_seconds = *seconds;
  }
  const int status = command->run(context, words);
  // Output that cannot be written fails the command whatever status it returned, so a script does
  // not take cut-off output for success.
  if (!flush_output()) {
    print_error("cannot write to standard output");
    return exit_failed;
  }
  return status;
}

}  // namespace

std::string command_help(const Command& command) {
  std::string text = "Usage: namewell [-f PATH] ";
  text += command.name;
  const std::string usage = usage_words(command.syntax);
  if (!usage.empty()) text.append(" ").append(usage);
  text.append("\n").append(command.summary).append("\n\nOptions:\n");
  std::vector<OptionRule> rules = command.syntax.options;
  rules.push_back(help_option());
  text += options_help(rules);
  if (!command.details.empty()) text.append("\n").append(command.details);
  return text;
}

std::optional<std::string> book_path(const Invocation& invocation) {
  if (invocation.file) return store::db_file_name(*invocation.file);
  const std::optional<std::string> home = contacts::home_folder();
  if (!home || home->empty()) return std::nullopt;
  const char last = home->back();
  // Avoids a doubled separator: /home/u gives /home/u/contacts.edb, and / gives /contacts.edb.
  const bool has_separator = last == '/' || last == '\\';
  return *home + (has_separator ? "" : "/") + "contacts.edb";
}

bool wants_address_book(const ParsedInvocation& parsed) {
  const Invocation& invocation = parsed.invocation;
  return parsed.error.empty() && !invocation.help && !invocation.version &&
         invocation.command.empty();
}

// Call it only when wants_address_book() is false: an empty command would go on to run_command()
// and be looked up as a name.
int run_invocation(const ParsedInvocation& parsed) {
  if (!parsed.error.empty()) return usage_error(parsed.error);
  const Invocation& invocation = parsed.invocation;
  if (invocation.help) {
    print(help_text());
    return exit_ok;
  }
  if (invocation.version) {
    print("namewell " NAMEWELL_VERSION "\n");
    return exit_ok;
  }
  return run_command(invocation);
}

}  // namespace nw::cli
