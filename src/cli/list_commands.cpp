// namewell list, search and query: the contacts for a person and for a script or a mail client.
//
// Guarantees:
// - They only read: the file is opened under the lock and never created or changed.
// - list and search write an aligned table on a terminal (every stored byte made safe for it) and
//   TSV when piped, or the format --format names; tsv and json keep every byte of a field as the
//   exchange rule of interchange/encoding.h gives it, escaped as the format requires.
// - query speaks mutt's query_command protocol: a status line, then "address<TAB>name<TAB>other"
//   for every e-mail address of each matching contact: for a contact with details, the field's
//   address first, then the others in the card's order, "other" its type (empty when the card
//   gives none); for one without, its address with its phone. Tabs and line ends inside fields
//   are made blanks so a field can never start a new column or line, and every other control
//   character "?".
// - search and query find the contacts that match every word of their text by the rules of
//   interchange/search.h (any order, any fields, case and accents ignored, phone numbers by their
//   digits), which both --help texts state; they end with status 1 when nothing matches.
// - list and search show each contact's key (the handle edit and remove take) behind its
//   fields: a last column of the table and of TSV, a "key" member in JSON.
// - Each is one pass over the contacts (the table two). tsv and json are written as the contacts
//   are read, in pieces of about a megabyte, so their memory does not grow with the book; a piece
//   goes out only once every read before it was sound, so a read the store refused cuts the listing
//   short before anything from it is printed. The table is written the same way in a second
//   pass, after a first one has measured its columns' widths. query's status line comes first and
//   counts the matches: one search keeps their keys, then each is read by its key for its lines,
//   written the same way.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cli/book_search.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/table.h"
#include "contact/card.h"
#include "contact/search_folding.h"
#include "contacts/book.h"
#include "contacts/details.h"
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

// A column --fields can choose: a field, the key, or a detail.
struct ChosenColumn {
  std::string_view name;
  std::string_view property;  // the detail it shows, when it is one
  int field = -1;             // the field it shows, when it is one
  bool every = false;         // every value of the detail (e-mails, phones), ", " apart
};

constexpr ChosenColumn detail_columns[] = {
    {"emails", "EMAIL", static_cast<int>(Field::email), true},
    {"phones", "TEL", static_cast<int>(Field::phone), true},
    {"org", "ORG"},
    {"title", "TITLE"},
    {"role", "ROLE"},
    {"nickname", "NICKNAME"},
    {"birthday", "BDAY"},
    {"anniversary", "ANNIVERSARY"},
    {"note", "NOTE"},
    {"url", "URL"},
    {"categories", "CATEGORIES"},
    {"uid", "UID"},
    {"kind", "KIND"},
};

struct ListRequest {
  ListFormat format = ListFormat::tsv;
  std::optional<std::string> text;    // the search text, for search
  std::vector<ChosenColumn> columns;  // --fields; empty: the eight fields and the key
  std::optional<size_t> sort;         // the field the contacts are sorted by; none: key order
};

// The field of a name ("first_name", ...), or nothing.
std::optional<size_t> field_named(std::string_view name) {
  for (size_t k = 0; k < contacts::field_count; ++k) {
    if (contacts::field_names[k] == name) return k;
  }
  return std::nullopt;
}

std::optional<ChosenColumn> column_named(std::string_view name) {
  if (const std::optional<size_t> field = field_named(name)) {
    return ChosenColumn{contacts::field_names[*field], {}, static_cast<int>(*field)};
  }
  if (name == "key") return ChosenColumn{"key", {}, -1};
  for (const ChosenColumn& column : detail_columns) {
    if (column.name == name) return column;
  }
  return std::nullopt;
}

// The columns --fields names, ',' apart; nothing (after reporting it) for a name it does not know.
std::optional<std::vector<ChosenColumn>> read_fields(const std::string& text, int* status) {
  std::vector<ChosenColumn> columns;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string_view name = std::string_view(text).substr(start, comma - start);
    const std::optional<ChosenColumn> column = column_named(name);
    if (!column) {
      std::string known;
      for (std::string_view field : contacts::field_names) known += std::string(field) + ", ";
      known += "key";
      for (const ChosenColumn& detail : detail_columns) known += ", " + std::string(detail.name);
      *status =
          usage_error("--fields knows no column \"" + std::string(name) + "\" (" + known + ")");
      return std::nullopt;
    }
    columns.push_back(*column);
    if (comma == std::string::npos) return columns;
    start = comma + 1;
  }
}

