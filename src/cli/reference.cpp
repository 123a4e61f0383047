/*
 * Builds the two roff manual pages and the bash, zsh and fish completion scripts as strings, from
 * shared tables of commands, options, exit statuses and settings. Each public function joins fixed
 * text, already in the target's syntax, with pieces made in loops over those tables. Free text
 * from a table, such as an option's help, first goes through the quoting helper for its target,
 * since one bare quote or backslash could break the result. The helpers keep no state and nothing
 * is printed here, so the functions can be called in any order.
 */
#include "cli/reference.h"

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "config/config.h"

namespace nw::cli {

namespace {

// ----- roff -----

// The escape of a character past ASCII, "\[u00FC]", so that the page reads alike whatever
// encoding the formatter assumes; *at moves past its UTF-8 bytes.
std::string roff_character(std::string_view text, size_t* at) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(*at);
  // The lead byte sets the length: 0xF0 and up starts four bytes, 0xE0 and up three, and a lower
  // one counts as two. The caller comes here only for bytes of 0x80 or more.
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // A character cut off by the end of the text becomes one "?", and *at moves to the end so that
  // the caller's loop stops there.
  if (*at + length > text.size()) {
    *at = text.size();
    return "?";
  }
  // The mask keeps the lead byte's payload, and each further byte adds six bits. For the bytes C3
  // BC, 0xC3 & 0x1F is 3, then (3 << 6) | 0x3C is 0xFC, which prints as "\[u00FC]".
  uint32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) code = (code << 6) | (byte(*at + k) & 0x3F);
  *at += length;
  // Four bytes carry at most 21 bits, so the longest escape has six hex digits: ten characters and
  // the final zero, within the 16 here.
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\[u%04X]", static_cast<unsigned>(code));
  return escape;
}

// Text (UTF-8) as roff prints it: backslashes and hyphens escaped, characters past ASCII as
// escapes, and a line that would start with a control character ("." or "'") made plain.
std::string roff(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    // "\&" prints nothing but takes the first place on the line, so ".bashrc" is set as text and
    // not run as a request. The start of the text counts as a line start too, since the caller may
    // put it there.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    line_start = c == '\n';
    if (static_cast<unsigned char>(c) >= 0x80) {
      out += roff_character(text, &at);
      // roff_character has already moved at past the whole character, so the ++at below must be
      // skipped.
      continue;
    }
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // A bare hyphen may be set as a typographic one; "\-" gives the minus sign that options are
      // typed with.
      out += "\\-";
    } else {
      out += c;
    }
    ++at;
  }
  return out;
}

// An option's heading in bold, its value in italics: "\fB\-o\fR, \fB\-\-output\fR \fIFILE\fR".
std::string roff_heading(const OptionRule& rule) {
  std::string text;
  if (rule.short_name != 0) {
    text += "\\fB\\-" + std::string(1, rule.short_name) + "\\fR, ";
  }
  // The name goes through roff() because a long option may hold hyphens of its own.
  text += R"(\fB\-\-)" + roff(rule.name) + "\\fR";
  if (rule.takes_value()) text += " \\fI" + roff(rule.value) + "\\fR";
  return text;
}

// ".TP" takes the next line as the tag and indents the text after it, so the heading has to stay
// on one line and the help has to start on another.
std::string roff_options(const std::vector<OptionRule>& rules) {
  std::string text;
  for (const OptionRule& rule : rules) {
    text += ".TP\n" + roff_heading(rule) + "\n" + roff(rule.help) + "\n";
  }
  return text;
}

// A command's details, each blank-line-separated part a paragraph.
std::string roff_paragraphs(std::string_view details) {
  std::string text = ".PP\n";
  size_t at = 0;
  while (at < details.size()) {
    size_t end = details.find('\n', at);
    // The last line may have no newline; end is then the size, and at = end + 1 stops the loop.
    // "a\n\nb" gives ".PP", "a", ".PP", "b", while a newline at the very end adds no empty
    // paragraph.
    if (end == std::string_view::npos) end = details.size();
    const std::string_view line = details.substr(at, end - at);
    text += line.empty() ? std::string(".PP\n") : roff(line) + "\n";
    at = end + 1;
  }
  return text;
}

// ----- shells -----

std::string joined_choices(const OptionRule& rule, std::string_view separator) {
  std::string text;
  // The shells receive the choices as one list split at blanks, so a choice that held a blank
  // would be offered as two.
  for (const std::string_view choice : value_choices(rule)) {
    if (!text.empty()) text += separator;
    text += choice;
  }
  return text;
}

