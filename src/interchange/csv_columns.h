// Which contact field a CSV column holds, by its header name.
//
// Names are matched ignoring case, blanks, '-', '_', '.', '/' and parentheses: our own field names,
// and the column names of the usual spreadsheet and mail-client exports (Outlook in English, German
// and French, Google, Thunderbird, Apple, LinkedIn, and plain ones such as "Email", "Phone" or
// "Zip"). Of the phone columns, "Primary Phone" ranks first, the mobile ones second, the rest
// ("Home Phone" and others) after them. Some columns that map to nothing have a
// placeholder: the value Outlook writes there when the contact says nothing ("Normal" priority,
// birthday "0/0/00"), which is no data and so never counts as "did not fit".
#pragma once

#include <optional>
#include <string_view>

#include "contact/contact.h"

namespace nw::interchange {

// A column that gives no field may still name a contact that has no name (see csv.h).
enum class CsvColumn { field, full_name, nickname, organization, none };

struct CsvColumnMeaning {
  CsvColumn kind = CsvColumn::none;
  contacts::Field field = contacts::first_name;  // when kind is field
  int rank = 1;  // when several columns give one field, the filled one of lowest rank wins
  std::string_view placeholder;  // when kind is none; empty if there is none
};

CsvColumnMeaning csv_column_meaning(std::string_view header_name);

}  // namespace nw::interchange