// The chosen details of every contact that has some, by key: the readable value of each chosen
// detail column (for e-mails and phones, those beside the preferred one, which the field holds).
using ChosenDetails = std::unordered_map<int64_t, std::vector<std::string>>;

std::string readable_detail(const contact::Property& property) {
  std::string text;
  for (const std::string& part : contact::components_of(property.value)) {
    if (part.empty()) continue;
    if (!text.empty()) text += ", ";
    text += part;
  }
  return text;
}

ChosenDetails chosen_details(const std::vector<ChosenColumn>& columns) {
  ChosenDetails found;
  contacts::visit_details([&](int64_t key, std::vector<contact::Property>& details) {
    std::vector<std::string>& values = found[key];
    values.resize(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
      const ChosenColumn& column = columns[c];
      if (column.property.empty()) continue;
      const std::optional<size_t> preferred = contact::preferred(details, column.property);
      for (size_t i = 0; i < details.size(); ++i) {
        if (details[i].name != column.property) continue;
        if (column.every && i == preferred) continue;
        if (!column.every && !values[c].empty()) break;
        if (!values[c].empty()) values[c] += ", ";
        values[c] +=
            column.every ? contact::unescaped_text(details[i].value) : readable_detail(details[i]);
      }
    }
    return true;
  });
  return found;
}

// The chosen columns' UTF-8 values for one contact.
void set_chosen_values(std::vector<std::string>& values, const std::vector<ChosenColumn>& columns,
                       const ChosenDetails& details, const Contact& contact, int64_t key) {
  values.assign(columns.size(), {});
  const auto found = details.find(key);
  for (size_t c = 0; c < columns.size(); ++c) {
    const ChosenColumn& column = columns[c];
    if (column.field >= 0) {
      values[c] = interchange::to_utf8(contact.fields[static_cast<size_t>(column.field)]);
    } else if (column.name == "key") {
      values[c] = std::to_string(key);
    }
    if (column.property.empty() || found == details.end() || found->second[c].empty()) continue;
    if (!values[c].empty()) values[c] += ", ";
    values[c] += found->second[c];
  }
}

std::optional<ListFormat> list_format_named(std::string_view name) {
  if (name == "table") return ListFormat::table;
  if (name == "tsv") return ListFormat::tsv;
  if (name == "json") return ListFormat::json;
  return std::nullopt;
}

// The request the words make; nothing (after reporting why) when the format is not known.
std::optional<ListRequest> read_list_request(const CommandContext& context,
                                             const ParsedOptions& options, int* status) {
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
  if (const std::optional<std::string> fields = options.value("fields")) {
    std::optional<std::vector<ChosenColumn>> columns = read_fields(*fields, status);
    if (!columns) return std::nullopt;
    request.columns = std::move(*columns);
  } else if (request.format == ListFormat::table) {
    // The configured columns are for the eye: TSV and JSON stay whole, so they read back.
    for (const std::string& name : context.settings.list.columns) {
      request.columns.push_back(*column_named(name));
    }
  }
  const std::string sort = options.value("sort").value_or(context.settings.list.sort);
  if (!sort.empty()) {
    request.sort = field_named(sort);
    if (!request.sort) {
      *status = usage_error("--sort takes a field name, not \"" + sort + "\"");
      return std::nullopt;
    }
  }
  return request;
}

constexpr OptionRule format_option{.name = "format",
                                   .value = "table|tsv|json",
                                   .help = "the format written (a table on a terminal, else tsv)",
                                   .completes = Completes::choice};
constexpr OptionRule fields_option{
    .name = "fields",
    .value = "NAME,...",
    .help = "the columns written, in order: field names, key and details (see below)"};
