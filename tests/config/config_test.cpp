// The configuration file as its reader takes it: a whole file gives every setting, and each
// fault is refused as one line "FILE:LINE: what", at the line of the key or of the fault, with
// nothing of the file used.
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"

namespace nw::config {
namespace {

// The text fills the top level, both column tables, the colours and two accounts with values that
// differ, so a value stored in the wrong member shows up as a mismatch. The second account leaves
// out its optional keys, and a second, empty file shows what unset settings look like.
TEST(ConfigFile, AWholeFileGivesEverySetting) {
  const ReadSettings read = read_settings_text(
      "book = \"/books/mine.edb\"\n"
      "mail_command = \"neomutt %s\"\n"
      "[list]\n"
      "columns = [\"last_name\", \"email\"]\n"
      "sort = \"city\"\n"
      "[browser]\n"
      "columns = [\"first_name\"]\n"
      "sort = \"first_name\"\n"
      "[browser.colours]\n"
      "header = \"yellow\"\n"
      "selection = \"black on cyan\"\n"
      "[carddav.work]\n"
      "url = \"https://dav.example.org/ann/\"\n"
      "user = \"ann\"\n"
      "password_command = \"pass show dav\"\n"
      "timeout = 15\n"
      "[carddav.home]\n"
      "url = \"http://127.0.0.1:5232/ann/book/\"\n",
      "config");
  // Stops here on a failed read, so the parser's own message is reported instead of a long row of
  // mismatches that all follow from it.
  ASSERT_EQ(read.error, "");
  const Settings& settings = read.settings;
  EXPECT_EQ(settings.book, "/books/mine.edb");
  EXPECT_EQ(settings.mail_command, "neomutt %s");
  EXPECT_EQ(settings.list.columns, (std::vector<std::string>{"last_name", "email"}));
  EXPECT_EQ(settings.list.sort, "city");
  EXPECT_EQ(settings.browser.columns, std::vector<std::string>{"first_name"});
  EXPECT_EQ(settings.browser.sort, "first_name");
  // A colour given as one word sets the foreground and leaves the background "default"; "black on
  // cyan" below fills both halves.
  EXPECT_EQ(settings.colours.header, (Colour{"yellow", "default"}));
  EXPECT_EQ(settings.colours.selection, (Colour{"black", "cyan"}));
  // The file has no status key, so this one must stay as a default-constructed Colour.
  EXPECT_EQ(settings.colours.status, Colour{});
  // The checks below index both accounts, so a wrong count has to end the test before they run.
  ASSERT_EQ(settings.carddav.size(), 2u);
  // Accounts come in the order of the file, work before home, although sorting by name would turn
  // them round.
  EXPECT_EQ(settings.carddav[0].name, "work");
  EXPECT_EQ(settings.carddav[0].url, "https://dav.example.org/ann/");
  EXPECT_EQ(settings.carddav[0].user, "ann");
  EXPECT_EQ(settings.carddav[0].password_command, "pass show dav");
  EXPECT_EQ(settings.carddav[1].name, "home");
  EXPECT_EQ(settings.carddav[0].timeout_seconds, 15);
  EXPECT_EQ(settings.carddav[1].user, "");
  // A timeout left out reads as 0. The reader refuses 0 when it is written in a file, so this
  // value can only mean "not set".
  EXPECT_EQ(settings.carddav[1].timeout_seconds, 0);

  // A file with nothing but a comment is valid. An unset book is nullopt, which callers can tell
  // apart from a book set to an empty text.
  const ReadSettings empty = read_settings_text("# nothing set\n", "config");
  EXPECT_EQ(empty.error, "");
  EXPECT_EQ(empty.settings.book, std::nullopt);
  EXPECT_TRUE(empty.settings.list.columns.empty());
}

TEST(ConfigFile, EachFaultIsOneLineAtItsLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"book = \"a\"\nbok = \"b\"\n", "config:2: unknown key bok"},
      {"\n[lists]\ncolumns = []\n", "config:2: unknown table [lists]"},
      {"[list]\nfilter = \"x\"\n", "config:2: unknown key list.filter"},
      {"[browser.colors]\nheader = \"red\"\n", "config:1: unknown table [browser.colors]"},
      {"book = 3\n", "config:1: book takes a text in quotes"},
      {"[list]\ncolumns = \"email\"\n",
       "config:2: list.columns takes a list of field names, as [\"first_name\"]"},
      {"[list]\ncolumns = [\n  \"email\",\n  \"mail\",\n]\n",
       "config:4: list.columns takes field names: first_name, last_name, street, city, state, "
       "zip_code, phone, email"},
      {"[list]\nsort = \"age\"\n",
       "config:2: list.sort takes a field name: first_name, last_name, street, city, state, "
       "zip_code, phone, email"},
      {"[browser]\nsort = \"city\"\n",
       "config:2: browser.sort takes a field name: first_name, last_name"},
      {"[browser.colours]\nstatus = \"red on pink\"\n",
       "config:2: browser.colours.status takes \"COLOUR\" or \"COLOUR on COLOUR\", each one of "
       "default, black, red, green, yellow, blue, magenta, cyan, white"},
      {"[carddav.work]\nuser = \"ann\"\n", "config:1: carddav.work needs a url"},
      {"[carddav.work]\nurl = \"u\"\npassword = \"secret\"\n",
       "config:3: unknown key carddav.work.password"},
      {"[carddav.work]\nurl = \"u\"\ntimeout = \"30\"\n",
       "config:3: carddav.work.timeout takes a whole number of seconds from 1 to 3600"},
      {"[carddav.work]\nurl = \"u\"\ntimeout = 0\n",
       "config:3: carddav.work.timeout takes a whole number of seconds from 1 to 3600"},
      {"[carddav.work]\nurl = 5\n", "config:2: carddav.work.url takes a text in quotes"},
      {"carddav = \"u\"\n", "config:1: carddav holds tables of accounts, as [carddav.NAME]"},
      {"book = \"a\"\nbook = \"b\"\n", "config:2: "},  // toml++'s own words follow
      {"[list\n", "config:1: "},
  };
  for (const auto& c : cases) {
    // Names the faulty text in the failure output, since all cases share the same checks.
    SCOPED_TRACE(c.text);
    const ReadSettings read = read_settings_text(c.text, "config");
    // Compares the beginning only, because the syntax faults end in wording that belongs to toml++
    // and is not fixed here.
    EXPECT_TRUE(read.error.starts_with(c.error)) << read.error;
    // The prefix check says nothing about the rest of the message, so a line break in the parser's
    // wording has to be looked for separately.
    EXPECT_EQ(read.error.find('\n'), std::string::npos) << read.error;
    EXPECT_EQ(read.settings.book, std::nullopt);
  }
}

}  // namespace
}  // namespace nw::config
