// Reading vCard 2.1, 3.0 and 4.0: several cards per input, each mapped onto a contact.
//
// Accepted: CRLF or LF line ends; folded lines (a line end followed by a blank or a tab: vCard
// 3.0 and 4.0 drop that one character, 2.1 keeps it); property groups ("item1.EMAIL");
// parameters with lists and quoted values, and 2.1's parameters without a name ("TEL;HOME");
// 2.1's QUOTED-PRINTABLE with soft line breaks and BASE64 values running over several lines;
// CHARSET= UTF-8, ISO-8859-1, ISO-8859-15, Windows-1252 and US-ASCII; blank lines; a UTF-8 byte
// order mark; cards without VERSION. Values without CHARSET follow the exchange rule of
// encoding.h, so every value read is UTF-8.
//
// Mapping: N gives the last and first name (a card without N splits FN at its last blank); the
// preferred ADR, TEL and EMAIL (lowest PREF=, or TYPE=PREF, else the first) give street, city,
// state, zip code, phone and e-mail ("tel:" and "mailto:" taken off the front unless the
// property has VALUE=text). Every other property, and every non-empty component of N
// and ADR that has no field, counts once as "did not fit"; VERSION, UID, N, FN, PRODID, REV and
// KIND:individual never count.
//
// Malformed input (BEGIN without END, END without BEGIN, a nested BEGIN, a content line without
// a colon or outside a card, a bad property name, an unterminated quote, a bad quoted-printable
// sequence, an unknown CHARSET or VERSION) gives an error with its line and no cards. The
// reader is linear in the size of its input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/contact.h"
#include "interchange/encoding.h"
#include "interchange/input_error.h"
#include "interchange/vcard_property.h"

namespace nw::interchange {

// Which properties of a card the contact came from, as indexes into its properties.
struct VcardMapping {
  static constexpr size_t none = static_cast<size_t>(-1);
  size_t n = none;
  size_t fn = none;
  size_t adr = none;
  size_t tel = none;
  size_t email = none;
};

struct VcardCard {
  contacts::Contact contact;              // UTF-8
  std::string uid;                        // unescaped; empty when the card has none
  std::string version;                    // as written; empty when the card names none
  std::vector<VcardProperty> properties;  // every content line between BEGIN and END, in order
  VcardMapping mapping;
  size_t did_not_fit = 0;
  size_t line = 0;   // the BEGIN line
  size_t begin = 0;  // the card's bytes in the input: from BEGIN to after END's line end
  size_t end = 0;
  size_t end_line_begin = 0;  // where the END line starts
};

struct VcardReadResult {
  std::vector<VcardCard> cards;  // empty when there is an error
  std::optional<InputError> error;
};

VcardReadResult read_vcards(std::string_view text, Encoding legacy = Encoding::windows_1252);

// The name fields from a formatted name: split at the last blank, the part before it the first
// name; a name without a blank is a first name.
void split_formatted_name(std::string_view formatted, std::string& first, std::string& last);

}  // namespace nw::interchange
