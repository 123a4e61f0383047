// A person's whole card, and the rules of one contact that every way in and out shares.
//
// A card is the contact's eight fields and its details: every property the card had (e-mails,
// phones and addresses with their types and preference, organisation, title, birthday, note,
// UID, photo, and every property no one here interprets), each with its group, name, parameters
// and value, in the card's order. Values are UTF-8 and escaped as in a vCard 3.0 or 4.0 content
// line, so a property is written back exactly as it came.
//
// The eight fields stay the truth for what they hold: keep_in_step() makes the details say what
// the fields say (the preferred EMAIL, TEL and ADR, and the names), and touches nothing else.
// Store-free: pure functions over bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contact/contact.h"

namespace nw::contact {

struct Param {
  std::string name;                 // upper case
  std::vector<std::string> values;  // as written, without quotes
  bool operator==(const Param&) const = default;
};

struct Property {
  std::string group;  // "item1" of "item1.EMAIL", else empty
  std::string name;   // upper case
  std::vector<Param> params;
  std::string value;  // UTF-8, escaped
  bool operator==(const Property&) const = default;
};

struct Card {
  Contact contact;
  std::vector<Property> details;  // empty for a contact that has only its eight fields
};

// The rule of "the same person": two contacts are the same when their first and last names are
// equal byte for byte, or, when neither has a name, when all of their fields are.
std::string same_person_key(const Contact& contact);

// The UID of a card: its UID property's value (unescaped), else the one its names give (a UUID
// made from the names, so that the same names always export with the same UID). `names_key` is
// the first and last name, as the card carries them, joined by a NUL.
std::string uid_from_names(std::string_view names_key);
std::optional<std::string> uid_of(std::span<const Property> details);

// The merge of an incoming contact's fields into a stored one: each field the incoming contact
// has replaces the stored one; an empty incoming field keeps the stored one.
Contact merged_fields(const Contact& stored, const Contact& incoming);
// The same merge over details: the incoming card's properties, in its order, then each stored
// property whose name the incoming card has none of.
std::vector<Property> merged_details(const std::vector<Property>& stored,
                                     const std::vector<Property>& incoming);

// The details of two contacts made one (the kept card and one merged into it): the kept card's
// properties, in its order, then each of the other's that the kept card does not hold already
// (the same e-mail address ignoring case, the same phone digits, else the same name and
// value), without its preference, so the kept card's preferred ones stay preferred. The kept
// card's UID, N, FN, REV, PRODID and VERSION stand; a property a card has once (BDAY, KIND,
// ...) comes from the other as it is when the kept card has none, else as a NOTE that says what
// it was ("Birthday: 1981-05-13"), so nothing of the other card is lost. The other card's
// groups that the kept card uses too are renamed to labels neither uses, so the other's
// "item1.X-ABLabel" never labels the kept card's "item1.EMAIL"; a group's X-ABLabel comes
// exactly when a property of its group comes.
std::vector<Property> joined_details(const std::vector<Property>& kept,
                                     const std::vector<Property>& other);

// True when the two say the same: e-mail addresses ignoring case, phone numbers by their
// digits, any other property of the same name by its value.
bool same_detail(const Property& a, const Property& b);

// The three-way merge of one card's details: the two versions of a sync (`kept`, the side that
// wins a conflict, and `other`) against what they were at the last sync (the base).
//
// The base is kept as a hash of each of its values alone (details_base: 32 bits each, sorted),
// so that the sync state holds a few bytes a property and never a second copy of the card; a
// value is one property, but a list property (CATEGORIES, NICKNAME) is one value each element
// of its list. A value "in the base" is one whose hash the base holds (two different values
// share a hash once in 4 billion).
//
// The rules, per property:
// - a property a card holds once (N, FN, KIND, BDAY, ANNIVERSARY, GENDER, NOTE, ORG, TITLE,
//   ROLE, PHOTO, LOGO, TZ, GEO, X-ABSHOWAS), where neither side holds more than one: unchanged
//   on one side (in the base), the other side's (its removal included); changed or added on
//   one side and removed on the other, the changed one; changed on both sides to the same
//   value, that one; changed on both sides differently, kept's, and its name is a conflict.
// - any other property is a set of values: a value both sides hold stays; one a side added
//   (not in the base) comes in; one in the base that a side no longer holds is removed (an
//   edit is the old value removed and the new one added, so an edit on one side and a removal
//   on the other keep the edit). Where both sides added the same detail (same_detail)
//   differently, kept's stays and its name is a conflict.
// Order: kept's order, then what comes from other in other's order; a list property's values
// of one group, name and parameters joined again into one property where the first was. A
// group ("item1" of "item1.EMAIL") that both sides use and that is new on both (none of its
// values in the base) names two things: other's is renamed to a label neither side uses.
using DetailsBase = std::vector<uint32_t>;
DetailsBase details_base(std::span<const Property> details);

struct MergedDetails {
  std::vector<Property> details;
  std::vector<std::string> conflicts;  // the names of the properties changed differently
};
MergedDetails merged_three_way(const DetailsBase& base, std::span<const Property> kept,
                               std::span<const Property> other);

// Makes the EMAIL, TEL and ADR that say what the UTF-8 fields say (as joined_details compares
// them; an address by its street, city, state and zip code) the preferred ones: each goes
// before the others of its name, which lose their preference (PREF= and TYPE=PREF). Then
// keep_in_step() changes no other property's value. For a field none says, a new empty
// property of its name takes that place, for keep_in_step() to fill. Empty fields change nothing.
void prefer_fields(const Contact& utf8_contact, std::vector<Property>& details);

// The index of the preferred property of that name: the lowest PREF= (1 to 100), else the first
// with TYPE=PREF, else the first; nothing when there is none.
std::optional<size_t> preferred(std::span<const Property> details, std::string_view name);

// The first and last name a card gives, by the one naming rule (the vCard reader names cards by
// it too): none for the card written for a contact without names (an N without names and an FN
// made of its other fields: its e-mail, else its phone, else the first part of its address it
// has; also beside an ORG); else N's given and family name; for a company card (one whose N
// names no one, with KIND:org or X-ABShowAs:COMPANY, or an N that is there but empty beside an
// ORG) its FN, else its ORG, as one first name; else FN (or NICKNAME's first value) split at
// its last blank or tab, the part before it the first name; else the ORG, the e-mail address
// or the phone number as the last name whole; blanks and tabs around those are left out.
std::pair<std::string, std::string> names_of(std::span<const Property> details);
// True when the card is a company's (see names_of).
bool is_company(std::span<const Property> details);

// Makes the details agree with the UTF-8 fields: the preferred EMAIL and TEL take the field's
// value (added when the field is set and there is none, removed when the field is empty), the
// preferred ADR its street, city, state and zip code (its other parts kept), and N and FN the
// names when the names the details give differ from the fields'. Nothing else changes.
void keep_in_step(const Contact& utf8_contact, std::vector<Property>& details);

// The eight fields that a card's details give: the names of names_of(), the preferred EMAIL's
// and TEL's values and the preferred ADR's parts, unescaped.
Contact fields_of(std::span<const Property> details);

// A structured value's components, split at each ';' not escaped, each unescaped; and back.
std::vector<std::string> components_of(std::string_view value);
std::string value_of_components(std::span<const std::string> components);
// Escapes and unescapes one text value ('\\', ',', ';' and line breaks as "\n").
std::string escaped_text(std::string_view text);
std::string unescaped_text(std::string_view value);

// The parameters as one text, as a content line writes them ("TYPE=home,work;PREF=1", values
// holding ':', ';' or ',' quoted, '"' written "^'"), and back: the form details are stored in.
std::string params_text(std::span<const Param> params);
std::vector<Param> params_of(std::string_view text);

// The property's value for a parameter name, or null.
const Param* find_param(const Property& property, std::string_view name);
// True when some TYPE value of the property equals `type`, ignoring case.
bool has_type(const Property& property, std::string_view type);
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace nw::contact
