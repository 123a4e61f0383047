// The configuration file: $XDG_CONFIG_HOME/namewell/config (~/.config/namewell/config when
// XDG_CONFIG_HOME is not set, %APPDATA%\namewell\config on Windows), in TOML, read with toml++.
//
// Guarantees:
// - Every key the file may hold is in settings_keys(), with its type and what it does: the
//   reader accepts exactly those, and namewell-config(5) is written from the same list.
// - An unknown key, a value of the wrong type or out of its choices, or a file that is not TOML,
//   is refused as one line "FILE:LINE: what is wrong", the line where the key or the fault is;
//   nothing of such a file is used.
// - A missing file is no error: every setting then has its default. Settings only give
//   defaults; the command-line option of each one wins over it.
// - Reading touches only the file named; nothing here prints.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nw::config {

// The longest timeout an account or --timeout takes: an hour.
inline constexpr int max_timeout_seconds = 3600;

// One CardDAV account: what a sync with a CardDAV server needs to reach it.
struct CardDavAccount {
  std::string name{};              // the table's name: [carddav.NAME]
  std::string url{};               // the address book's collection URL
  std::string user{};              // empty: none
  std::string password_command{};  // run by the shell; its first output line is the password
  int timeout_seconds = 0;         // how long the server may stay silent; 0: the default
};

// A colour of the browser: the foreground and background names ("default" keeps the terminal's).
struct Colour {
  std::string foreground = "default";
  std::string background = "default";
  bool operator==(const Colour&) const = default;
};

struct BrowserColours {
  Colour header;     // the column headings
  Colour selection;  // the contact under the cursor
  Colour status;     // the status line
};

// A listing's or the browser's columns and order: field names (first_name, ..., email).
struct View {
  std::vector<std::string> columns;  // empty: every field
  std::string sort;                  // empty: key order (list), the browser's own (browse)
};

struct Settings {
  std::optional<std::string> book;  // the default book; -f wins over it
  View list;
  View browser;
  BrowserColours colours;
  std::string mail_command;  // run with the contact's address for %s; empty: none
  std::vector<CardDavAccount> carddav;
};

// What a key holds, for the reader and the manual.
enum class KeyType { text, path, fields, field, colour, command, seconds };

struct SettingsKey {
  std::string_view table;  // "" for the top level, "list", "browser", "browser.colours", ...
  std::string_view key;
  KeyType type;
  // The command-line option that overrides it; empty where the setting is read only from the
  // file (what the browser's drawing and the CardDAV accounts take).
  std::string_view option;
  std::string_view help;
};

// Every key, in the order the manual lists them. [carddav.NAME] tables take url, user,
// password_command and timeout, with table "carddav.NAME".
const std::vector<SettingsKey>& settings_keys();

// The field names a columns or sort setting takes.
const std::vector<std::string_view>& field_names();
// The fields the browser sorts by.
const std::vector<std::string_view>& browser_sort_names();
// The colour names a colour setting takes: "FOREGROUND" or "FOREGROUND on BACKGROUND".
const std::vector<std::string_view>& colour_names();

struct ReadSettings {
  Settings settings;
  std::string error;  // "FILE:LINE: what is wrong"; empty when the file was sound or missing
};

// Reads settings from TOML text; file names the file in the error.
ReadSettings read_settings_text(std::string_view text, std::string_view file);

// The configuration file's path by the environment; nothing when no variable gives a folder.
std::optional<std::string> config_path();
// Reads the configuration file at config_path(); the defaults when there is none.
ReadSettings read_settings();

// "~/x" with the home folder for "~"; other paths as they are.
std::string expand_home(const std::string& path);

}  // namespace nw::config
