// Whole cards in vCard: the details a read card gives, and a card written from a contact and its
// details.
//
// details_of_card() keeps every property of the card but BEGIN, END, VERSION and PRODID, in the
// card's order (but for what values_left_out() names), with its group, name, parameters and
// value as read (2.1's quoted-printable and CHARSET already decoded by the reader, so the value
// is UTF-8; a raw line break it decoded is escaped as "\n").
//
// append_card() writes BEGIN, VERSION, PRODID, then the details brought in step with the fields
// (contact::keep_in_step), each as it came, with a UID (the card's own, else the given one), an N
// and an FN first where the details have none, and END; lines as the vCard writer lays them out.
// A contact without details is written exactly as append_vcard() writes it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contact/card.h"
#include "interchange/vcard_property.h"
#include "interchange/vcard_reader.h"
#include "interchange/vcard_writer.h"

namespace nw::interchange {

std::vector<contact::Property> details_of_card(const VcardCard& card);
// The same, taking the card's properties (their texts moved, not copied: the card is left
// without them, its contact as it was) for a caller that needs no more of it.
std::vector<contact::Property> take_details_of_card(VcardCard& card);
// What of the card its details cannot hold: a card nested in 2.1's AGENT, whose lines the reader
// left out, is left out with its AGENT property.
std::vector<InputError> values_left_out(const VcardCard& card);

contact::Property detail_of(const VcardProperty& property);
VcardProperty vcard_property_of(const contact::Property& detail);

// The details of the contact brought in step with its fields (given as stored: they are taken
// as file text first).
std::vector<contact::Property> details_in_step(const contact::Contact& contact,
                                               std::vector<contact::Property> details,
                                               Encoding legacy);

void append_card(std::string& out, const contact::Contact& contact,
                 std::span<const contact::Property> details, std::string_view uid,
                 const VcardWriteOptions& options = {});

}  // namespace nw::interchange
