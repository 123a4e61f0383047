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
// - list and search show each contact's key (the handle edit and remove take) behind its
//   fields: a last column of the table and of TSV, a "key" member in JSON.
// - search and query end with status 1 when nothing matches.
// - Each is one pass over the contacts; the output is built in memory and written at once.
#include <algorithm>
#include <cstdint>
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
#include "terminal/display_text.h"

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

// Contacts found, and the key of each: the handle `edit` and `remove` take with --key.
struct Listed {
  std::vector<Contact> contacts;
  std::vector<int64_t> keys;
};

// The book's contacts that hold the text (all of them without one), in key order; nothing (after
// reporting why) when the book cannot be read. One pass: only the matches are kept.
std::optional<Listed> read_book(const CommandContext& context,
                                const std::optional<std::string>& text, int* status) {
  const std::optional<contacts::Book> book = open_book_for_command(context, read_only, status);
  if (!book) return std::nullopt;
  Listed listed;
  if (book->has_table) {
    if (text) {
      const interchange::SearchNeedle needle = interchange::make_search_needle(*text);
      listed.contacts = contacts_containing(&needle, &listed.keys);
    } else {
      listed.contacts = contacts_containing(nullptr, &listed.keys);
    }
  }
  if (!contacts::reads_were_sound(*book)) {
    report_damaged(context);
    *status = exit_damaged;
    return std::nullopt;
  }
  return listed;
}

// The table of the contacts with a column "Key" behind the others: the table is fitted to the
// width the key column leaves, and each of its lines padded to the widest before the key.
std::string table_with_keys(const Listed& listed, int width, terminal::TextMode mode) {
  constexpr std::string_view key_header = "Key";
  size_t key_width = key_header.size();
  for (const int64_t key : listed.keys) key_width = std::max(key_width, std::to_string(key).size());
  const int key_room = static_cast<int>(key_width) + 2;
  const std::string table =
      format_table(listed.contacts, width > 0 ? std::max(1, width - key_room) : 0, mode);
  std::vector<std::string_view> lines;
  int widest = 0;
  for (size_t at = 0; at < table.size();) {
    const size_t end = table.find('\n', at);
    lines.push_back(std::string_view(table).substr(at, end - at));
    widest = std::max(widest, terminal::display_width(lines.back(), mode));
    at = end + 1;
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    out.append(static_cast<size_t>(widest - terminal::display_width(lines[i], mode)) + 2, ' ');
    out += i == 0 ? std::string(key_header) : std::to_string(listed.keys[i - 1]);
    out += '\n';
  }
  return out;
}

void print_contacts(const Listed& listed, ListFormat format) {
  switch (format) {
    case ListFormat::table:
      print(table_with_keys(listed, platform::output_terminal_width(), platform::text_mode()));
      return;
    case ListFormat::tsv:
      print(interchange::write_tsv(listed.contacts, listed.keys));
      return;
    case ListFormat::json:
      print(interchange::write_json(listed.contacts, listed.keys));
      return;
  }
}

// list, and search with its text.
int list_or_search(const CommandContext& context, const ParsedOptions& options, bool is_search) {
  int status = exit_ok;
  const std::optional<ListRequest> request = read_list_request(options, &status);
  if (!request) return status;
  const std::optional<Listed> listed = read_book(context, request->text, &status);
  if (!listed) return status;
  if (is_search && listed->contacts.empty()) return exit_no_match;
  print_contacts(*listed, request->format);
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
  const std::optional<Listed> listed = read_book(context, options.operands.front(), &status);
  if (!listed) return status;
  std::string lines;
  size_t found = 0;
  for (const Contact& contact : listed->contacts) {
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

}  // namespace

Command list_command() {
  return {.name = "list",
          .summary = "every contact in key order (a table on a terminal, else tsv)",
          .syntax = {.operand = {.after_extra = " is one too many"}, .options = {format_option}},
          .run = run_list};
}

Command search_command() {
  return {.name = "search",
          .summary = "the contacts with TEXT in any field, ignoring case; status 1 when none",
          .syntax = {.operand = {.shown = "TEXT",
                                 .missing = "needs the text to look for",
                                 .extra = "takes one text: ",
                                 .after_extra = " is one too many"},
                     .options = {format_option}},
          .run = run_search};
}

Command query_command() {
  return {
      .name = "query",
      .summary = "mutt's query_command: \"address<TAB>name<TAB>phone\" per match with an e-mail",
      .syntax = {.operand = {.shown = "TEXT",
                             .missing = "needs exactly one text to look for",
                             .extra = ""}},
      .run = run_query};
}

}  // namespace nw::cli
