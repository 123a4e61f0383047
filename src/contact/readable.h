// A card's details as a person reads them: one labelled line a detail, in the card's order.
//
// The same lines serve `namewell show` and the browser's contact view, so both name and write a
// detail alike: structured values (addresses, organisations) with their parts joined by ", ",
// lists (categories, nicknames) by ", ", inline pictures by their size, and each e-mail, phone
// and address followed by its types and preference, "(home, work, preferred)". The names (N,
// FN) and Apple's labels are left out: the contact's own name says them. Texts are UTF-8 as the
// details hold them, not yet made safe for a terminal.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "contact/card.h"

namespace nw::contact {

struct ReadableLine {
  std::string label;  // "E-mail", "Birthday", or the property's name for one not known here
  std::string value;
};

std::vector<ReadableLine> readable_lines(std::span<const Property> details);
// The one line of a detail; nothing for those left out (N, FN, X-ABLABEL).
std::optional<ReadableLine> readable_line(const Property& property);

// A detail's label alone, and its types as "(home, work, preferred)" (empty when it has none).
std::string readable_label(const Property& property);
std::string readable_types(const Property& property);

}  // namespace nw::contact
