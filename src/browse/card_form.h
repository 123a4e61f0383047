// The form's lines beyond the eight fields: a contact's details as texts to edit, and back.
//
// Each e-mail, phone and address is a line with its types beside it ("home, work"); the
// preferred one of each keeps its value in the eight fields (phone, e-mail, street to zip code),
// so only its types are a line here. Then one line each for the organisation, title, nickname,
// birthday, anniversary, note, web address and categories (the first of each; more are kept as
// they are). Lists (nicknames, categories) are written "a, b"; an address "street; city; state;
// zip code; country" and an organisation "name; unit" by their parts.
//
// Guarantees of card_details():
// - A line left as it was opened leaves its detail byte for byte as stored; a detail no line
//   shows (a photo, a UID, any property not known here) is kept untouched, in its place.
// - A line emptied or removed removes its detail; a line added with text adds one, after the
//   last of its kind. Types are rewritten only when their line was changed, and a preference
//   the detail had is kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "contact/card.h"
#include "terminal/field_editor.h"

namespace nw::browse {

struct DetailLine {
  std::string name;            // the property: EMAIL, TEL, ADR, ORG, TITLE, NICKNAME, BDAY, ...
  std::optional<size_t> from;  // the detail it edits (an index into the details); none: new
  bool preferred = false;      // the preferred EMAIL, TEL or ADR: its value is in the fields
  bool removed = false;        // taken out of the form: its detail goes
  terminal::FieldEditor value;
  terminal::FieldEditor types;  // EMAIL, TEL and ADR only
  std::string value_before;     // the texts as the form was opened on them
  std::string types_before;
};

// True for the properties that are lists in the form (a line each, with types).
bool is_list_detail(const std::string& name);
// The label of a line's value in the form ("E-mail", "Birthday").
std::string line_label(const DetailLine& line);

// The lines for details that are in step with the contact's fields.
std::vector<DetailLine> detail_lines(const std::vector<contact::Property>& details);
// A new, empty line of that kind.
DetailLine new_line(const std::string& name);
// True when some line was changed, added with text or removed.
bool lines_changed(const std::vector<DetailLine>& lines);
// The details the lines make of the details they were made from (see the guarantees).
std::vector<contact::Property> card_details(const std::vector<contact::Property>& details,
                                            const std::vector<DetailLine>& lines);

}  // namespace nw::browse
