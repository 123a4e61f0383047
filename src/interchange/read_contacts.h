// What the readers of the migration formats (abook.h, mutt_alias.h, ldif.h) give: each contact
// with the values it has no field for, what was passed over, and the refusal of an input in which
// nothing could be read. A reader of more details extends ReadContact; import takes them alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contact/contact.h"
#include "interchange/input_error.h"

namespace nw::interchange {

struct ReadContact {
  contacts::Contact contact;         // UTF-8, without control characters but tab
  std::vector<InputError> left_out;  // each value without a field: its line and its kind
  size_t line = 0;                   // where the entry begins
};

struct ReadContacts {
  std::vector<ReadContact> contacts;
  std::vector<InputError> skipped_lines;  // lines that were passed over, with why
  std::optional<InputError> error;        // nothing could be read: where and why
};

// The text without the blanks and tabs at its ends, and the CRs at its end (a line of a file
// with CR LF line ends, or a value of one).
std::string_view line_trimmed(std::string_view text);
// A value as a contact field holds it: UTF-8 (Windows-1252 where it is not), control characters
// removed and line breaks made blanks.
std::string field_text(std::string_view value);
// The first and last name of a whole name split at its last blank or tab ("Mary Ann Ray": Mary
// Ann, Ray); one word is a first name.
void set_split_name(contacts::Contact& contact, std::string_view name);

}  // namespace nw::interchange