// The column of `list --format tsv` that holds the names an option completes.
const char* name_column(Completes completes) {
  // Everything but first_name gives column 2, so callers ask only for the two name kinds. The tsv
  // listing has to keep first and last names as its first two columns.
  return completes == Completes::first_name ? "1" : "2";
}

// Text inside a single-quoted shell word: each ' closes the quote, is escaped, and reopens it.
std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    // "it's" becomes 'it'\''s', which the shell reads as three adjoining pieces of one word.
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

// The options a command knows: its own, -f (also after the command) and --help.
std::vector<OptionRule> every_option(const Command& command) {
  std::vector<OptionRule> rules = command.syntax.options;
  // This relies on global_options() listing -f first. The vector is a copy, so the command's own
  // table stays as it was.
  rules.push_back(global_options().front());
  rules.push_back(help_option());
  return rules;
}

// The words are for compgen -W: a rule with both forms adds "-o --output", one without a short
// name only the long word.
std::string option_words(const std::vector<OptionRule>& rules) {
  std::string words;
  for (const OptionRule& rule : rules) {
    if (!words.empty()) words += ' ';
    if (rule.short_name != 0) words += "-" + std::string(1, rule.short_name) + " ";
    words += "--" + std::string(rule.name);
  }
  return words;
}

// What bash offers for a value or an operand of this kind, as the body of a case branch.
std::string bash_offer(Completes completes, const OptionRule* rule) {
  // Only the choice case reads rule. Operands are passed with a null rule, so an operand must not
  // be of the choice kind.
  switch (completes) {
    case Completes::file:
      return "COMPREPLY=($(compgen -f -- \"$cur\"))";
    case Completes::folder:
      return "COMPREPLY=($(compgen -d -- \"$cur\"))";
    case Completes::choice:
      return "COMPREPLY=($(compgen -W " + single_quoted(joined_choices(*rule, " ")) +
             " -- \"$cur\"))";
    case Completes::first_name:
    case Completes::last_name:
      // The shell function reads $cur, a local of _namewell; bash lets a called function see its
      // caller's locals.
      return std::string("_namewell_names ") + name_column(completes);
    case Completes::text:
      break;
  }
  // Free text has nothing to offer, and the empty reply says so.
  return "COMPREPLY=()";
}

// The branch first looks at the previous word: if that is an option waiting for a value, only the
// value is completed. Otherwise a word starting with "-" gets the option names, and other words
// get the operand's offer if the command takes one.
std::string bash_command_branch(const Command& command) {
  const std::vector<OptionRule> rules = every_option(command);
  std::string text = "    " + std::string(command.name) + ")\n      case $prev in\n";
  for (const OptionRule& rule : rules) {
    // An option without a value says nothing about the word after it, so it needs no pattern here.
    if (!rule.takes_value()) continue;
    text += "        ";
    if (rule.short_name != 0) text += "-" + std::string(1, rule.short_name) + "|";
    // An option -o, --output that takes a file gives "-o|--output) COMPREPLY=(...); return ;;".
    // The return keeps the tests after esac from replacing the reply.
    text +=
        "--" + std::string(rule.name) + ") " + bash_offer(rule.completes, &rule) + "; return ;;\n";
  }
  text += "      esac\n";
  text += "      if [[ $cur == -* ]]; then\n";
  text +=
      "        COMPREPLY=($(compgen -W " + single_quoted(option_words(rules)) + " -- \"$cur\"))\n";
  if (!command.syntax.operand.shown.empty()) {
    text += "      else\n        " + bash_offer(command.syntax.operand.completes, nullptr) + "\n";
  }
  text += "      fi\n      ;;\n";
  return text;
}