constexpr OptionRule sort_option{
    .name = "sort",
    .value = "FIELD",
    .help = "sort by the field, ignoring case and accents (key order by default)"};

constexpr std::string_view listing_details =
    "--fields chooses the columns: the field names, key, and the details emails, phones, org,\n"
    "title, role, nickname, birthday, anniversary, note, url, categories, uid, kind.\n"
    "tsv: a header row, then one line per contact; in fields \\ tab LF CR are written \\\\ \\t \\n "
    "\\r,\nand every other control character as \\xHH per byte (ESC as \\x1b, U+009B as "
    "\\xc2\\x9b).\njson: control characters as \\u00HH. table: control characters as ?.\n";

using Visit = std::function<bool(const contacts::Book&, const Contact&, int64_t key)>;

// Hands the open book's contacts that hold the text (all of them without one) to visit, in key
// order, until it returns false; false (after reporting it) when a read was refused. One pass
// that holds one contact at a time.
bool visit_book(const CommandContext& context, const contacts::Book& book,
                const std::optional<std::string>& text, const Visit& visit, int* status) {
  const auto visit_in_book = [&](const Contact& contact, int64_t key) {
    return visit(book, contact, key);
  };
  if (book.has_table) {
    if (text) {
      const interchange::SearchNeedle needle = interchange::make_search_needle(*text);
      visit_contacts_containing(&needle, visit_in_book);
    } else {
      visit_contacts_containing(nullptr, visit_in_book);
    }
  }
  if (!contacts::reads_were_sound(book)) {
    report_damaged(context);
    *status = exit_damaged;
    return false;
  }
  return true;
}

// visit_book() in the order the request asks for: key order as the book is read, or sorted by a
// field, folded as search compares it (ties in key order). Sorting holds the contacts matched.
bool visit_in_order(const CommandContext& context, const contacts::Book& book,
                    const ListRequest& request, const Visit& visit, int* status) {
  if (!request.sort) return visit_book(context, book, request.text, visit, status);
  struct Sorted {
    std::string by;
    Contact contact;
    int64_t key;
  };
  std::vector<Sorted> found;
  const bool read = visit_book(
      context, book, request.text,
      [&](const contacts::Book&, const Contact& contact, int64_t key) {
        std::string by;
        contact::append_search_folded(by, contact.fields[*request.sort]);
        found.push_back(Sorted{std::move(by), contact, key});
        return true;
      },
      status);
  if (!read) return false;
  std::stable_sort(found.begin(), found.end(),
                   [](const Sorted& a, const Sorted& b) { return a.by < b.by; });
  for (const Sorted& entry : found) {
    if (!visit(book, entry.contact, entry.key)) break;
  }
  return true;
}

// A listing made as the contacts are read: what is made goes out in pieces of about
// output_piece bytes, each only once every read so far was sound, so memory stays that of one
// piece and nothing read from a refused read is printed.
struct Listing {
  ListFormat format = ListFormat::tsv;
  std::string piece;
  size_t rows = 0;
};

constexpr size_t output_piece = size_t{1} << 20;

// Prints the piece once it is full; false when a read so far was refused.
bool pass_on_full_piece(std::string& piece, const contacts::Book& book) {
  if (piece.size() < output_piece) return true;
  if (!contacts::reads_were_sound(book)) return false;
  print(piece);
  piece.clear();
  return true;
}

void append_listed(Listing& listing, const Contact& contact, int64_t key) {
  if (listing.format == ListFormat::tsv) {
    if (listing.rows == 0) interchange::append_tsv_header(listing.piece, true);
    interchange::append_tsv_row(listing.piece, contact, key);
  } else {
    listing.piece += listing.rows == 0 ? "[\n" : ",\n";
    interchange::append_json_object(listing.piece, contact, key);
  }
  ++listing.rows;
}

// What the listing ends with: the same bytes as write_tsv and write_json give.
void end_listing(Listing& listing) {
  if (listing.format == ListFormat::tsv) {
    if (listing.rows == 0) interchange::append_tsv_header(listing.piece, true);
  } else {
    listing.piece += listing.rows == 0 ? "[]\n" : "\n]\n";
  }
}

