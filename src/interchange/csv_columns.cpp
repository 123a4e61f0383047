// Lenient CSV header names (see csv_columns.h).
#include "interchange/csv_columns.h"

#include <array>
#include <string>

namespace nw::interchange {
namespace {

using contacts::Field;

struct Alias {
  std::string_view key;  // normalized: lower case, without blanks, '-', '_' and '.'
  Field field;
};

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
    Alias{"homephone", Field::phone},
    Alias{"mobilephone", Field::phone},
    Alias{"mobile", Field::phone},
    Alias{"mobilenumber", Field::phone},
    Alias{"cellphone", Field::phone},
    Alias{"primaryphone", Field::phone},
    Alias{"phone1value", Field::phone},
    Alias{"telephone", Field::phone},
    Alias{"phonenumber", Field::phone},
    Alias{"email", Field::email},
    Alias{"emailaddress", Field::email},
    Alias{"email1value", Field::email},
    Alias{"primaryemail", Field::email},
    Alias{"mail", Field::email},
    Alias{"email1", Field::email},
};

constexpr std::array<std::string_view, 5> full_names = {"name", "fullname", "displayname",
                                                        "formattedname", "fn"};

struct Placeholder {
  std::string_view key;  // normalized
  std::string_view value;
};

constexpr std::array placeholders = {
    Placeholder{"priority", "Normal"}, Placeholder{"sensitivity", "Normal"},
    Placeholder{"private", "False"},   Placeholder{"gender", "Unspecified"},
    Placeholder{"birthday", "0/0/00"}, Placeholder{"anniversary", "0/0/00"},
};

std::string normalized(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == ' ' || c == '-' || c == '_' || c == '.' || c == '\t') continue;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

}  // namespace

CsvColumnMeaning csv_column_meaning(std::string_view header_name) {
  const std::string key = normalized(header_name);
  for (size_t i = 0; i < contacts::field_count; ++i) {
    if (key == normalized(contacts::field_names[i])) {
      return {CsvColumn::field, static_cast<Field>(i), {}};
    }
  }
  for (const Alias& alias : aliases) {
    if (key == alias.key) return {CsvColumn::field, alias.field, {}};
  }
  for (std::string_view name : full_names) {
    if (key == name) return {CsvColumn::full_name, Field::first_name, {}};
  }
  for (const Placeholder& placeholder : placeholders) {
    if (key == placeholder.key) return {CsvColumn::none, Field::first_name, placeholder.value};
  }
  return {};
}

}  // namespace nw::interchange
