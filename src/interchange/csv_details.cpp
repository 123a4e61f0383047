// The details of a CSV row (see csv_details.h).
#include "interchange/csv_details.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace nw::interchange {

namespace {

using contacts::Field;

// What a cell contributes to its property. The run from pobox to country must stay unbroken and in
// the order of ADR's components, because gather() turns these values into indexes by subtracting
// pobox: street becomes 2 and country 6.
enum class Part {
  value,
  type,
  ignored,  // a column of the kind that holds nothing worth a property ("E-mail Type: SMTP")
  pobox,
  extended,
  street,
  city,
  region,
  code,
  country,
  org_name,
  org_unit,
  year,
  month,
  day,
};

// Where a cell goes. The string_views refer to string literals, so a Target can be copied and
// returned freely; the group is an owned string because it may be put together from a number found
// in the column name.
struct Target {
  std::string_view property;
  std::string group;  // the columns of one property share it
  Part part = Part::value;
  std::string_view type;   // the TYPE its place gives ("work" for "Business Phone")
  std::string_view split;  // what separates several values in one cell
};

// Reduces a header name to the form the tables are written in: "E-mail 2 - Value" becomes
// "email2value". Only ASCII letters are lowered; other bytes stay as they are. A key added to a
// table must be in this form or it will not match.
std::string normalized(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == ' ' || c == '-' || c == '_' || c == '.' || c == '\t' || c == '/' || c == '(' ||
        c == ')') {
      continue;
    }
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

// "email2value" -> ("email", "2", "value"): a word, its number, and the rest.
bool numbered(std::string_view key, std::string_view word, std::string& number, std::string& rest) {
  if (!key.starts_with(word)) return false;
  size_t at = word.size();
  const size_t digits = at;
  while (at < key.size() && key[at] >= '0' && key[at] <= '9') ++at;
  // At least one digit is required, so "phone" alone is refused and can still be found in the
  // tables. On a refusal neither output is touched.
  if (at == digits) return false;
  number.assign(key.substr(digits, at - digits));
  rest.assign(key.substr(at));
  return true;
}

struct Named {
  std::string_view key;
  Target target;
};

// Each name has a group of its own, so every filled phone column becomes a separate TEL, even
// where two have the same type. Keys are compared whole, so "businessphone" does not catch
// "businessphone2" and the order of the entries does not matter.
const std::array phones = {
    Named{"primaryphone", {"TEL", "primaryphone", Part::value, "pref", {}}},
    Named{"businessphone", {"TEL", "businessphone", Part::value, "work", {}}},
    Named{"businessphone2", {"TEL", "businessphone2", Part::value, "work", {}}},
    Named{"companymainphone", {"TEL", "companymainphone", Part::value, "work", {}}},
    Named{"homephone", {"TEL", "homephone", Part::value, "home", {}}},
    Named{"homephone2", {"TEL", "homephone2", Part::value, "home", {}}},
    Named{"mobilephone", {"TEL", "mobilephone", Part::value, "cell", {}}},
    Named{"mobile", {"TEL", "mobile", Part::value, "cell", {}}},
    Named{"mobilenumber", {"TEL", "mobilenumber", Part::value, "cell", {}}},
    Named{"cellphone", {"TEL", "cellphone", Part::value, "cell", {}}},
    Named{"otherphone", {"TEL", "otherphone", Part::value, {}, {}}},
    Named{"workphone", {"TEL", "workphone", Part::value, "work", {}}},
    Named{"businessfax", {"TEL", "businessfax", Part::value, "fax", {}}},
    Named{"homefax", {"TEL", "homefax", Part::value, "fax", {}}},
    Named{"otherfax", {"TEL", "otherfax", Part::value, "fax", {}}},
    Named{"faxnumber", {"TEL", "faxnumber", Part::value, "fax", {}}},
    Named{"pager", {"TEL", "pager", Part::value, "pager", {}}},
    Named{"pagernumber", {"TEL", "pagernumber", Part::value, "pager", {}}},
    Named{"carphone", {"TEL", "carphone", Part::value, "car", {}}},
    Named{"phone", {"TEL", "phone", Part::value, {}, {}}},
    Named{"telephone", {"TEL", "telephone", Part::value, {}, {}}},
    Named{"phonenumber", {"TEL", "phonenumber", Part::value, {}, {}}},
};

// "emailaddress" has the group "email1", the same one target_of builds for "email1value".
const std::array emails = {
    Named{"emailaddress", {"EMAIL", "email1", Part::value, {}, {}}},
    Named{"email2address", {"EMAIL", "email2", Part::value, {}, {}}},
    Named{"email3address", {"EMAIL", "email3", Part::value, {}, {}}},
    Named{"emailtype", {"EMAIL", "email1", Part::ignored, {}, {}}},
    Named{"email2type", {"EMAIL", "email2", Part::ignored, {}, {}}},
    Named{"email3type", {"EMAIL", "email3", Part::ignored, {}, {}}},
    Named{"primaryemail", {"EMAIL", "primaryemail", Part::value, {}, {}}},
    Named{"secondaryemail", {"EMAIL", "secondaryemail", Part::value, {}, {}}},
    Named{"email", {"EMAIL", "email", Part::value, {}, {}}},
    Named{"mail", {"EMAIL", "mail", Part::value, {}, {}}},
    Named{"homeemail", {"EMAIL", "homeemail", Part::value, "home", {}}},
    Named{"workemail", {"EMAIL", "workemail", Part::value, "work", {}}},
};

// Entries with one group are merged into one property: company and department fill the two places
// of a single ORG, and the birth columns a single BDAY. The last element is the separator within a
// cell, ";" for categories and " ::: " for labels.
const std::array others = {
    Named{"company", {"ORG", "org", Part::org_name, {}, {}}},
    Named{"organization", {"ORG", "org", Part::org_name, {}, {}}},
    Named{"organisation", {"ORG", "org", Part::org_name, {}, {}}},
    Named{"organizationname", {"ORG", "org", Part::org_name, {}, {}}},
    Named{"department", {"ORG", "org", Part::org_unit, {}, {}}},
    Named{"jobtitle", {"TITLE", "title", Part::value, {}, {}}},
    Named{"position", {"TITLE", "title", Part::value, {}, {}}},
    Named{"anniversary", {"ANNIVERSARY", "anniversary", Part::value, {}, {}}},
    Named{"birthyear", {"BDAY", "bday", Part::year, {}, {}}},
    Named{"birthmonth", {"BDAY", "bday", Part::month, {}, {}}},
    Named{"notes", {"NOTE", "note", Part::value, {}, {}}},
    Named{"note", {"NOTE", "note", Part::value, {}, {}}},
    Named{"nickname", {"NICKNAME", "nickname", Part::value, {}, {}}},
    Named{"webpage", {"URL", "webpage", Part::value, {}, {}}},
    Named{"webpage1", {"URL", "webpage1", Part::value, {}, {}}},
    Named{"webpage2", {"URL", "webpage2", Part::value, {}, {}}},
    Named{"personalwebpage", {"URL", "personalwebpage", Part::value, {}, {}}},
    Named{"businesswebpage", {"URL", "businesswebpage", Part::value, {}, {}}},
    Named{"url", {"URL", "url", Part::value, {}, {}}},
    Named{"website", {"URL", "website", Part::value, {}, {}}},
    Named{"categories", {"CATEGORIES", "categories", Part::value, {}, ";"}},
    Named{"labels", {"CATEGORIES", "labels", Part::value, {}, " ::: "}},
    Named{"groupmembership", {"CATEGORIES", "labels", Part::value, {}, " ::: "}},
};

struct AddressPart {
  std::string_view suffix;
  Part part;
};

// The suffixes are compared whole with what follows a numbered "address" or a place name. The
// "type" and "formatted" entries count only for the numbered form.
constexpr std::array address_parts = {
    AddressPart{"street", Part::street},
    AddressPart{"street2", Part::extended},
    AddressPart{"street3", Part::extended},
    AddressPart{"address", Part::street},
    AddressPart{"address2", Part::extended},
    AddressPart{"city", Part::city},
    AddressPart{"state", Part::region},
    AddressPart{"region", Part::region},
    AddressPart{"postalcode", Part::code},
    AddressPart{"zipcode", Part::code},
    AddressPart{"zip", Part::code},
    AddressPart{"countryregion", Part::country},
    AddressPart{"country", Part::country},
    AddressPart{"pobox", Part::pobox},
    AddressPart{"extendedaddress", Part::extended},
    AddressPart{"type", Part::type},
    AddressPart{"formatted", Part::ignored},
};

// Finds the address part for a column, in two layouts. "Address 1 - City" is numbered and becomes
// the city of group "address1", with its type coming from a column of its own; "Home City" names
// its place and becomes the city of group "address-home" with type "home".
std::optional<Target> address_target(std::string_view key) {
  struct Place {
    std::string_view prefix;
    std::string_view type;
  };
  // The empty prefix matches every key and so covers columns without a place, such as "City".
  // Business and work give the same type but keep separate groups, so their parts are not mixed.
  static constexpr Place places[] = {
      {"home", "home"}, {"business", "work"}, {"work", "work"}, {"other", {}}, {"", {}}};
  std::string number;
  std::string rest;
  if (numbered(key, "address", number, rest)) {
    for (const AddressPart& part : address_parts) {
      if (rest == part.suffix) return Target{"ADR", "address" + number, part.part, {}, {}};
    }
    return std::nullopt;
  }
  for (const Place& place : places) {
    if (!key.starts_with(place.prefix)) continue;
    const std::string_view suffix = key.substr(place.prefix.size());
    for (const AddressPart& part : address_parts) {
      // Without a number, "type" or "formatted" is not taken as part of an address, so a plain
      // "Type" column stays unplaced.
      if (suffix != part.suffix || part.part == Part::type || part.part == Part::ignored) continue;
      // A plain "Address" with no place is a street; "Home Address" too.
      return Target{"ADR", "address-" + std::string(place.prefix), part.part, place.type, {}};
    }
  }
  return std::nullopt;
}

// Tries the numbered names first, then the fixed tables, then the addresses; nothing means the
// column has no place in the details. day_of_month tells whether "birthday" is only the day,
// beside columns for year and month, or a whole date.
std::optional<Target> target_of(std::string_view key, bool day_of_month) {
  if (key == "birthday") {
    return day_of_month ? Target{"BDAY", "bday", Part::day, {}, {}}
                        : Target{"BDAY", "bday", Part::value, {}, {}};
  }
  std::string number;
  std::string rest;
  const auto pair = [&](std::string_view property, std::string_view word) -> std::optional<Target> {
    if (!numbered(key, word, number, rest)) return std::nullopt;
    if (rest == "value")
      return Target{property, std::string(word) + number, Part::value, {}, " ::: "};
    if (rest == "type") return Target{property, std::string(word) + number, Part::type, {}, {}};
    // A numbered name with another ending is not given up here: "email2address" fails this test
    // and is found in the table of e-mail columns afterwards.
    return std::nullopt;
  };
  if (std::optional<Target> t = pair("EMAIL", "email")) return t;
  if (std::optional<Target> t = pair("TEL", "phone")) return t;
  if (std::optional<Target> t = pair("URL", "website")) return t;
  if (numbered(key, "organization", number, rest)) {
    const std::string group = "organization" + number;
    if (rest == "name") return Target{"ORG", group, Part::org_name, {}, {}};
    if (rest == "department") return Target{"ORG", group, Part::org_unit, {}, {}};
    // The title is a property of its own and needs its own group. In the organization's group it
    // would overwrite the property name that gather() sets, and the two would become one.
    if (rest == "title") return Target{"TITLE", group + "title", Part::value, {}, {}};
    return std::nullopt;
  }
  for (const std::span<const Named> list :
       {std::span<const Named>(phones), std::span<const Named>(emails),
        std::span<const Named>(others)}) {
    for (const Named& named : list) {
      if (key == named.key) return named.target;
    }
  }
  return address_target(key);
}

// A date as a card holds it: YYYY-MM-DD, --MM-DD, or M/D/YYYY (Outlook's) made YYYY-MM-DD.
std::string card_date(const std::string& text) {
  const size_t first = text.find('/');
  const size_t second = first == std::string::npos ? first : text.find('/', first + 1);
  // Without two slashes the text is returned unchanged, which lets dates already in card form
  // through.
  if (second == std::string::npos) return text;
  const std::string month = text.substr(0, first);
  const std::string day = text.substr(first + 1, second - first - 1);
  const std::string year = text.substr(second + 1);
  const auto digits = [](const std::string& s, size_t most) {
    return !s.empty() && s.size() <= most &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Anything that is not one or two digits, one or two digits and exactly four digits is kept as
  // written, so "0/0/00" does not change. "7/3/1985" passes and becomes "1985-07-03". A third
  // slash lands in the year and fails the digit test.
  if (!digits(month, 2) || !digits(day, 2) || !digits(year, 4) || year.size() != 4) return text;
  return year + "-" + (month.size() == 1 ? "0" : "") + month + "-" + (day.size() == 1 ? "0" : "") +
         day;
}

// Empty text stays empty, which append_properties relies on to see that a month or day is missing.
std::string two_digits(const std::string& text) {
  return text.size() == 1 ? "0" + text : text;
}

// One property being gathered from its columns.
struct Gathered {
  // Set anew by each cell, so all the columns of a group must name the same property.
  std::string_view property;
  std::vector<std::string> values;  // split where the layout puts several in one cell
  std::vector<std::string> types;
  std::array<std::string, 7> parts;  // ADR's seven, ORG's first two
  std::string year, month, day;
  // False only until the first cell is gathered; csv_details uses it to enter each group into its
  // order once.
  bool any = false;
};

// Adds one type in the card's spelling. A leading "* " marks the preferred entry and becomes a
// type of its own: "* Mobile" gives "cell" and "pref", and "Work" gives just "work".
void add_type(Gathered& gathered, std::string type) {
  bool preferred = false;
  if (type.starts_with("* ")) {
    preferred = true;
    type.erase(0, 2);
  }
  std::transform(type.begin(), type.end(), type.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  if (type == "mobile") type = "cell";  // Google's word for vCard's
  if (!type.empty()) gathered.types.push_back(type);
  if (preferred) gathered.types.emplace_back("pref");
}

std::vector<std::string> split_values(const std::string& text, std::string_view separator) {
  // The empty separator has to be handled apart: find would match it at the start every time and
  // the loop would never advance. The text is then kept whole, with its outer blanks.
  if (separator.empty()) return {text};
  std::vector<std::string> values;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    // After the last separator `at` is npos, and substr cuts the oversized length to the end of
    // the text. Pieces that are empty once trimmed are dropped, so "Family; ;Work" split at ";"
    // gives two values.
    std::string value = text.substr(start, at - start);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    if (!value.empty()) values.push_back(value);
    if (at == std::string::npos) return values;
    start = at + separator.size();
  }
}

// Adds one cell to its group. Nothing is written out yet, since the other columns of the property
// may come anywhere later in the row.
void gather(Gathered& gathered, const Target& target, const std::string& text) {
  gathered.property = target.property;
  gathered.any = true;
  // Every column of a group may carry the same type, as "Business Street" and "Business City" both
  // do, so it is added only while there is none.
  if (!target.type.empty() && gathered.types.empty()) gathered.types.emplace_back(target.type);
  switch (target.part) {
    case Part::value:
      for (std::string& value : split_values(text, target.split)) {
        gathered.values.push_back(std::move(value));
      }
      return;
    case Part::type:
      add_type(gathered, text);
      return;
    case Part::ignored:
      return;
    case Part::pobox:
    case Part::extended:
    case Part::street:
    case Part::city:
    case Part::region:
    case Part::code:
    case Part::country: {
      // Distance from pobox gives the component's index, 0 to 6. When several columns feed one
      // component they are joined in cell order: "Flat 3" and "Floor 2" from the second and third
      // street columns give "Flat 3, Floor 2".
      std::string& part =
          gathered.parts[static_cast<size_t>(target.part) - static_cast<size_t>(Part::pobox)];
      if (!part.empty()) part += ", ";
      part += text;
      return;
    }
    case Part::org_name:
      gathered.parts[0] = text;
      return;
    case Part::org_unit:
      gathered.parts[1] = text;
      return;
    case Part::year:
      gathered.year = text;
      return;
    case Part::month:
      gathered.month = two_digits(text);
      return;
    case Part::day:
      gathered.day = two_digits(text);
      return;
  }
}

std::vector<contact::Param> type_params(const Gathered& gathered) {
  // No types means no TYPE parameter at all, rather than one with an empty list.
  if (gathered.types.empty()) return {};
  return {contact::Param{"TYPE", gathered.types}};
}

// Turns a finished group into properties: one at most for an address, an organization, a birthday
// in parts or the categories, otherwise one for each value. A group that got only types or ignored
// cells adds nothing.
void append_properties(const Gathered& gathered, std::vector<contact::Property>& out) {
  const std::string property(gathered.property);
  if (property == "ADR") {
    // The group exists as soon as any of its columns had a cell, so a type alone could otherwise
    // produce an address with seven empty parts.
    if (std::all_of(gathered.parts.begin(), gathered.parts.end(),
                    [](const std::string& part) { return part.empty(); })) {
      return;
    }
    out.push_back(
        {{}, property, type_params(gathered), contact::value_of_components(gathered.parts)});
  } else if (property == "ORG") {
    // The name goes in even when it is empty, so that a department without a company stays in the
    // second place and is not read as the name.
    std::vector<std::string> parts = {gathered.parts[0]};
    if (!gathered.parts[1].empty()) parts.push_back(gathered.parts[1]);
    out.push_back({{}, property, {}, contact::value_of_components(parts)});
  } else if (property == "BDAY" && (!gathered.month.empty() || !gathered.day.empty())) {
    if (gathered.month.empty() || gathered.day.empty()) return;
    const std::string date =
        (gathered.year.empty() ? "-" : gathered.year) + "-" + gathered.month + "-" + gathered.day;
    out.push_back({{}, property, {}, contact::escaped_text(date)});
  } else if (property == "CATEGORIES") {
    std::string value;
    for (const std::string& label : gathered.values) {
      if (label == "* myContacts" || label == "myContacts" || label == "* starred") continue;
      if (!value.empty()) value += ',';
      // Each label is escaped by itself and the separating commas are added unescaped; escaping
      // the joined list would turn the separators into text. The "* " mark is cut off first.
      value += contact::escaped_text(label.starts_with("* ") ? label.substr(2) : label);
    }
    if (!value.empty()) out.push_back({{}, property, {}, value});
  } else {
    // Two values from one cell become two properties with the same types.
    for (const std::string& value : gathered.values) {
      const bool date = property == "BDAY" || property == "ANNIVERSARY";
      out.push_back({{},
                     property,
                     type_params(gathered),
                     contact::escaped_text(date ? card_date(value) : value)});
    }
  }
}

// Moves the property of that name whose field value is `field` before the others of its name.
void put_first(std::vector<contact::Property>& details, std::string_view name,
               const std::string& field, Field which) {
  if (field.empty()) return;
  const auto first = std::find_if(details.begin(), details.end(),
                                  [name](const contact::Property& p) { return p.name == name; });
  const auto match = std::find_if(details.begin(), details.end(), [&](const contact::Property& p) {
    // The property is converted to contact fields on its own, so that the comparison is between
    // two values in field form and not between a field and an escaped card value.
    return p.name == name && contact::fields_of(std::vector{p})[which] == field;
  });
  if (first == details.end() || match == details.end() || match == first) return;
  // Only the match moves; everything from the first one up to it shifts back by one and keeps its
  // order. With EMAIL a, TEL, EMAIL b and the field b, the result is EMAIL b, EMAIL a, TEL.
  std::rotate(first, match, match + 1);
}

}  // namespace

// Builds the card properties of one row and lists the columns it found a place for, ignored ones
// included. Each cell's column must be a valid index into the header. `fields` is the contact
// already made from the row, and decides which e-mail, phone and address come first.
CsvDetails csv_details(std::span<const std::string> header, std::span<const CsvCell> cells,
                       const contacts::Contact& fields) {
  // Decided from the header and not from the row's cells, so "Birthday" still means a day of the
  // month in a row whose year and month are blank. With "3" there, "7" as month and "1985" as
  // year, the date is 1985-07-03.
  const bool thunderbird_dates =
      std::any_of(header.begin(), header.end(), [](const std::string& n) {
        return normalized(n) == "birthyear" || normalized(n) == "birthmonth";
      });
  CsvDetails result;
  std::vector<std::string> order;  // the groups in the order their first cell comes
  // The map is sorted by group name, so it cannot give the properties in column order; `order`
  // keeps that.
  std::map<std::string, Gathered> groups;
  for (const CsvCell& cell : cells) {
    const std::optional<Target> target =
        target_of(normalized(header[cell.column]), thunderbird_dates);
    if (!target) continue;
    Gathered& gathered = groups[target->group];
    // Must come before gather(), which sets `any`.
    if (!gathered.any) order.push_back(target->group);
    gather(gathered, *target, cell.text);
    result.placed.push_back(cell.column);
  }
  for (const std::string& group : order) append_properties(groups[group], result.details);
  // Types that came without a value ("Phone 2 - Type" alone) give no property.
  put_first(result.details, "EMAIL", fields[Field::email], Field::email);
  // Moving a phone keeps the e-mails in their order among themselves, so this does not undo the
  // step before; the same holds for the address below.
  put_first(result.details, "TEL", fields[Field::phone], Field::phone);
  const auto address_first =
      std::find_if(result.details.begin(), result.details.end(), [&](const contact::Property& p) {
        if (p.name != "ADR") return false;
        const contacts::Contact of = contact::fields_of(std::vector{p});
        // Street and city together identify the address; the other parts are not compared.
        return of[Field::street] == fields[Field::street] && of[Field::city] == fields[Field::city];
      });
  const auto first_address =
      std::find_if(result.details.begin(), result.details.end(),
                   [](const contact::Property& p) { return p.name == "ADR"; });
  // If a match was found there is also a first address, at the match or before it, so the range
  // for rotate is valid.
  if (address_first != result.details.end() && first_address != address_first) {
    std::rotate(first_address, address_first, address_first + 1);
  }
  return result;
}

}  // namespace nw::interchange