// The key behind the contact's columns: short, and the one handle that tells two contacts of
// one name apart, so it gives way last.
constexpr ColumnRule key_column{"Key", 6, false};

// The table's widths need every row: a first pass over the book measures them, a second writes
// the rows, so the table never holds the contacts either.
int print_table(const CommandContext& context, const ListRequest& request, bool is_search) {
  int status = exit_ok;
  const std::optional<contacts::Book> book = open_book_for_command(context, read_only, &status);
  if (!book) return status;
  const terminal::TextMode mode = platform::text_mode();
  const std::vector<ColumnRule> every_rule = contact_column_rules();
  std::vector<size_t> columns;
  for (const ChosenColumn& column : request.columns) {
    columns.push_back(static_cast<size_t>(column.field));
  }
  if (columns.empty()) {
    for (size_t k = 0; k < every_rule.size(); ++k) columns.push_back(k);
  }
  std::vector<ColumnRule> rules;
  for (const size_t field : columns) rules.push_back(every_rule[field]);
  rules.push_back(key_column);
  TableMeasure measure = start_measure(std::move(rules), mode);
  std::vector<std::string_view> row;
  std::string key_text;
  const auto set_row = [&](const Contact& contact, int64_t key) {
    row.clear();
    for (const size_t field : columns) row.push_back(contact.fields[field]);
    key_text = std::to_string(key);
    row.push_back(key_text);
  };
  size_t rows = 0;
  const bool measured = visit_in_order(
      context, *book, request,
      [&](const contacts::Book&, const Contact& contact, int64_t key) {
        set_row(contact, key);
        measure_row(measure, row, mode);
        ++rows;
        return true;
      },
      &status);
  if (!measured) return status;
  if (is_search && rows == 0) return exit_no_match;
  const std::vector<int> widths = fitted_widths(measure, platform::output_terminal_width());
  std::string piece;
  append_header_row(piece, measure, widths, mode);
  const bool read = visit_in_order(
      context, *book, request,
      [&](const contacts::Book& in, const Contact& contact, int64_t key) {
        set_row(contact, key);
        append_table_row(piece, row, widths, mode);
        return pass_on_full_piece(piece, in);
      },
      &status);
  if (!read) return status;
  print(piece);
  return exit_ok;
}

// list and search with --fields: the chosen columns, as a table, TSV or JSON.
int print_chosen(const CommandContext& context, const ListRequest& request, bool is_search) {
  int status = exit_ok;
  const std::optional<contacts::Book> book = open_book_for_command(context, read_only, &status);
  if (!book) return status;
  const bool any_detail = std::any_of(request.columns.begin(), request.columns.end(),
                                      [](const ChosenColumn& c) { return !c.property.empty(); });
  const ChosenDetails details = any_detail && contacts::has_details_table()
                                    ? chosen_details(request.columns)
                                    : ChosenDetails();
  std::vector<std::string_view> names;
  for (const ChosenColumn& column : request.columns) names.push_back(column.name);
  std::vector<std::string> values;
  const terminal::TextMode mode = platform::text_mode();
  std::vector<ColumnRule> rules;
  for (std::string_view name : names) rules.push_back(ColumnRule{name, 1, false});
  TableMeasure measure = start_measure(rules, mode);
  std::vector<std::string_view> row;
  const auto set_row = [&](const Contact& contact, int64_t key) {
    set_chosen_values(values, request.columns, details, contact, key);
    row.assign(values.begin(), values.end());
  };
  size_t rows = 0;
  std::string piece;
  const bool table = request.format == ListFormat::table;
  if (request.format == ListFormat::tsv) {
    std::vector<std::string> header(names.begin(), names.end());
    interchange::append_tsv_values(piece, header);
  }
  const bool read = visit_in_order(
      context, *book, request,
      [&](const contacts::Book& in, const Contact& contact, int64_t key) {
        set_row(contact, key);
        if (table) {
          measure_row(measure, row, mode);
        } else if (request.format == ListFormat::tsv) {
          interchange::append_tsv_values(piece, values);
        } else {
          piece += rows == 0 ? "[\n" : ",\n";
          interchange::append_json_values(piece, names, values);
        }
        ++rows;
        return table || pass_on_full_piece(piece, in);
      },
      &status);
  if (!read) return status;
  if (is_search && rows == 0) return exit_no_match;
  if (table) {
    const std::vector<int> widths = fitted_widths(measure, platform::output_terminal_width());
    append_header_row(piece, measure, widths, mode);
    const bool again = visit_in_order(
        context, *book, request,
        [&](const contacts::Book& in, const Contact& contact, int64_t key) {
          set_row(contact, key);
          append_table_row(piece, row, widths, mode);
          return pass_on_full_piece(piece, in);
        },
        &status);
    if (!again) return status;
  } else if (request.format == ListFormat::json) {
    piece += rows == 0 ? "[]\n" : "\n]\n";
  }
  print(piece);
  return exit_ok;
}

