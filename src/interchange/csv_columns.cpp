// Lenient CSV header names (see csv_columns.h).
#include "interchange/csv_columns.h"

#include <algorithm>
#include <array>
#include <string>

namespace nw::interchange {
namespace {

using contacts::Field;

// A header name is compared with `key` after normalized(), so a key written with a capital or a
// blank would never match.
struct Alias {
  std::string_view key;  // normalized: lower case, without blanks, '-', '_', '.', '/', '(', ')'
  Field field;
  // With a home phone (2) and a mobile number (1) both filled, the mobile one is kept wherever it
  // stands in the row; between two of rank 1 the first column stays.
  int rank = 1;
};

// Searched from the top, and the first match wins. Non-ASCII letters are spelled as lower-case
// UTF-8 bytes, since normalized() leaves them alone. The German street name is split into two
// literals because the hex escape before it would otherwise take the following 'e' as another
// digit.
constexpr std::array aliases = {
    Alias{"firstname", Field::first_name},
    Alias{"givenname", Field::first_name},
    Alias{"first", Field::first_name},
    Alias{"forename", Field::first_name},
    Alias{"lastname", Field::last_name},
    Alias{"familyname", Field::last_name},
    Alias{"surname", Field::last_name},
    Alias{"last", Field::last_name},
    Alias{"street", Field::street},
    Alias{"homestreet", Field::street},
    Alias{"streetaddress", Field::street},
    Alias{"address", Field::street},
    Alias{"homeaddress", Field::street},
    Alias{"address1street", Field::street},
    Alias{"city", Field::city},
    Alias{"homecity", Field::city},
    Alias{"town", Field::city},
    Alias{"address1city", Field::city},
    Alias{"state", Field::state},
    Alias{"homestate", Field::state},
    Alias{"region", Field::state},
    Alias{"province", Field::state},
    Alias{"address1region", Field::state},
    Alias{"zipcode", Field::zip_code},
    Alias{"zip", Field::zip_code},
    Alias{"postalcode", Field::zip_code},
    Alias{"postcode", Field::zip_code},
    Alias{"homepostalcode", Field::zip_code},
    Alias{"homezipcode", Field::zip_code},
    Alias{"homezip", Field::zip_code},
    Alias{"address1postalcode", Field::zip_code},
    Alias{"phone", Field::phone},
    Alias{"homephone", Field::phone, 2},
    Alias{"mobilephone", Field::phone},
    Alias{"mobile", Field::phone},
    Alias{"mobilenumber", Field::phone},
    Alias{"cellphone", Field::phone},
    Alias{"primaryphone", Field::phone, 0},
    Alias{"phone1value", Field::phone},
    Alias{"telephone", Field::phone},
    Alias{"phonenumber", Field::phone},
    Alias{"email", Field::email},
    Alias{"emailaddress", Field::email},
    Alias{"email1value", Field::email},
    Alias{"primaryemail", Field::email},
    Alias{"mail", Field::email},
    Alias{"email1", Field::email},
    Alias{"emailhome", Field::email},
    Alias{"homeemail", Field::email},
    Alias{"pcode", Field::zip_code},
    Alias{"homeaddress1", Field::street},
    Alias{"homestreet1", Field::street},
    Alias{"workphone", Field::phone, 2},
    Alias{"businessphone", Field::phone, 2},
    Alias{"otherphone", Field::phone, 2},
    Alias{"emailaddress1", Field::email},
    Alias{"email1address", Field::email},
    // Outlook in German.
    Alias{"vorname", Field::first_name},
    Alias{"nachname", Field::last_name},
    Alias{"stra\xC3\x9F"
          "eprivat",
          Field::street},
    Alias{"ortprivat", Field::city},
    Alias{"regionprivat", Field::state},
    Alias{"bundeslandprivat", Field::state},
    Alias{"postleitzahlprivat", Field::zip_code},
    Alias{"telefonprivat", Field::phone, 2},
    Alias{"mobiltelefon", Field::phone},
    Alias{"emailadresse", Field::email},
    // Outlook in French.
    Alias{"pr\xC3\xA9nom", Field::first_name},
    Alias{"nom", Field::last_name},
    Alias{"ruedomicile", Field::street},
    Alias{"villedomicile", Field::city},
    Alias{"d\xC3\xA9pr\xC3\xA9giondomicile", Field::state},
    Alias{"codepostaldomicile", Field::zip_code},
    Alias{"t\xC3\xA9l\xC3\xA9phonedomicile", Field::phone, 2},
    Alias{"t\xC3\xA9lmobile", Field::phone},
    Alias{"t\xC3\xA9l\xC3\xA9phonemobile", Field::phone},
    Alias{"adressedemessagerie", Field::email},
};

// This list and the two after it hold names in normalized form, as the header name is normalized
// before the search.
constexpr std::array<std::string_view, 3> nicknames = {"nickname", "spitzname", "surnom"};
constexpr std::array<std::string_view, 6> organizations = {"company",      "organization",
                                                           "organisation", "organizationname",
                                                           "firma",        "soci\xC3\xA9t\xC3\xA9"};

// A plain "Name" column belongs here and not among the aliases: there it would match first, and
// the whole name would land in one field.
constexpr std::array<std::string_view, 5> full_names = {"name", "fullname", "displayname",
                                                        "formattedname", "fn"};

// `key` is compared in normalized form but `value` exactly as the cell stands, so "normal" in a
// priority column counts as left out while "Normal" does not.
struct Placeholder {
  std::string_view key;  // normalized
  std::string_view value;
};

constexpr std::array placeholders = {
    Placeholder{"priority", "Normal"}, Placeholder{"sensitivity", "Normal"},
    Placeholder{"private", "False"},   Placeholder{"gender", "Unspecified"},
    Placeholder{"birthday", "0/0/00"}, Placeholder{"anniversary", "0/0/00"},
};

// "E-mail 1 - Value" becomes "email1value"; a name made of skipped characters alone becomes empty,
// which matches no list.
std::string normalized(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == ' ' || c == '-' || c == '_' || c == '.' || c == '\t' || c == '/' || c == '(' ||
        c == ')') {
      continue;
    }
    // Folds ASCII alone, without the locale; the bytes of multi-byte UTF-8 letters lie outside 'A'
    // to 'Z' and pass unchanged.
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

}  // namespace

// Tries the meanings in a fixed order: own field names, aliases, name sources, placeholders. A
// name found in two lists takes its meaning from the earlier one.
CsvColumnMeaning csv_column_meaning(std::string_view header_name) {
  const std::string key = normalized(header_name);
  for (size_t i = 0; i < contacts::field_count; ++i) {
    if (key == normalized(contacts::field_names[i])) {
      // The index serves as the Field because field_names and the enum share the record order.
      return {CsvColumn::field, static_cast<Field>(i), 1, {}};
    }
  }
  for (const Alias& alias : aliases) {
    if (key == alias.key) return {CsvColumn::field, alias.field, alias.rank, {}};
  }
  // Generic because the three arrays differ in size and so in type.
  const auto listed = [&](const auto& names) {
    return std::find(names.begin(), names.end(), key) != names.end();
  };
  // Field::first_name is a filler here and below; the reader uses `field` only when the kind is
  // `field`.
  if (listed(full_names)) return {CsvColumn::full_name, Field::first_name, 1, {}};
  if (listed(nicknames)) return {CsvColumn::nickname, Field::first_name, 1, {}};
  if (listed(organizations)) return {CsvColumn::organization, Field::first_name, 1, {}};
  for (const Placeholder& placeholder : placeholders) {
    if (key == placeholder.key) return {CsvColumn::none, Field::first_name, 1, placeholder.value};
  }
  // An unknown column such as "Notes" gets kind none and an empty placeholder, so its filled cells
  // are reported as left out.
  return {};
}

}  // namespace nw::interchange