// Text inside [...] of a zsh _arguments argument: brackets and colons escaped, quotes made safe.
std::string zsh_description(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // In an _arguments specification "]" ends the description and ":" starts the next field, so a
    // help text "a: b" is written "a\: b". Single quotes are left alone here, because the caller
    // wraps the finished piece with single_quoted().
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The result is the action part of an _arguments specification: a function to call, a list in
// parentheses, or a command in braces to evaluate. As in bash_offer, rule may be null except for a
// choice.
std::string zsh_action(Completes completes, const OptionRule* rule) {
  switch (completes) {
    case Completes::file:
      return "_files";
    case Completes::folder:
      return "_files -/";
    case Completes::choice:
      return "(" + joined_choices(*rule, " ") + ")";
    case Completes::first_name:
    case Completes::last_name:
      return std::string("{_namewell_names ") + name_column(completes) + "}";
    case Completes::text:
      break;
  }
  // A single blank is the action for a value that is required but cannot be completed: zsh shows
  // its description and offers no matches. It has to survive into the quoted argument.
  return " ";
}

std::string zsh_argument(const OptionRule& rule) {
  std::string argument;
  const std::string long_name = "--" + std::string(rule.name);
  if (rule.short_name != 0) {
    const std::string short_name = "-" + std::string(1, rule.short_name);
    // For -o, --output FILE the result is '(-o --output)'{-o,--output}'[help]:FILE:_files'. The
    // braces stay outside the quotes so that zsh expands them into one specification per form, and
    // the list in parentheses stops the second form from being offered once the first is typed.
    argument = single_quoted("(" + short_name + " " + long_name + ")") + "{" + short_name + "," +
               long_name + "}";
  } else {
    argument = single_quoted(long_name);
  }
  std::string rest = "[" + zsh_description(rule.help) + "]";
  if (rule.takes_value()) {
    rest += ":" + zsh_description(rule.value) + ":" + zsh_action(rule.completes, &rule);
  }
  // The two quoted pieces touch, so the shell joins them into a single argument.
  return argument + single_quoted(rest);
}

// Inside single quotes fish accepts a backslash before a quote or a backslash, so "it's" becomes
// 'it\'s'. The form single_quoted() writes is for bash and zsh.
std::string fish_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string fish_value(Completes completes, const OptionRule* rule) {
  switch (completes) {
    case Completes::file:
      // -r says that the option needs a value, and -F allows file names again although the
      // script's first command turns them off. The -x of the other kinds means a value is needed
      // and files are not offered.
      return " -r -F";
    case Completes::folder:
      return " -x -a '(__fish_complete_directories)'";
    case Completes::choice:
      return " -x -a " + fish_quoted(joined_choices(*rule, " "));
    case Completes::first_name:
    case Completes::last_name:
      // tail drops the first line of the listing and cut takes one tab-separated column; sort -u
      // leaves each name once.
      return std::string(" -x -a '(namewell list --format tsv 2>/dev/null | tail -n +2 | cut -f ") +
             name_column(completes) + " | sort -u)'";
    case Completes::text:
      break;
  }
  return " -x";
}

// The condition is a fish command run at completion time; the option is offered only while it
// succeeds. It is quoted because it may hold several words.
std::string fish_option(std::string_view condition, const OptionRule& rule) {
  std::string line = "complete -c namewell -n " + fish_quoted(condition);
  if (rule.short_name != 0) line += " -s " + std::string(1, rule.short_name);
  line += " -l " + std::string(rule.name);
  if (rule.takes_value()) line += fish_value(rule.completes, &rule);
  return line + " -d " + fish_quoted(rule.help) + "\n";
}

}  // namespace

// Literal pieces here already hold roff requests and font changes and are appended as they are;
// passing them through roff() would print their backslashes. Only text from the tables is escaped.
std::string manual_page() {
  // NAMEWELL_VERSION has to be a string literal, since it is joined to its neighbours at compile
  // time.
  std::string text = ".TH NAMEWELL 1 \"\" \"namewell " NAMEWELL_VERSION "\" \"User Commands\"\n";
  text += ".SH NAME\nnamewell \\- a console address book\n";
  text +=
      ".SH SYNOPSIS\n.B namewell\n[\\fB\\-f\\fR \\fIPATH\\fR] [\\fICOMMAND\\fR "
      "[\\fIARGUMENTS\\fR]]\n";
  text +=
      ".SH DESCRIPTION\nWithout a command, namewell starts the interactive address book on "
      "contacts.edb in the home folder (or the file \\fB\\-f\\fR names). With a command it "
      "lists, searches, adds, edits, removes, imports, exports, checks, recovers or syncs the "
      "contacts of that book, for a person at a terminal and for scripts and mail clients. "
      "Errors are one line on standard error; standard output carries only a command's "
      "results.\n";
  text += ".SH OPTIONS\n" + roff_options(global_options());
  text += ".SH COMMANDS\n";
  for (const Command& command : commands()) {
    text += ".SS " + roff(command.name) + "\n";
    text += "\\fBnamewell " + roff(command.name) + "\\fR";
    const std::string usage = usage_words(command.syntax);
    // A command without options or operands has no usage words, and the blank before them is then
    // left out.
    if (!usage.empty()) text += " " + roff(usage);
    // ".br" puts the summary on a line of its own below the usage. The full stop is added here, so
    // a summary in the table ends without one.
    text += "\n.br\n" + roff(command.summary) + ".\n";
    text += roff_options(command.syntax.options);
    if (!command.details.empty()) text += roff_paragraphs(command.details);
  }
  text += ".SH EXIT STATUS\n";
  for (const ExitStatusMeaning& meaning : exit_status_meanings) {
    text += ".TP\n.B " + std::to_string(meaning.status) + "\n" + roff(meaning.meaning) + "\n";
  }
  text += ".SH FILES\n.TP\n.I ~/contacts.edb\nthe book used when no \\fB\\-f\\fR names one\n";
  text +=
      ".TP\n.I $XDG_CONFIG_HOME/namewell/config\nthe configuration file (~/.config/namewell/"
      "config when XDG_CONFIG_HOME is not set); see \\fBnamewell\\-config\\fR(5)\n";
  text += ".SH SEE ALSO\n\\fBnamewell\\-config\\fR(5), \\fBmutt\\fR(1), \\fBvdirsyncer\\fR(1)\n";
  return text;
}

