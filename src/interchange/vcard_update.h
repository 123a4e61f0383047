// Updating a card written by another program with a contact's new fields, for two-way sync.
//
// Only what the address book stores changes: N's last and first name (its other components
// kept), FN (rewritten only when a name changed), the mapped ADR's street, city, state and zip
// code (its PO box, extended address and country kept), and the mapped TEL and EMAIL values.
// A property whose values are unchanged is kept byte for byte; so is every other property,
// line, group and parameter, in its place. A card that already reads as the contact given comes
// back byte for byte, however this program would have written it (a card named by its FN alone,
// an empty N). A removed property never joins its neighbours: where the reader would take the
// line after it into the property before it (vCard 2.1's base64 lines and backslash lines), a
// blank line takes its place, and a line before it that ends in a lone CR keeps that CR as its
// whole line end (an LF after it would make them one). A field that was empty and now is not gets
// a new property before END; a mapped TEL or EMAIL whose field became empty is removed, and so is
// the mapped ADR when none of its components is left, unless the card has another property of
// that name: then it stays with an empty value, so that the other does not take its place.
//
// The card reads back as exactly the contact given, as file text (file_text.h): a rewritten
// property loses its ENCODING (its value is plain text now), a TEL or EMAIL keeps its URI form or
// VALUE=text and is marked VALUE=text when its new text starts with the scheme the reader takes
// off, and the kept components of N and ADR are escaped again when joined. New lines use the card's
// own line end; in a vCard 2.1 card they are not folded, since 2.1 keeps the blank a fold begins
// with, and a value written there that holds more than ASCII says CHARSET=UTF-8, since a 2.1
// reader takes a value without one for ASCII.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "contact/contact.h"
#include "interchange/encoding.h"
#include "interchange/input_error.h"

namespace nw::interchange {

struct VcardUpdate {
  std::string text;  // the whole updated input; empty when there is an error
  std::optional<InputError> error;
};

// `card_text` must hold exactly one card (as a vdir file does); text around it is kept. With a
// revision (a timestamp), a card whose fields change gets it as its REV: its first REV
// rewritten, or a new one before END; a card whose fields stay is returned as it was.
VcardUpdate update_vcard(std::string_view card_text, const contacts::Contact& contact,
                         Encoding legacy = Encoding::windows_1252, std::string_view revision = {});

}  // namespace nw::interchange
