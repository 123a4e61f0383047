// LDIF (RFC 2849) of contacts, as Thunderbird writes and reads its address books.
//
// Reading: records separated by blank lines; a line starting with one blank continues the one
// before; "#" lines are comments; "attr:: " values are base64, "attr:< " (a URL) is left out;
// attribute names match in any case and their options (";lang-en") are ignored. givenName and sn
// give the names (else cn split at its last blank); mail the e-mail (mozillaSecondEmail and
// further ones left out); the phone is telephoneNumber, else homePhone, else mobile (or
// cellphone), the others left out; the address is the home one (mozillaHomeStreet,
// mozillaHomeLocalityName, mozillaHomeState, mozillaHomePostalCode) where given, else the work
// one (street, l, st, postalCode; abook's streetaddress, locality, postalcode); o (the
// organisation) is the last name of an entry that nothing else names. dn, objectclass,
// version, changetype and modifytimestamp carry no value of a contact; every other attribute is
// left out by its name. An input without a record is refused.
// Writing: "version: 1", then a record per contact as Thunderbird writes it: dn
// "cn=NAME,mail=EMAIL" (RFC 4514 escapes; a contact without a name is named there by its
// e-mail, else its phone), its objectclasses, givenName, sn, cn (only for a name), mail,
// homePhone and the mozillaHome address; a value that is not a SAFE-STRING (non-ASCII, a line
// break, a leading blank, ":" or "<", a trailing blank) is written base64.
#pragma once

#include <string>
#include <string_view>

#include "contact/contact.h"
#include "interchange/encoding.h"
#include "interchange/read_contacts.h"

namespace nw::interchange {

bool looks_like_ldif(std::string_view text);
ReadContacts read_ldif(std::string_view text);

void append_ldif_header(std::string& out);
void append_ldif_record(std::string& out, const contacts::Contact& contact,
                        Encoding legacy = Encoding::windows_1252);

}  // namespace nw::interchange
