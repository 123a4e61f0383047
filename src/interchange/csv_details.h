// The details a CSV row of a mail client's export holds beyond the eight fields: every e-mail,
// phone and address column with its type, organisation, department, title, birthday,
// anniversary, nickname, notes, web pages and labels, as vCard properties.
//
// Known layouts (names matched as csv_columns.h matches them):
// - Google: "E-mail N - Type/Value", "Phone N - Type/Value", "Address N - Type/Street/City/PO
//   Box/Region/Postal Code/Country/Extended Address", "Organization N - Name/Title/Department",
//   "Website N - Value", "Birthday", "Notes", "Nickname", "Labels" or "Group Membership" (values
//   " ::: " apart; a type "* Home" is the preferred one, and "* myContacts" is no label).
// - Outlook: "E-mail Address", "E-mail 2 Address", "E-mail 3 Address", the phones by their
//   place ("Business Phone", "Home Phone 2", "Mobile Phone", "Business Fax", ...), the Home,
//   Business and Other addresses, "Company", "Department", "Job Title", "Birthday" and
//   "Anniversary" (M/D/YYYY), "Notes", "Categories" (';' apart), "Web Page".
// - Thunderbird: "Primary Email", "Secondary Email", "Work Phone", "Home Phone", "Mobile
//   Number", "Fax Number", "Pager Number", the Home and Work addresses ("Home Address", "Home
//   Address 2", ... "Work Country"), "Organization", "Department", "Job Title", "Birth Year",
//   "Birth Month", "Birth Day", "Notes", "Web Page 1/2".
// - Apple and LinkedIn exports use the names above ("Email Address", "Company", "Position",
//   "URL").
// The details list every e-mail, phone and address, the one the contact's field holds first among
// its kind, so the details agree with the fields as the reader chose them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "contact/card.h"

namespace nw::interchange {

struct CsvCell {
  size_t column;     // its column in the header
  std::string text;  // UTF-8, not empty
};

struct CsvDetails {
  std::vector<contact::Property> details;
  std::vector<size_t> placed;  // the columns whose cells the details hold
};

// The details of one row from its header's names and its non-empty cells, in column order.
CsvDetails csv_details(std::span<const std::string> header, std::span<const CsvCell> cells,
                       const contacts::Contact& fields);

}  // namespace nw::interchange
