// namewell show and namewell birthdays: one contact whole, and the birthdays and anniversaries
// coming up.
//
// Guarantees:
// - Both only read: the book is opened as a reader, never created or changed.
// - show picks the contact by its two names or by --key K alone (as edit and remove do), and
//   writes its fields and every detail, in step with the fields: readable (one line a detail,
//   every stored byte made safe for a terminal), as the vCard export writes it, or as the JSON
//   object of list and export with its details.
// - birthdays lists the birthdays (BDAY) and anniversaries (ANNIVERSARY) of the next --days N
//   days (30 by default; today counts), in date order, then by name: the date it falls on, the
//   name, which it is, and the age (or years) it reaches when the card gives the year. A 29
//   February falls on 1 March in other years. It reads the details table alone, and the record of
//   each contact it lists.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cli/card_options.h"
#include "cli/commands.h"
#include "cli/named_contact.h"
#include "cli/options.h"
#include "cli/output.h"
#include "contact/card.h"
#include "contact/readable.h"
#include "contacts/book.h"
#include "contacts/details.h"
#include "interchange/encoding.h"
#include "interchange/file_text.h"
#include "interchange/listing.h"
#include "interchange/vcard_card.h"
#include "platform/environment.h"
#include "platform/output.h"

namespace nw::cli {

namespace {

using contact::Field;
using contact::Property;

std::string readable(const contact::Contact& utf8, const std::vector<Property>& details,
                     int64_t key) {
  std::string out = shown(contact::shown_name(utf8)) + "\n";
  const auto line = [&out](std::string_view label, const std::string& value) {
    std::string padded(label);
    padded += ':';
    padded.resize(std::max<size_t>(padded.size() + 1, 14), ' ');
    out += "  " + padded + shown(value) + "\n";
  };
  line("Key", std::to_string(key));
  for (const contact::ReadableLine& detail : contact::readable_lines(details)) {
    line(detail.label, detail.value);
  }
  return out;
}

contact::Contact as_utf8(const contact::Contact& stored) {
  contact::Contact utf8;
  for (size_t i = 0; i < contact::field_count; ++i) {
    utf8.fields[i] = interchange::to_file_text(stored.fields[i]);
  }
  return utf8;
}

int run_show(const CommandContext& context, const ParsedOptions& options) {
  const std::string format = options.value("format").value_or("text");
  if (format != "text" && format != "vcard" && format != "json") {
    return usage_error("unknown format \"" + format + "\" (text, vcard or json)");
  }
  int status = exit_ok;
  NamedContact named;
  if (!open_named(context, options,
                  {"show", false, "--key K shows one of them", /*only_reads=*/true}, &named,
                  &status)) {
    return status;
  }
  const contact::Contact utf8 = as_utf8(named.contact);
  std::vector<Property> details = contacts::read_details(named.key);
  if (!contacts::reads_were_sound(*named.book)) {
    report_damaged(context);
    return exit_damaged;
  }
  contact::keep_in_step(utf8, details);
  std::string out;
  if (format == "vcard") {
    const std::string uid = contact::uid_of(details).value_or(
        contact::uid_from_names(utf8[Field::first_name] + '\0' + utf8[Field::last_name]));
    interchange::append_card(out, named.contact, details, uid);
  } else if (format == "json") {
    interchange::append_json_object(out, named.contact, details, named.key);
    out += '\n';
  } else {
    out = readable(utf8, details, named.key);
  }
  // On a terminal, what the card holds that no terminal should be sent (C1 controls, invalid
  // bytes) shows as "?"; a pipe or a file gets the bytes as they are.
  print(platform::output_is_terminal() ? shown_as_text(out) : out);
  return exit_ok;
}

// A date of a card: its month and day, and its year when it has one. vCard 3.0's and 4.0's
// forms: YYYY-MM-DD, YYYYMMDD, --MM-DD, --MMDD, each maybe followed by a time.
struct CardDate {
  std::optional<int> year;
  int month = 0;
  int day = 0;
};

std::optional<CardDate> card_date_of(std::string_view text) {
  const auto digits = [](std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto number = [](std::string_view s) {
    int n = 0;
    for (char c : s) n = n * 10 + (c - '0');
    return n;
  };
  if (const size_t t = text.find('T'); t != std::string_view::npos) text = text.substr(0, t);
  CardDate date;
  std::string_view month_day;
  if (text.starts_with("--")) {
    month_day = text.substr(2);
  } else if (text.size() >= 8 && digits(text.substr(0, 4))) {
    date.year = number(text.substr(0, 4));
    month_day = text.substr(text[4] == '-' ? 5 : 4);
  } else {
    return std::nullopt;
  }
  std::string compact;
  for (char c : month_day) {
    if (c != '-') compact += c;
  }
  if (compact.size() != 4 || !digits(compact)) return std::nullopt;
  date.month = number(std::string_view(compact).substr(0, 2));
  date.day = number(std::string_view(compact).substr(2));
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return std::nullopt;
  return date;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t day_number(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool is_leap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

std::string date_text(int64_t y, int m, int d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(y), m, d);
  return text;
}

struct Coming {
  int64_t day = 0;  // its day number
  std::string date;
  std::string name;
  std::string_view what;
  std::optional<int64_t> years;
};

int run_birthdays(const CommandContext& context, const ParsedOptions& options) {
  int64_t days = 30;
  if (const std::optional<std::string> text = options.value("days")) {
    const bool digits =
        !text->empty() && text->size() <= 5 &&
        std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return usage_error("--days takes a number of days, not \"" + *text + "\"");
    days = std::stoll(*text);
  }
  // Today, as the local clock says (YYYYMMDD-...), or --from.
  std::string today = options.value("from").value_or("");
  if (today.empty()) {
    const std::string stamp = platform::local_time_stamp();
    today = stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2);
  } else if (!is_card_date(today) || today.starts_with("--")) {
    return usage_error("--from takes a date YYYY-MM-DD, not \"" + today + "\"");
  }
  const std::optional<CardDate> from = card_date_of(today);
  const int64_t first_day = day_number(*from->year, from->month, from->day);
  int status = exit_ok;
  const std::optional<contacts::Book> book = open_book_for_command(context, read_only, &status);
  if (!book) return status;
  std::vector<std::pair<int64_t, Coming>> found;  // by contact key, names still to read
  contacts::visit_details([&](int64_t key, std::vector<Property>& details) {
    for (const Property& property : details) {
      const bool birthday = property.name == "BDAY";
      if (!birthday && property.name != "ANNIVERSARY") continue;
      const std::optional<CardDate> date = card_date_of(contact::unescaped_text(property.value));
      if (!date) continue;
      for (int64_t year = *from->year; year <= *from->year + 1 + days / 365; ++year) {
        int month = date->month;
        int day = date->day;
        if (month == 2 && day == 29 && !is_leap(year)) {
          month = 3;
          day = 1;
        }
        const int64_t when = day_number(year, month, day);
        if (when < first_day) continue;
        if (when >= first_day + days) break;
        Coming coming{when,
                      date_text(year, month, day),
                      {},
                      birthday ? "birthday" : "anniversary",
                      std::nullopt};
        if (date->year && *date->year <= year) coming.years = year - *date->year;
        found.emplace_back(key, std::move(coming));
        break;
      }
    }
    return true;
  });
  std::vector<Coming> coming;
  for (auto& [key, entry] : found) {
    const int64_t number = contacts::record_number_of_key(key);
    contact::Contact stored;
    if (number == 0 || !contacts::read_contact(number, &stored)) continue;
    entry.name = contact::shown_name(as_utf8(stored));
    coming.push_back(std::move(entry));
  }
  if (!contacts::reads_were_sound(*book)) {
    report_damaged(context);
    return exit_damaged;
  }
  std::sort(coming.begin(), coming.end(), [](const Coming& a, const Coming& b) {
    return std::tie(a.day, a.name, a.what) < std::tie(b.day, b.name, b.what);
  });
  std::string out;
  for (const Coming& entry : coming) {
    out += entry.date + "\t" + shown(entry.name) + "\t" + std::string(entry.what) + "\t" +
           (entry.years ? std::to_string(*entry.years) : std::string()) + "\n";
  }
  print(out);
  return exit_ok;
}

}  // namespace

Command show_command() {
  return {.name = "show",
          .summary = "one contact whole, every detail, by its names or --key (text, vcard, json)",
          .syntax = {.options = {{.name = "first",
                                  .value = "F",
                                  .help = "the first name of the contact",
                                  .completes = Completes::first_name},
                                 {.name = "last",
                                  .value = "L",
                                  .help = "the last name of the contact",
                                  .completes = Completes::last_name},
                                 {.name = "key",
                                  .value = "K",
                                  .help = "the contact of the key K (as list shows it), alone or "
                                          "with the names"},
                                 {.name = "format",
                                  .value = "text|vcard|json",
                                  .help = "the format written (text by default)",
                                  .completes = Completes::choice}}},
          .run = run_show};
}

Command birthdays_command() {
  return {.name = "birthdays",
          .summary = "the birthdays and anniversaries of the next --days N days (30), in order",
          .syntax = {.options = {{.name = "days",
                                  .value = "N",
                                  .help = "how many days ahead to look (30 by default)"},
                                 {.name = "from",
                                  .value = "YYYY-MM-DD",
                                  .help = "the first day looked at (today by default)"}}},
          .details =
              "Each line: the date, the name, birthday or anniversary, and the age or "
              "years reached when the card gives the year; separated by tabs.\n",
          .run = run_birthdays};
}

}  // namespace nw::cli
