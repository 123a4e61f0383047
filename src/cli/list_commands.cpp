// namewell list, search and query: the contacts for a person and for a script or a mail client.
//
// Guarantees:
// - They only read: the file is opened under the lock and never created or changed.
// - list and search write an aligned table on a terminal (every stored byte made safe for it) and
//   TSV when piped, or the format --format names; tsv and json keep every byte of a field as the
//   exchange rule of interchange/encoding.h gives it, escaped as the format requires.
// - query speaks mutt's query_command protocol: a status line, then "address<TAB>name<TAB>phone"
//   per matching contact with an e-mail, with tabs and line ends inside fields made blanks so a
//   field can never start a new column or line.
// - search and query find the contacts that match every word of their text by the rules of
//   interchange/search.h (any order, any fields, case and accents ignored, phone numbers by their
//   digits), which both --help texts state; they end with status 1 when nothing matches.
// - Each is one pass over the contacts; the output is built in memory and written at once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/book_search.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/table.h"
#include "contacts/book.h"
#include "interchange/encoding.h"
#include "interchange/listing.h"
#include "interchange/search.h"
#include "platform/output.h"
#include "platform/terminal.h"

namespace nw::cli {

namespace {

using contacts::Contact;
using contacts::Field;

enum class ListFormat { table, tsv, json };

struct ListRequest {
  ListFormat format = ListFormat::tsv;
  std::optional<std::string> text;  // the search text, for search
};

std::optional<ListFormat> list_format_named(std::string_view name) {
  if (name == "table") return ListFormat::table;
  if (name == "tsv") return ListFormat::tsv;
  if (name == "json") return ListFormat::json;
  return std::nullopt;
}

// The request the words make; nothing (after reporting why) when the format is not known.
std::optional<ListRequest> read_list_request(const ParsedOptions& options, int* status) {
  ListRequest request;
  request.format = platform::output_is_terminal() ? ListFormat::table : ListFormat::tsv;
  if (const std::optional<std::string> name = options.value("format")) {
    const std::optional<ListFormat> format = list_format_named(*name);
    if (!format) {
      *status = usage_error("unknown format \"" + *name + "\" (table, tsv or json)");
      return std::nullopt;
    }
    request.format = *format;
  }
  if (!options.operands.empty()) request.text = options.operands.front();
  return request;
}

constexpr OptionRule format_option{.name = "format", .value = "table|tsv|json"};

// The book's contacts that hold the text (all of them without one), in key order; nothing (after
// reporting why) when the book cannot be read. One pass: only the matches are kept.
std::optional<std::vector<Contact>> read_book(const CommandContext& context,
                                              const std::optional<std::string>& text, int* status) {
  const std::optional<contacts::Book> book = open_book_for_command(context, read_only, status);
  if (!book) return std::nullopt;
  std::vector<Contact> contacts;
  if (book->has_table) {
    if (text) {
      const interchange::SearchNeedle needle = interchange::make_search_needle(*text);
      contacts = contacts_containing(&needle);
    } else {
      contacts = contacts_containing(nullptr);
    }
  }
  if (!contacts::reads_were_sound(*book)) {
    report_damaged(context);
    *status = exit_damaged;
    return std::nullopt;
  }
  return contacts;
}

void print_contacts(const std::vector<Contact>& contacts, ListFormat format) {
  switch (format) {
    case ListFormat::table:
      print(format_table(contact_columns(contacts), platform::output_terminal_width(),
                         platform::text_mode()));
      return;
    case ListFormat::tsv:
      print(interchange::write_tsv(contacts));
      return;
    case ListFormat::json:
      print(interchange::write_json(contacts));
      return;
  }
}

// list, and search with its text.
int list_or_search(const CommandContext& context, const ParsedOptions& options, bool is_search) {
  int status = exit_ok;
  const std::optional<ListRequest> request = read_list_request(options, &status);
  if (!request) return status;
  const std::optional<std::vector<Contact>> contacts = read_book(context, request->text, &status);
  if (!contacts) return status;
  if (is_search && contacts->empty()) return exit_no_match;
  print_contacts(*contacts, request->format);
  return exit_ok;
}

// A field for one column of the query protocol: UTF-8, with no tab or line end inside.
std::string query_column(std::string_view field) {
  std::string text = interchange::to_utf8(field);
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::string query_name(const Contact& contact) {
  std::string name = contact[Field::first_name];
  if (!name.empty() && !contact[Field::last_name].empty()) name += ' ';
  name += contact[Field::last_name];
  return query_column(name);
}

int run_list(const CommandContext& context, const ParsedOptions& options) {
  return list_or_search(context, options, false);
}

int run_search(const CommandContext& context, const ParsedOptions& options) {
  return list_or_search(context, options, true);
}

int run_query(const CommandContext& context, const ParsedOptions& options) {
  int status = exit_ok;
  const std::optional<std::vector<Contact>> contacts =
      read_book(context, options.operands.front(), &status);
  if (!contacts) return status;
  std::string lines;
  size_t found = 0;
  for (const Contact& contact : *contacts) {
    if (contact[Field::email].empty()) continue;
    lines += query_column(contact[Field::email]) + '\t' + query_name(contact) + '\t' +
             query_column(contact[Field::phone]) + '\n';
    ++found;
  }
  const std::string text = query_column(options.operands.front());
  if (found == 0) {
    print("No contact with an e-mail address matches \"" + text + "\".\n");
    return exit_no_match;
  }
  print("Found " + std::to_string(found) + (found == 1 ? " contact" : " contacts") +
        " matching \"" + text + "\".\n" + lines);
  return exit_ok;
}

// The search rules (interchange/search.h), for the --help of search and query.
constexpr std::string_view search_rules =
    "A contact matches when every word of TEXT is found in one of its fields, in any order and\n"
    "any fields (\"Jürgen Müller\", \"muller jurgen\"); a word never spans two fields. Case and\n"
    "accents are ignored on either side: \"muller\" finds \"Müller\", \"müller\" finds "
    "\"Muller\",\n"
    "\"jose\" finds \"José\"; ß is ss, æ ae, œ oe, ø o, ł l, đ and ð d, þ th, ħ h, ı i, ŧ t; "
    "nothing\n"
    "is spelt out (\"mueller\" does not find \"Müller\"). A field that is not UTF-8 is read as\n"
    "Windows-1252. A word of digits and + - ( ) . (or several in a row, as \"555 0100\") also "
    "finds\n"
    "a phone number that holds those digits in that order: \"5550100\" finds \"+1 555-0100\".\n";

}  // namespace

Command list_command() {
  return {.name = "list",
          .summary = "every contact in key order (a table on a terminal, else tsv)",
          .syntax = {.operand = {.after_extra = " is one too many"}, .options = {format_option}},
          .run = run_list};
}

Command search_command() {
  return {.name = "search",
          .summary =
              "the contacts matching every word of TEXT, ignoring case and accents; status "
              "1 when none",
          .syntax = {.operand = {.shown = "TEXT",
                                 .missing = "needs the text to look for",
                                 .extra = "takes one text: ",
                                 .after_extra = " is one too many"},
                     .options = {format_option}},
          .details = search_rules,
          .run = run_search};
}

Command query_command() {
  return {
      .name = "query",
      .summary = "mutt's query_command: \"address<TAB>name<TAB>phone\" per match with an e-mail",
      .syntax = {.operand = {.shown = "TEXT",
                             .missing = "needs exactly one text to look for",
                             .extra = ""}},
      .details = search_rules,
      .run = run_query};
}

}  // namespace nw::cli