// The settings part follows the order of settings_keys(); the field and colour names are gathered
// afterwards for the paragraph that explains the placeholders.
std::string config_manual_page() {
  std::string text =
      ".TH NAMEWELL\\-CONFIG 5 \"\" \"namewell " NAMEWELL_VERSION "\" \"File Formats\"\n";
  text += ".SH NAME\nnamewell\\-config \\- the configuration file of namewell\n";
  text +=
      ".SH DESCRIPTION\nnamewell reads its settings from \\fI$XDG_CONFIG_HOME/namewell/config\\fR "
      "(\\fI~/.config/namewell/config\\fR when XDG_CONFIG_HOME is not set; "
      "\\fI%APPDATA%\\\\namewell\\\\config\\fR on Windows), a TOML file. Every setting is "
      "optional and only gives a default: the command-line option named beside it wins. A missing "
      "file is no error. An unknown key or table, a value of the wrong type or outside its "
      "choices, or a file that is not TOML, stops every command with one line naming the file "
      "and the line, and exit status 2.\n";
  text += ".SH SETTINGS\n";
  // The top-level table has an empty name, so an empty start value would suppress its heading. "-"
  // differs from it, and the first key writes a heading.
  std::string_view table = "-";
  for (const config::SettingsKey& key : config::settings_keys()) {
    // A heading is written whenever the table changes from one key to the next, so the keys of a
    // table have to stand together in settings_keys() or its heading appears twice.
    if (key.table != table) {
      table = key.table;
      text += table.empty() ? std::string(".SS The top level\n") : ".SS [" + roff(table) + "]\n";
    }
    text += ".TP\n\\fB" + roff(key.key) + "\\fR = ";
    // Each type shows the form of its value, with quotes where TOML needs a string and none for a
    // number of seconds. The switch has no default, so a new type needs a case here or its entry
    // ends after "= ".
    switch (key.type) {
      case config::KeyType::fields:
        text += "[\\fIFIELD\\fR, ...]";
        break;
      case config::KeyType::field:
        text += R"("\fIFIELD\fR")";
        break;
      case config::KeyType::colour:
        text += R"("\fICOLOUR\fR [on \fICOLOUR\fR]")";
        break;
      case config::KeyType::path:
        text += R"("\fIPATH\fR")";
        break;
      case config::KeyType::command:
        text += R"("\fICOMMAND\fR")";
        break;
      case config::KeyType::text:
        text += R"("\fITEXT\fR")";
        break;
      case config::KeyType::seconds:
        text += R"(\fISECONDS\fR)";
        break;
    }
    text += '\n';
    text += roff(key.help);
    // The full stop comes from here, so help texts in the table end without one.
    text += '.';
    if (!key.option.empty()) text += " Option: \\fB" + roff(key.option) + "\\fR.";
    text += "\n";
  }
  std::string fields;
  for (const std::string_view name : config::field_names()) {
    fields += (fields.empty() ? "" : ", ") + std::string(name);
  }
  std::string colours;
  for (const std::string_view name : config::colour_names()) {
    colours += (colours.empty() ? "" : ", ") + std::string(name);
  }
  text += ".PP\nA \\fIFIELD\\fR is one of " + roff(fields) + ". A \\fICOLOUR\\fR is one of " +
          roff(colours) +
          ". Each [carddav.\\fINAME\\fR] table is one CardDAV account, NAME its name.\n";
  // ".nf" keeps the example's line breaks, which roff would otherwise fill into a paragraph; ".fi"
  // turns filling on again.
  text +=
      ".SH EXAMPLE\n.nf\nbook = \"~/contacts.edb\"\nmail_command = \"neomutt %s\"\n\n[list]\n"
      "columns = [\"first_name\", \"last_name\", \"email\", \"phone\"]\nsort = \"last_name\"\n\n"
      "[browser]\nsort = \"first_name\"\n\n[browser.colours]\nselection = \"black on cyan\"\n\n"
      "[carddav.work]\nurl = \"https://dav.example.org/ann/contacts/\"\nuser = \"ann\"\n"
      "password_command = \"pass show dav\"\n.fi\n";
  text += ".SH SEE ALSO\n\\fBnamewell\\fR(1)\n";
  return text;
}

