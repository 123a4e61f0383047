// The options of a contact's details that add and edit take, and applying them.
//
// Guarantees:
// - They apply in the order the words give them, after the field options, to the details
//   brought in step with the fields first (contact::keep_in_step), and leave the two in step:
//   an e-mail or phone added to a contact without one becomes its field too, and removing the
//   one the field holds gives the field the next preferred one (or empties it).
// - --type T gives the TYPE of the --add-email or --add-phone just before it.
// - --org, --title, --nickname, --note, --url, --birthday and --anniversary set that property
//   (replacing the card's first one; an empty value removes it); --category adds a category and
//   --remove-category takes one away. Values are text and are escaped as vCard text.
// - A date is YYYY-MM-DD, or --MM-DD for one without a year, and must be a day of the calendar.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "contact/card.h"

namespace nw::cli {

// Appends the detail options to a command's syntax.
void add_detail_options(CommandSyntax& syntax);
// True when the words hold any detail option.
bool has_detail_options(const ParsedOptions& options);
// Applies the detail options; false, with the one-line reason in *error, when a value is
// refused (a date that is none, an e-mail or phone to remove that the contact does not have, a
// --type after no address or number).
bool apply_detail_options(const ParsedOptions& options, contact::Contact& fields,
                          std::vector<contact::Property>& details, std::string* error);
// True when text is a date as the options take it: YYYY-MM-DD or --MM-DD, a day of the calendar.
bool is_card_date(std::string_view text);

}  // namespace nw::cli
