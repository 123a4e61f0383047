/*
 * Turns TOML text into a Settings value, accepting just the keys listed in settings_keys().
 * read_settings() finds and reads the file and read_settings_text() parses it; read_table() then
 * walks the tables in file order, calling itself for inner tables, read_accounts() for the
 * accounts and take_value() for each single value. Settings are filled in place, and the account
 * being read is the last one in settings->carddav, so an account must be appended before its keys
 * are read. The first fault ends the walk: it is written through the Fault pointer and false is
 * handed up through each caller.
 */
#include "config/config.h"

#include <toml++/toml.h>
#include <algorithm>

#include "platform/environment.h"
#include "platform/path_kind.h"
#include "platform/whole_files.h"

namespace nw::config {

namespace {

// A refusal: the line it is at and what is wrong.
struct Fault {
  // toml++ counts lines from 1, so 0 stands for no position.
  size_t line = 0;
  std::string what;
};

size_t line_of(const toml::node& node) {
  return node.source().begin.line;
}

// Compares exactly, so case and stray blanks matter: "Yellow" is not "yellow".
bool is_one_of(std::string_view word, const std::vector<std::string_view>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

std::string listed(const std::vector<std::string_view>& words) {
  std::string text;
  for (const std::string_view word : words) {
    if (!text.empty()) text += ", ";
    text += word;
  }
  return text;
}

// The colour a setting names: "yellow" or "yellow on blue"; nothing when a name is unknown.
std::optional<Colour> colour_of(std::string_view text) {
  // For "yellow on blue" the separator is found at 6, so the foreground is the first six
  // characters and the background starts at 10. Without " on " the find gives npos, substr takes
  // the whole text as the foreground, and the background keeps the default a new Colour has.
  Colour colour;
  const size_t on = text.find(" on ");
  colour.foreground = std::string(text.substr(0, on));
  if (on != std::string_view::npos) colour.background = std::string(text.substr(on + 4));
  // The background is checked even when the text named none, so Colour's default background has to
  // be in colour_names(). A second " on " stays in the background: "red on blue on green" looks up
  // "blue on green" and is refused.
  if (!is_one_of(colour.foreground, colour_names()) ||
      !is_one_of(colour.background, colour_names())) {
    return std::nullopt;
  }
  return colour;
}

// The key's text, or the fault of a value that is none.
std::optional<std::string> text_of(const toml::node& node, std::string_view key, Fault* fault) {
  // A value of another type, such as a bare number, gives nothing here and becomes a fault rather
  // than being converted to text.
  if (std::optional<std::string> text = node.value<std::string>()) return text;
  *fault = {line_of(node), std::string(key) + " takes a text in quotes"};
  return std::nullopt;
}

// Reads the value of one key of settings_keys() into *settings; false with *fault when it is
// not a value the key takes.
bool take_value(const SettingsKey& rule, const toml::node& node, Settings* settings, Fault* fault) {
  // A fault names the account's own table: carddav.work.url, not carddav.NAME.url.
  const std::string table = rule.table == "carddav.NAME" && !settings->carddav.empty()
                                ? "carddav." + settings->carddav.back().name
                                : std::string(rule.table);
  // Top-level keys have an empty table and so no dot: "book", but "browser.colours.header".
  const std::string name =
      table.empty() ? std::string(rule.key) : table + "." + std::string(rule.key);
  // For keys outside list and browser this points at the browser's view too, which does no harm:
  // just the fields and field cases use it, and settings_keys() gives those types to these two
  // tables alone.
  View* view = rule.table == "list" ? &settings->list : &settings->browser;
  switch (rule.type) {
    case KeyType::fields: {
      const toml::array* array = node.as_array();
      if (array == nullptr) {
        *fault = {line_of(node), name + " takes a list of field names, as [\"first_name\"]"};
        return false;
      }
      // The file's list replaces the columns Settings started with instead of adding to them. An
      // empty list is accepted and leaves no columns; a repeated name is kept twice.
      view->columns.clear();
      for (const toml::node& item : *array) {
        const std::optional<std::string> field = item.value<std::string>();
        if (!field || !is_one_of(*field, field_names())) {
          *fault = {line_of(item), name + " takes field names: " + listed(field_names())};
          return false;
        }
        view->columns.push_back(*field);
      }
      return true;
    }
    case KeyType::field: {
      const std::optional<std::string> field = text_of(node, name, fault);
      if (!field) return false;
      // The browser sorts by one of the two names.
      const std::vector<std::string_view>& names =
          rule.table == "browser" ? browser_sort_names() : field_names();
      if (!is_one_of(*field, names)) {
        *fault = {line_of(node), name + " takes a field name: " + listed(names)};
        return false;
      }
      view->sort = *field;
      return true;
    }
    case KeyType::colour: {
      const std::optional<std::string> text = text_of(node, name, fault);
      if (!text) return false;
      const std::optional<Colour> colour = colour_of(*text);
      if (!colour) {
        *fault = {line_of(node), name + R"( takes "COLOUR" or "COLOUR on COLOUR", each one of )" +
                                     listed(colour_names())};
        return false;
      }
      // Whatever is neither header nor selection lands in status, so a further colour key in
      // settings_keys() needs its own arm here or it would overwrite the status colour.
      Colour* target = rule.key == "header"      ? &settings->colours.header
                       : rule.key == "selection" ? &settings->colours.selection
                                                 : &settings->colours.status;
      *target = *colour;
      return true;
    }
    case KeyType::seconds: {
      const std::optional<int64_t> seconds = node.value<int64_t>();
      // The range is checked on the 64-bit number, before it is narrowed to int below.
      if (!seconds || *seconds < 1 || *seconds > max_timeout_seconds) {
        *fault = {line_of(node), name + " takes a whole number of seconds from 1 to " +
                                     std::to_string(max_timeout_seconds)};
        return false;
      }
      // back() on an empty vector is undefined, hence the test; read_accounts() has already
      // appended the account when it reads a timeout.
      if (!settings->carddav.empty()) {
        settings->carddav.back().timeout_seconds = static_cast<int>(*seconds);
      }
      return true;
    }
    case KeyType::text:
    case KeyType::path:
    case KeyType::command: {
      const std::optional<std::string> text = text_of(node, name, fault);
      if (!text) return false;
      // Of the text values the book's path alone has its ~ expanded; commands and URLs are stored
      // as written.
      if (rule.key == "book") {
        settings->book = expand_home(*text);
      } else if (rule.key == "mail_command") {
        settings->mail_command = *text;
      } else if (!settings->carddav.empty()) {
        CardDavAccount& account = settings->carddav.back();
        // As with the colours, the last arm takes any other key, so a new text key of an account
        // needs an arm of its own.
        std::string& field = rule.key == "url"    ? account.url
                             : rule.key == "user" ? account.user
                                                  : account.password_command;
        field = *text;
      }
      return true;
    }
  }
  // Each case above returns, so control gets here just for a KeyType without a case.
  return false;
}

// The table is given as the rules spell it, "carddav.NAME" for any account. The pointer leads into
// the static list of settings_keys() and stays valid; null means the key is unknown.
const SettingsKey* find_key(std::string_view table, std::string_view key) {
  for (const SettingsKey& rule : settings_keys()) {
    if (rule.table == table && rule.key == key) return &rule;
  }
  return nullptr;
}

// Declared ahead because read_accounts() and read_table() call each other.
bool read_table(const toml::table& table, std::string_view name, Settings* settings, Fault* fault);

// A table's keys in the order the file has them (toml++ keeps them sorted by name), so the
// first fault reported is the first in the file and accounts keep their order.
std::vector<std::pair<std::string_view, const toml::node*>> in_file_order(
    const toml::table& table) {
  // The entries borrow the table's keys and nodes, so the table must outlive them;
  // read_settings_text() holds the parsed root for the whole walk.
  std::vector<std::pair<std::string_view, const toml::node*>> entries;
  for (const auto& [key, node] : table) entries.emplace_back(key.str(), &node);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const toml::source_position& x = a.second->source().begin;
    const toml::source_position& y = b.second->source().begin;
    // The column decides between keys on one line, as in an inline table.
    return x.line != y.line ? x.line < y.line : x.column < y.column;
  });
  return entries;
}

// A [carddav.NAME] account: url required, user and password_command optional.
bool read_accounts(const toml::table& accounts, Settings* settings, Fault* fault) {
  for (const auto& [key, entry] : in_file_order(accounts)) {
    const std::string_view name = key;
    const toml::node& node = *entry;
    const toml::table* account = node.as_table();
    if (account == nullptr) {
      *fault = {line_of(node), "carddav." + std::string(name) +
                                   " is a table of an account, as [carddav." + std::string(name) +
                                   "]"};
      return false;
    }
    // Appended before its keys are read, since take_value() writes to carddav.back() and takes the
    // account's name for its faults from there.
    settings->carddav.push_back(CardDavAccount{.name = std::string(name)});
    if (!read_table(*account, "carddav.NAME", settings, fault)) return false;
    // Checked once the whole account is read, because url may stand anywhere in it. An empty url
    // is refused like a missing one, at the line of the account's table.
    if (settings->carddav.back().url.empty()) {
      *fault = {line_of(node), "carddav." + std::string(name) + " needs a url"};
      return false;
    }
  }
  return true;
}

bool read_table(const toml::table& table, std::string_view name, Settings* settings, Fault* fault) {
  for (const auto& [word, entry] : in_file_order(table)) {
    const toml::node& node = *entry;
    const std::string full =
        name.empty() ? std::string(word) : std::string(name) + "." + std::string(word);
    // Handled before the other tables because the names below carddav are the user's own and
    // cannot be looked up among known ones.
    if (name.empty() && word == "carddav") {
      const toml::table* accounts = node.as_table();
      if (accounts == nullptr) {
        *fault = {line_of(node), "carddav holds tables of accounts, as [carddav.NAME]"};
        return false;
      }
      if (!read_accounts(*accounts, settings, fault)) return false;
      continue;
    }
    if (const toml::table* inner = node.as_table()) {
      // The known tables are listed here apart from settings_keys(): a new table needs an entry
      // here as well as rules for its keys there.
      const bool known = (name.empty() && (word == "list" || word == "browser")) ||
                         (name == "browser" && word == "colours");
      if (!known) {
        *fault = {line_of(node), "unknown table [" + full + "]"};
        return false;
      }
      if (!read_table(*inner, full, settings, fault)) return false;
      continue;
    }
    // A plain value where a table belongs also ends here: "list = 5" looks for a top-level key
    // "list", finds no rule and is reported as an unknown key.
    const SettingsKey* rule = find_key(name, word);
    if (rule == nullptr) {
      const std::string shown =
          name == "carddav.NAME"
              ? "carddav." + settings->carddav.back().name + "." + std::string(word)
              : full;
      *fault = {line_of(node), "unknown key " + shown};
      return false;
    }
    if (!take_value(*rule, node, settings, fault)) return false;
  }
  return true;
}

}  // namespace