// The script is put together in the order bash reads it: the helper for names, the main function
// up to its open case on the command, one branch per command, and the closing lines.
std::string bash_completion() {
  std::string commands_words;
  for (const Command& command : commands()) {
    if (!commands_words.empty()) commands_words += ' ';
    commands_words += command.name;
  }
  // The script finds the command by skipping options and the value after -f: in "namewell -f b.edb
  // list ..." k goes from 1 to 2 at -f, then to 3, where "list" is taken. While no command is
  // found, the '' branch offers global options and command names. In _namewell_names, IFS holds
  // only a newline, so that names are split at line ends and not at blanks.
  std::string text =
      "# bash completion for namewell: its commands, options, their values and the book's "
      "names.\n"
      "\n"
      "# The names in column $1 of the book's tsv listing (1 first, 2 last), read from the book\n"
      "# the line's -f names.\n"
      "_namewell_names() {\n"
      "  local book=() k names\n"
      "  for ((k = 1; k < COMP_CWORD; k++)); do\n"
      "    case ${COMP_WORDS[k]} in\n"
      "      -f | --file) book=(-f \"${COMP_WORDS[k + 1]}\") ;;\n"
      "      --file=*) book=(-f \"${COMP_WORDS[k]#--file=}\") ;;\n"
      "    esac\n"
      "  done\n"
      "  names=$(namewell \"${book[@]}\" list --format tsv 2>/dev/null | tail -n +2 | cut -f "
      "\"$1\" | sort -u)\n"
      "  local IFS=$'\\n' name\n"
      "  COMPREPLY=()\n"
      "  # Each name quoted for the line, so that one with a blank stays one word.\n"
      "  for name in $(compgen -W \"$names\" -- \"$cur\"); do\n"
      "    COMPREPLY+=(\"$(printf '%q' \"$name\")\")\n"
      "  done\n"
      "}\n"
      "\n"
      "_namewell() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
      "  local command= k\n"
      "  for ((k = 1; k < COMP_CWORD; k++)); do\n"
      "    case ${COMP_WORDS[k]} in\n"
      "      -f | --file) ((k++)) ;;\n"
      "      -*) ;;\n"
      "      *)\n"
      "        command=${COMP_WORDS[k]}\n"
      "        break\n"
      "        ;;\n"
      "    esac\n"
      "  done\n"
      "  case $command in\n"
      "    '')\n"
      "      case $prev in\n"
      "        -f | --file) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
      "      esac\n"
      "      if [[ $cur == -* ]]; then\n"
      "        COMPREPLY=($(compgen -W " +
      single_quoted(option_words(global_options())) +
      " -- \"$cur\"))\n"
      "      else\n"
      "        COMPREPLY=($(compgen -W " +
      single_quoted(commands_words) +
      " -- \"$cur\"))\n"
      "      fi\n"
      "      ;;\n";
  // These branches land inside the case that the text above leaves open; the next line closes it,
  // ends the function and binds it to the program's name.
  for (const Command& command : commands()) text += bash_command_branch(command);
  text += "  esac\n}\ncomplete -F _namewell namewell\n";
  return text;
}

