// abook's address-book file, as its own documentation describes it: a "[format]" section, then
// one "[N]" section per contact of "key=value" lines (name, email as a comma-separated list,
// address, address2, city, state, zip, country, phone, workphone, mobile, fax, nick, url, notes,
// anniversary, groups, custom fields of any key); lines starting with "#" are comments.
//
// Reading: name is split at its last blank into the first and last name; the first e-mail of
// the list is the contact's, the others are left out; the phone is phone, else mobile, else
// workphone, the others left out; every other key with a value is left out, named by its key. A
// file with no contact section is refused at its first line unless it is only a header.
// Writing: the header abook writes, then a section per contact with name, email, address,
// city, state, zip and phone; values are file text with line breaks made blanks, since a value
// is one line.
#pragma once

#include <string>
#include <string_view>

#include "contacts/contact.h"
#include "interchange/encoding.h"
#include "interchange/read_contacts.h"

namespace nw::interchange {

// True when the text starts as an abook file does ("# abook addressbook file" or "[format]").
bool looks_like_abook(std::string_view text);
ReadContacts read_abook(std::string_view text);

void append_abook_header(std::string& out);
// Appends the contact's section; `index` is its number in the file, from 0.
void append_abook_entry(std::string& out, const contacts::Contact& contact, size_t index,
                        Encoding legacy = Encoding::windows_1252);

}  // namespace nw::interchange