// The one list of accepted keys, built on the first call and kept for the program's life. A row
// makes a key known to find_key(), but take_value() picks the target by type and key, so a new key
// usually needs a change there too.
const std::vector<SettingsKey>& settings_keys() {
  static const std::vector<SettingsKey> keys = {
      {"", "book", KeyType::path, "-f PATH",
       "the address book used when no -f names one (~ is the home folder)"},
      {"", "mail_command", KeyType::command, "",
       "the command that writes to a contact, %s its address (for the browser's mail key)"},
      {"list", "columns", KeyType::fields, "list --fields FIELDS",
       "the fields list and search show in a table, in order"},
      {"list", "sort", KeyType::field, "list --sort FIELD",
       "the field list and search sort by (key order by default)"},
      {"browser", "columns", KeyType::fields, "browse --fields COLUMNS",
       "the fields the browser shows, in order"},
      {"browser", "sort", KeyType::field, "browse --sort first_name|last_name",
       "the name the browser sorts by: first_name or last_name (last_name by default)"},
      {"browser.colours", "header", KeyType::colour, "", "the colour of the column headings"},
      {"browser.colours", "selection", KeyType::colour, "",
       "the colour of the contact under the cursor"},
      {"browser.colours", "status", KeyType::colour, "", "the colour of the status line"},
      {"carddav.NAME", "url", KeyType::text, "",
       "the URL of the account's address book (required)"},
      {"carddav.NAME", "user", KeyType::text, "", "the user name to log in with"},
      {"carddav.NAME", "password_command", KeyType::command, "",
       "the command whose first line of output is the password"},
      {"carddav.NAME", "timeout", KeyType::seconds, "sync --timeout SECONDS",
       "how long the server may take to connect or stay silent before the sync gives up "
       "(60 by default)"},
  };
  return keys;
}