// The script completes in two stages: the outer _arguments handles global options and finds the
// command, then the state it sets picks either the list of commands or the arguments of the one
// typed.
std::string zsh_completion() {
  // compinit finds the script by its "#compdef" tag, which has to stay on the first line.
  std::string text =
      "#compdef namewell\n"
      "# zsh completion for namewell: its commands, options, their values and the book's names.\n"
      "\n"
      "# The names in column $1 of the book's tsv listing (1 first, 2 last).\n"
      "_namewell_names() {\n"
      "  local -a names\n"
      "  names=(${(f)\"$(_call_program names namewell list --format tsv 2>/dev/null | tail -n "
      "+2 | cut -f $1 | sort -u)\"})\n"
      "  compadd -a names\n"
      "}\n"
      "\n"
      "_namewell() {\n"
      "  local curcontext=$curcontext state line\n"
      "  typeset -A opt_args\n"
      "  _arguments -C";
  for (const OptionRule& rule : global_options()) {
    std::string argument = zsh_argument(rule);
    // --help and --version end the program: nothing else goes with them.
    if (rule.name == "help" || rule.name == "version") {
      // The exclusion list that zsh_argument wrote is replaced by "(- *)", which rules out all
      // other options and operands. The cut is made at the "{", which is there only when the rule
      // has a short name, so both options need one.
      argument = single_quoted("(- *)") + argument.substr(argument.find('{'));
    }
    text += " \\\n    " + argument;
  }
  // The "*::" form narrows the words to those from the command on, so that the inner _arguments
  // counts positions within the command. $line[1] is the command itself.
  text +=
      " \\\n    '1:command:->command' \\\n    '*::argument:->argument'\n"
      "  case $state in\n"
      "    command)\n"
      "      local -a commands\n"
      "      commands=(\n";
  for (const Command& command : commands()) {
    // _describe splits an entry at its first colon into the word and its description, so a
    // command's name cannot hold one.
    std::string entry = std::string(command.name) + ":" + std::string(command.summary);
    text += "        " + single_quoted(entry) + "\n";
  }
  text +=
      "      )\n"
      "      _describe -t commands command commands\n"
      "      ;;\n"
      "    argument)\n"
      "      case $line[1] in\n";
  for (const Command& command : commands()) {
    text += "        " + std::string(command.name) + ")\n          _arguments";
    for (const OptionRule& rule : every_option(command))
      text += " \\\n            " + zsh_argument(rule);
    const OperandRule& operand = command.syntax.operand;
    if (!operand.shown.empty()) {
      // "*" lets the operand repeat, while "1" accepts it once as the first argument after the
      // command. A file operand shown as FILE that may repeat gives '*:FILE:_files'.
      const std::string argument = std::string(operand.several ? "*" : "1") + ":" +
                                   zsh_description(operand.shown) + ":" +
                                   zsh_action(operand.completes, nullptr);
      text += " \\\n            " + single_quoted(argument);
    }
    text += "\n          ;;\n";
  }
  // zsh loads the script as the body of the completion function itself, so the last line has to
  // call _namewell for the first completion to give a result.
  text += "      esac\n      ;;\n  esac\n}\n\n_namewell \"$@\"\n";
  return text;
}

std::string fish_completion() {
  // The -f in the script's first command is fish's own switch against offering file names, not the
  // program's option; places that want files turn them on again with -F.
  std::string text =
      "# fish completion for namewell: its commands, options, their values and the book's "
      "names.\n"
      "complete -c namewell -f\n";
  for (const OptionRule& rule : global_options()) {
    // The file option is also accepted after a command, so its condition always holds. The other
    // global options are offered only until a command is typed.
    text += fish_option(rule.name == "file" ? "true" : "__fish_use_subcommand", rule);
  }
  for (const Command& command : commands()) {
    text += "complete -c namewell -n __fish_use_subcommand -a " + std::string(command.name) +
            " -d " + fish_quoted(command.summary) + "\n";
  }
  for (const Command& command : commands()) {
    const std::string condition = "__fish_seen_subcommand_from " + std::string(command.name);
    for (const OptionRule& rule : command.syntax.options) text += fish_option(condition, rule);
    // Help is added by itself and every_option() is not used: it would also bring in -f, which the
    // unconditional line above already covers.
    text += fish_option(condition, help_option());
    const OperandRule& operand = command.syntax.operand;
    // Only an operand that is a file needs a line here, to bring back the file names switched off
    // at the top.
    if (operand.completes == Completes::file) {
      text += "complete -c namewell -n " + fish_quoted(condition) + " -F\n";
    }
  }
  return text;
}

}  // namespace nw::cli
