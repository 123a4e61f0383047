// mutt's aliases, as its manual describes them: "alias KEY ADDRESS" lines, ADDRESS an RFC 5322
// address list ("Ann Lee <ann@example.org>").
//
// Writing: one line per contact with an e-mail address (the others have nothing to alias):
// "alias KEY NAME <EMAIL>", KEY the names in lower case joined by "-" (blanks and the
// characters mutt's alias keys cannot hold made "-"), made unique with "-2", "-3", ...; NAME is
// "First Last", or "Last, First" where only that form reads back as the same two names (a last
// name of several words, a comma in a name); a name holding a character RFC 5322 gives a
// meaning is quoted.
// Reading: every "alias" line gives a contact of its first mailbox: the display name's first and
// last name (mail_message.h), else the key as first name; other lines (set, comments, source)
// are passed over and noted, blank ones silently. A file without an alias line is refused.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "contact/contact.h"
#include "interchange/encoding.h"
#include "interchange/read_contacts.h"

namespace nw::interchange {

bool looks_like_mutt_aliases(std::string_view text);
ReadContacts read_mutt_aliases(std::string_view text);

// Appends the contact's alias line; `keys` holds the keys written so far (made unique by it).
void append_mutt_alias(std::string& out, const contacts::Contact& contact,
                       std::unordered_set<std::string>& keys,
                       Encoding legacy = Encoding::windows_1252);

}  // namespace nw::interchange