// In the same order as contact_rules in cli/table.cpp.
const std::vector<std::string_view>& field_names() {
  static const std::vector<std::string_view> names = {"first_name", "last_name", "street", "city",
                                                      "state",      "zip_code",  "phone",  "email"};
  return names;
}

const std::vector<std::string_view>& browser_sort_names() {
  static const std::vector<std::string_view> names = {"first_name", "last_name"};
  return names;
}

const std::vector<std::string_view>& colour_names() {
  static const std::vector<std::string_view> names = {
      "default", "black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"};
  return names;
}

ReadSettings read_settings_text(std::string_view text, std::string_view file) {
  ReadSettings read;
  Fault fault;
  try {
    const toml::table table = toml::parse(text, file);
    if (read_table(table, "", &read.settings, &fault)) return read;
  } catch (const toml::parse_error& error) {
    fault = {error.source().begin.line, std::string(error.description())};
  }
  // Values read before the fault are thrown away, so a caller gets either the whole file's
  // settings or the defaults with an error, as in "config:3: unknown key lst".
  read.settings = {};
  read.error = std::string(file) + ":" + std::to_string(fault.line) + ": " + fault.what;
  return read;
}

// The platform is told at run time by the OS variable, which Windows sets to Windows_NT. Nothing
// is returned when the variable naming the base folder is unset or empty.
std::optional<std::string> config_path() {
  const std::optional<std::string> system = platform::environment_variable("OS");
  if (system && *system == "Windows_NT") {
    const std::optional<std::string> appdata = platform::environment_variable("APPDATA");
    if (!appdata || appdata->empty()) return std::nullopt;
    return *appdata + "\\namewell\\config";
  }
  const std::optional<std::string> xdg = platform::environment_variable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over and HOME is used, so the result does not hang on the
  // current folder.
  if (xdg && !xdg->empty() && xdg->front() == '/') return *xdg + "/namewell/config";
  const std::optional<std::string> home = platform::environment_variable("HOME");
  if (!home || home->empty()) return std::nullopt;
  return *home + "/.config/namewell/config";
}

ReadSettings read_settings() {
  const std::optional<std::string> path = config_path();
  // Having no settings file is normal and gives the defaults without an error; a file that exists
  // but cannot be read is reported below.
  if (!path || platform::path_kind(*path).type == platform::PathType::missing) return {};
  std::string text;
  if (const platform::IoResult read = platform::read_whole_file(*path, &text); !read) {
    return ReadSettings{{}, *path + ": cannot read it: " + platform::reason(read)};
  }
  return read_settings_text(text, *path);
}

std::string expand_home(const std::string& path) {
  // Just the user's own home is expanded: "~/book" with HOME "/home/me" gives "/home/me/book", as
  // substr(1) keeps the slash, while "~other/book" stays as it is. Without HOME the path is
  // returned unchanged.
  if (path != "~" && !path.starts_with("~/")) return path;
  const std::optional<std::string> home = platform::environment_variable("HOME");
  if (!home) return path;
  return *home + path.substr(1);
}

}  // namespace nw::config
