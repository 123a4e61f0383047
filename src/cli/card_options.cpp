// The detail options of add and edit (card_options.h says what they guarantee).
#include "cli/card_options.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace nw::cli {

namespace {

using contact::Field;
using contact::Property;

// The options that set one property, and the property they set.
struct SingleOption {
  // The option's name without its dashes, as it is compared with the names in
  // ParsedOptions::in_order.
  std::string_view option;
  // The placeholder the help shows for the option's value, not a value itself.
  std::string_view value;
  // The property name that set_single looks for in the details. It can differ from the option, as
  // with "birthday" and BDAY.
  std::string_view property;
  std::string_view help;
};

// One row here is enough for a further option of this kind: add_detail_options, has_detail_options
// and apply_detail_options all walk this table. The BDAY and ANNIVERSARY rows are also checked as
// dates before they are set.
constexpr std::array<SingleOption, 7> single_options = {{
    {"org", "ORG", "ORG", R"(set the organisation ("ACME; Sales": with its unit; "" removes it))"},
    {"title", "TITLE", "TITLE", "set the job title"},
    {"nickname", "NAME", "NICKNAME", "set the nickname"},
    {"note", "TEXT", "NOTE", "set the note"},
    {"url", "URL", "URL", "set the web page"},
    {"birthday", "YYYY-MM-DD|--MM-DD", "BDAY", "set the birthday, with or without the year"},
    {"anniversary", "YYYY-MM-DD|--MM-DD", "ANNIVERSARY",
     "set the anniversary, with or without the year"},
}};

// The options with a branch of their own in apply_detail_options. A name added there must be added
// here too, or has_detail_options does not notice it.
constexpr std::array<std::string_view, 7> list_options = {
    "add-email", "remove-email", "add-phone",      "remove-phone",
    "type",      "category",     "remove-category"};

// Accepts ASCII digits only, whatever the locale, and refuses an empty text.
bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects text that is_digits has accepted and that is short enough for an int. is_card_date
// passes at most four digits: "2024" goes 2, 20, 202, 2024.
int number_of(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

// The value the field of a TEL or EMAIL shows: unescaped, its URI scheme taken off.
std::string field_text(const Property& property) {
  // Reading the property through fields_of gives the same text as the contact's field would hold,
  // so remove_listed compares with what the user sees and not with the stored form.
  return contact::fields_of(
      std::vector<Property>{property})[property.name == "TEL" ? Field::phone : Field::email];
}

// Changes the first property of that name only. An empty value erases it, and does nothing when
// there is none.
void set_single(std::vector<Property>& details, std::string_view name, const std::string& value) {
  const auto found = std::find_if(details.begin(), details.end(),
                                  [name](const Property& p) { return p.name == name; });
  if (value.empty()) {
    if (found != details.end()) details.erase(found);
    return;
  }
  const std::string escaped = name == "ORG" ? contact::value_of_components(std::array{value})
                                            : contact::escaped_text(value);
  if (found != details.end()) {
    // Only the value is replaced, so the property keeps its place, its group and its parameters.
    found->value = escaped;
  } else {
    details.push_back(Property{{}, std::string(name), {}, escaped});
  }
}

// The categories of a CATEGORIES value, each unescaped; and back.
std::vector<std::string> categories_of(std::string_view value) {
  // Splits at commas that no backslash precedes: "a\,b,c" gives "a,b" and "c". An empty value
  // gives one empty category, not an empty list.
  std::vector<std::string> list;
  std::string current;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      // The backslash and the character after it are kept as a pair, so an escaped comma does not
      // split and unescaped_text still finds the whole escape. A backslash that ends the value is
      // copied like any other character.
      current += value[i];
      current += value[++i];
    } else if (value[i] == ',') {
      list.push_back(contact::unescaped_text(current));
      current.clear();
    } else {
      current += value[i];
    }
  }
  list.push_back(contact::unescaped_text(current));
  return list;
}

std::string categories_value(const std::vector<std::string>& list) {
  std::string value;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) value += ',';
    value += contact::escaped_text(list[i]);
  }
  return value;
}

// Categories are compared exactly, case included. Adding one already present does not repeat it,
// and removing one that is absent is no error, unlike remove_listed.
void change_category(std::vector<Property>& details, const std::string& category, bool add) {
  const auto found = std::find_if(details.begin(), details.end(),
                                  [](const Property& p) { return p.name == "CATEGORIES"; });
  std::vector<std::string> list;
  if (found != details.end()) list = categories_of(found->value);
  const bool present = std::find(list.begin(), list.end(), category) != list.end();
  if (add && !present) list.push_back(category);
  if (!add) std::erase(list, category);
  if (found == details.end()) {
    if (!list.empty()) details.push_back(Property{{}, "CATEGORIES", {}, categories_value(list)});
  } else if (list.empty()) {
    // The property goes with its last category, so no empty CATEGORIES stays behind.
    details.erase(found);
  } else {
    found->value = categories_value(list);
  }
}

// Removes the addresses or numbers equal to text; false when there is none.
bool remove_listed(std::vector<Property>& details, std::string_view name, const std::string& text) {
  // Every equal entry is erased, duplicates included; the change in size tells whether there was
  // one.
  const size_t before = details.size();
  std::erase_if(details,
                [&](const Property& p) { return p.name == name && field_text(p) == text; });
  return details.size() != before;
}

}  // namespace