// list, and search with its text.
int list_or_search(const CommandContext& context, const ParsedOptions& options, bool is_search) {
  int status = exit_ok;
  const std::optional<ListRequest> request = read_list_request(context, options, &status);
  if (!request) return status;
  // A table of fields alone is fitted to the terminal by the fields' own rules, the key last.
  const bool fields_alone =
      std::all_of(request->columns.begin(), request->columns.end(),
                  [](const ChosenColumn& column) { return column.field >= 0 && !column.every; });
  if (request->format == ListFormat::table && fields_alone) {
    return print_table(context, *request, is_search);
  }
  if (!request->columns.empty()) return print_chosen(context, *request, is_search);
  Listing listing;
  listing.format = request->format;
  const std::optional<contacts::Book> book = open_book_for_command(context, read_only, &status);
  if (!book) return status;
  const bool read = visit_in_order(
      context, *book, *request,
      [&listing](const contacts::Book& in, const Contact& contact, int64_t key) {
        append_listed(listing, contact, key);
        return pass_on_full_piece(listing.piece, in);
      },
      &status);
  if (!read) return status;
  if (is_search && listing.rows == 0) return exit_no_match;
  end_listing(listing);
  print(listing.piece);
  return exit_ok;
}

// A field for one column of the query protocol: UTF-8, with no tab or line end inside (they
// become blanks) and every other control character shown as "?", since the mail client shows
// the columns on its terminal as they come.
std::string query_column(std::string_view field) {
  std::string text = interchange::to_utf8(field);
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return terminal::safe_for_terminal(text, terminal::TextMode::utf8);
}

std::string query_name(const Contact& contact) {
  std::string name = contact[Field::first_name];
  if (!name.empty() && !contact[Field::last_name].empty()) name += ' ';
  name += contact[Field::last_name];
  return query_column(name);
}

struct QueryAddress {
  std::string email;
  std::string other;  // its TYPE values, lower case, "," between them (see below)
};

// Every e-mail address of the contact: the one its field holds first, then the others its
// details hold, in the card's order, each with its type. A contact without details has its
// one address, with its phone beside it, as it always had.
std::vector<QueryAddress> query_addresses(const Contact& contact, int64_t key, bool with_details) {
  std::vector<QueryAddress> addresses;
  std::vector<contact::Property> details;
  if (with_details) details = contacts::read_details(key);
  if (details.empty()) {
    if (!contact[Field::email].empty()) {
      addresses.push_back({contact[Field::email], contact[Field::phone]});
    }
    return addresses;
  }
  contact::Contact utf8;
  for (size_t i = 0; i < contact::field_count; ++i) {
    utf8.fields[i] = interchange::to_utf8(contact.fields[i]);
  }
  contact::keep_in_step(utf8, details);
  const std::optional<size_t> preferred = contact::preferred(details, "EMAIL");
  for (size_t pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < details.size(); ++i) {
      if (details[i].name != "EMAIL" || (pass == 0) != (i == preferred)) continue;
      QueryAddress address{contact::fields_of(std::vector{details[i]})[Field::email], {}};
      for (const contact::Param& param : details[i].params) {
        if (param.name != "TYPE") continue;
        for (const std::string& value : param.values) {
          if (contact::equal_ignoring_case(value, "pref") ||
              contact::equal_ignoring_case(value, "internet")) {
            continue;
          }
          if (!address.other.empty()) address.other += ',';
          for (char c : value)
            address.other += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        }
      }
      addresses.push_back(std::move(address));
    }
  }
  return addresses;
}

