// The people a mail message names in its header: the mailboxes of From (and of To and Cc when
// asked), as `namewell add-email` takes them from a mail client's pipe.
//
// Guarantees:
// - The header ends at the first empty line; folded lines are unfolded; field names match in
//   any case; every From (To, Cc) field is read, so a message with several From gives each.
// - Address lists are read by RFC 5322's forms: "Name <addr>", a bare address, "addr (Name)"
//   (the comment is the name when there is no other), quoted names with commas and escapes,
//   nested comments, and groups ("Team: a@x, B <b@y>;", "undisclosed-recipients:;") whose
//   members are read and whose name is not a person's.
// - Names are decoded from RFC 2047 encoded words (B and Q, any charset the program or the
//   platform converts; adjacent encoded words join without the space between them); an encoded
//   word in a charset no one converts stays as written. Header bytes that are not UTF-8 are read
//   as Windows-1252. The result is UTF-8 with control characters removed.
// - Each address is given once, the first time it appears (compared ignoring ASCII case); an
//   item that is not "local@domain" (no "@", a part missing, a blank or bracket in the domain,
//   what is left of a quote that was never closed) is no address and is left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interchange/encoding.h"

namespace nw::interchange {

struct Mailbox {
  std::string name;     // the display name, decoded; empty when the message gives none
  std::string address;  // the address itself (local@domain), as written
};

struct MessagePeople {
  std::vector<Mailbox> mailboxes;  // From's first, then To's and Cc's when asked
  bool has_header = false;         // false: the text holds no header field at all
};

// The mailboxes of the message's From fields, and with also_recipients those of To and Cc.
MessagePeople message_people(std::string_view message, bool also_recipients,
                             CharsetConverter convert);

// The mailboxes of one address list ("Ann <a@x>, b@y"), by the same rules.
std::vector<Mailbox> address_list(std::string_view text, CharsetConverter convert);

// The first and last name a display name gives: "Lee, Ann" is Ann Lee; otherwise the last word is
// the last name and the words before it the first name; a single word (or a lone comma) is a
// first name.
std::pair<std::string, std::string> names_of(std::string_view display_name);

}  // namespace nw::interchange