void add_detail_options(CommandSyntax& syntax) {
  const auto add = [&syntax](std::string_view name, std::string_view value, std::string_view help) {
    syntax.options.push_back(OptionRule{.name = name, .value = value, .help = help});
  };
  add("add-email", "E",
      "add the e-mail address E (it becomes the e-mail field when that is empty)");
  add("remove-email", "E", "remove the e-mail address E");
  add("add-phone", "P", "add the phone number P (it becomes the phone field when that is empty)");
  add("remove-phone", "P", "remove the phone number P");
  add("type", "TYPE", "the type of the address or number added before it: home, work, cell...");
  for (const SingleOption& single : single_options) add(single.option, single.value, single.help);
  add("category", "NAME", "put the contact in the category NAME");
  add("remove-category", "NAME", "take the contact out of the category NAME");
}

// Looks at names alone, so an option with an empty value, which asks for a removal, counts too.
bool has_detail_options(const ParsedOptions& options) {
  for (const auto& [name, value] : options.in_order) {
    if (std::find(list_options.begin(), list_options.end(), name) != list_options.end()) {
      return true;
    }
    for (const SingleOption& single : single_options) {
      if (name == single.option) return true;
    }
  }
  return false;
}

// Takes exactly YYYY-MM-DD or --MM-DD. Either prefix is cut off, leaving MM-DD for one shared
// check.
bool is_card_date(std::string_view text) {
  int year = 2000;  // a leap year, for --02-29
  if (text.size() == 7 && text.starts_with("--")) {
    text.remove_prefix(2);
  } else if (text.size() == 10 && is_digits(text.substr(0, 4)) && text[4] == '-') {
    year = number_of(text.substr(0, 4));
    text.remove_prefix(5);
  } else {
    return false;
  }
  if (text.size() != 5 || text[2] != '-' || !is_digits(text.substr(0, 2)) ||
      !is_digits(text.substr(3))) {
    return false;
  }
  const int month = number_of(text.substr(0, 2));
  const int day = number_of(text.substr(3));
  // February has 29 here, and the leap-year test below then decides on that day: "2023-02-29"
  // passes the table but is refused, while "2024-02-29" and "--02-29" are accepted.
  static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > days[month - 1]) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return !(month == 2 && day == 29 && !leap);
}

// Applies the options from left to right, so the later of two --title wins. On false, the options
// before the failing one have already changed fields and details, so a caller must not store them.
bool apply_detail_options(const ParsedOptions& options, contact::Contact& fields,
                          std::vector<Property>& details, std::string* error) {
  contact::keep_in_step(fields, details);
  // Set only while the option just handled was an addition; it is tested for null, and the
  // property itself is reached by index.
  Property* last_added = nullptr;
  size_t last_added_at = 0;
  for (const auto& [name, value] : options.in_order) {
    const bool email = name == "add-email" || name == "remove-email";
    const bool phone = name == "add-phone" || name == "remove-phone";
    if (name == "type") {
      if (last_added == nullptr) {
        *error = "--type goes after the --add-email or --add-phone it gives a type to";
        return false;
      }
      details[last_added_at].params.push_back(contact::Param{"TYPE", {value}});
      // One addition takes one --type; a second in a row is refused like one with nothing before
      // it.
      last_added = nullptr;
      continue;
    }
    // Any option other than --type ends the claim of the addition before it.
    last_added = nullptr;
    if (email || phone) {
      const std::string_view property = email ? "EMAIL" : "TEL";
      std::string& field = fields[email ? Field::email : Field::phone];
      if (name.starts_with("add-")) {
        if (value.empty()) {
          *error = "--" + name + " needs an address or number, not an empty one";
          return false;
        }
        details.push_back(Property{{}, std::string(property), {}, contact::escaped_text(value)});
        last_added_at = details.size() - 1;
        last_added = &details.back();
        // A field that already holds something keeps it; the new entry is then in the details
        // alone.
        if (field.empty()) field = value;
        continue;
      }
      if (!remove_listed(details, property, value)) {
        *error = std::string("the contact has no ") + (email ? "e-mail " : "phone ") + value;
        return false;
      }
      // The field showed the entry just removed, so it is derived again from the details that
      // remain. Otherwise the removed address or number would still stand in the field.
      if (field == value) {
        const contact::Contact from_details = contact::fields_of(details);
        field = from_details[email ? Field::email : Field::phone];
      }
      continue;
    }
    if (name == "category" || name == "remove-category") {
      change_category(details, value, name == "category");
      continue;
    }
    for (const SingleOption& single : single_options) {
      if (name != single.option) continue;
      // An empty date skips the check because set_single takes it as a removal.
      if ((single.property == "BDAY" || single.property == "ANNIVERSARY") && !value.empty() &&
          !is_card_date(value)) {
        *error = "--" + name + " takes YYYY-MM-DD or --MM-DD, not \"" + value + "\"";
        return false;
      }
      set_single(details, single.property, value);
    }
  }
  // Needed again after the loop, which has changed both the fields and the details since the first
  // call.
  contact::keep_in_step(fields, details);
  return true;
}

}  // namespace nw::cli