int run_list(const CommandContext& context, const ParsedOptions& options) {
  return list_or_search(context, options, false);
}

int run_search(const CommandContext& context, const ParsedOptions& options) {
  return list_or_search(context, options, true);
}

// query's lines for one contact.
std::string query_lines(const Contact& contact, int64_t key, bool with_details) {
  std::string lines;
  for (const QueryAddress& address : query_addresses(contact, key, with_details)) {
    lines += query_column(address.email) + '\t' + query_name(contact) + '\t' +
             query_column(address.other) + '\n';
  }
  return lines;
}

// The status line comes first and counts the matches: the search over the book finds them and
// keeps only their keys, then each is read again by its key for its lines, written in pieces, so
// query holds the keys and one piece, not every line, and searches the book (its details above
// all) once. A record whose key is no integer cannot be found again: its lines are kept at once.
int run_query(const CommandContext& context, const ParsedOptions& options) {
  int status = exit_ok;
  const std::optional<contacts::Book> book = open_book_for_command(context, read_only, &status);
  if (!book) return status;
  const std::string& words = options.operands.front();
  struct Match {
    int64_t key;
    std::string lines;  // only for a record without an integer key
  };
  std::vector<Match> found;
  const bool with_details = contacts::has_details_table();
  const bool searched = visit_book(
      context, *book, words,
      [&found, with_details](const contacts::Book&, const Contact& contact, int64_t key) {
        if (key == 0) {
          std::string lines = query_lines(contact, key, with_details);
          if (!lines.empty()) found.push_back(Match{key, std::move(lines)});
        } else if (!query_addresses(contact, key, with_details).empty()) {
          found.push_back(Match{key, {}});
        }
        return true;
      },
      &status);
  if (!searched) return status;
  const std::string text = query_column(words);
  if (found.empty()) {
    print("No contact with an e-mail address matches \"" + text + "\".\n");
    return exit_no_match;
  }
  std::string piece = "Found " + std::to_string(found.size()) +
                      (found.size() == 1 ? " contact" : " contacts") + " matching \"" + text +
                      "\".\n";
  Contact contact;
  for (const Match& match : found) {
    if (match.key == 0) {
      piece += match.lines;
    } else if (const int64_t number = contacts::record_number_of_key(match.key);
               number != 0 && contacts::read_contact(number, &contact)) {
      piece += query_lines(contact, match.key, with_details);
    }
    if (!pass_on_full_piece(piece, *book)) break;
  }
  if (!contacts::reads_were_sound(*book)) {
    report_damaged(context);
    return exit_damaged;
  }
  print(piece);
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
          .syntax = {.operand = {.after_extra = " is one too many"},
                     .options = {format_option, fields_option, sort_option}},
          .details = std::string(listing_details),
          .run = run_list};
}

Command search_command() {
  return {.name = "search",
          .summary =
              "the contacts matching every word of TEXT, ignoring case and accents; status "
              "1 when none",
          .syntax = {.operand = {.shown = "TEXT",
                                 .missing = "needs the text to look for",
                                 .several = true},
                     .options = {format_option, fields_option, sort_option}},
          .details = std::string(search_rules) + "\n" + std::string(listing_details),
          .run = run_search};
}

Command query_command() {
  return {
      .name = "query",
      .summary = "mutt's query_command: \"address<TAB>name<TAB>type|phone\" per e-mail of a match",
      .syntax = {.operand = {.shown = "TEXT",
                             .missing = "needs exactly one text to look for",
                             .extra = ""}},
      .details = std::string(search_rules) +
                 "\nTabs and line ends in fields are written as blanks, other control characters "
                 "as ?.\n",
      .run = run_query};
}

}  // namespace nw::cli
