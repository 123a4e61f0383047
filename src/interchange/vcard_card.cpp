// Whole cards in vCard (see vcard_card.h).
#include "interchange/vcard_card.h"

#include <algorithm>
#include <utility>

#include "interchange/encoding.h"
#include "interchange/file_text.h"
#include "interchange/vcard_text.h"

namespace nw::interchange {

using namespace std::string_view_literals;

namespace {

// append_card writes these lines itself, so keeping them as details would put them into a card
// twice.
bool is_envelope(std::string_view name) {
  return name == "BEGIN" || name == "END" || name == "VERSION" || name == "PRODID";
}

// Details hold UTF-8, so the stored fields are brought to that form before they are set against
// details or written beside them.
contact::Contact as_file_text(const contact::Contact& contact, Encoding legacy) {
  contact::Contact utf8;
  for (size_t i = 0; i < contact::field_count; ++i) {
    append_as_file_text(utf8.fields[i], contact.fields[i], legacy);
  }
  return utf8;
}

// The comparison is exact and relies on the upper-case names the reader gives: a detail named
// "uid" would not count as a UID.
bool has_named(std::span<const contact::Property> details, std::string_view name) {
  return std::any_of(details.begin(), details.end(),
                     [name](const contact::Property& p) { return p.name == name; });
}

}  // namespace

contact::Property detail_of(const VcardProperty& property) {
  // A raw line break (which quoted-printable decodes) as the escape every writer gives it.
  std::string value;
  append_line_breaks_escaped(value, property.value);
  // The property's line and byte range are dropped, as a detail no longer refers to the input it
  // was read from.
  contact::Property detail{property.group, property.name, {}, std::move(value)};
  detail.params.reserve(property.params.size());
  for (const VcardParam& param : property.params) {
    detail.params.push_back(contact::Param{param.name, param.values});
  }
  return detail;
}

// The way back from detail_of. Line, begin and end stay 0, and the value is passed on still
// escaped.
VcardProperty vcard_property_of(const contact::Property& detail) {
  VcardProperty property;
  property.group = detail.group;
  property.name = detail.name;
  property.value = detail.value;
  property.params.reserve(detail.params.size());
  for (const contact::Param& param : detail.params) {
    property.params.push_back(VcardParam{param.name, param.values});
  }
  return property;
}

namespace {

// detail_of, the property's texts moved into the detail.
contact::Property detail_taken(VcardProperty&& property) {
  // A value with a raw line break has to be rewritten, so it takes the copying way. The test comes
  // before anything is moved, and detail_of therefore still sees the whole property.
  if (property.value.find('\n') != std::string::npos ||
      property.value.find('\r') != std::string::npos) {
    return detail_of(property);
  }
  contact::Property detail{
      std::move(property.group), std::move(property.name), {}, std::move(property.value)};
  detail.params.reserve(property.params.size());
  for (VcardParam& param : property.params) {
    detail.params.push_back(contact::Param{std::move(param.name), std::move(param.values)});
  }
  return detail;
}

}  // namespace

// Must come after any use of the card's properties: the indexes in its mapping point into the list
// that is emptied here.
std::vector<contact::Property> take_details_of_card(VcardCard& card) {
  const bool nested_agent = !values_left_out(card).empty();
  std::vector<contact::Property> details;
  details.reserve(card.properties.size());
  for (VcardProperty& property : card.properties) {
    if (is_envelope(property.name) || (nested_agent && property.name == "AGENT"sv)) continue;
    details.push_back(detail_taken(std::move(property)));
  }
  // The moved-from properties are dropped, but the list keeps its room, which the reader hands to
  // the next card when this runs inside its taker.
  card.properties.clear();
  return details;
}

std::vector<contact::Property> details_of_card(const VcardCard& card) {
  const bool nested_agent = !values_left_out(card).empty();
  std::vector<contact::Property> details;
  details.reserve(card.properties.size());
  for (const VcardProperty& property : card.properties) {
    // One entry from values_left_out is enough to drop every AGENT property of the card, not just
    // the one on that entry's line.
    if (is_envelope(property.name) || (nested_agent && property.name == "AGENT"sv)) continue;
    details.push_back(detail_of(property));
  }
  return details;
}

std::vector<InputError> values_left_out(const VcardCard& card) {
  std::vector<InputError> left_out;
  for (const InputError& value : card.left_out) {
    // The reader notes a property without a contact field under its own name. Others noted so,
    // such as a NOTE, are still whole among the details, so they are not reported here.
    if (value.reason == "AGENT"sv) left_out.push_back(value);
  }
  return left_out;
}

// The list is taken by value, changed in place and returned, so a caller that moves its details in
// avoids a copy.
std::vector<contact::Property> details_in_step(const contact::Contact& contact,
                                               std::vector<contact::Property> details,
                                               Encoding legacy) {
  contact::keep_in_step(as_file_text(contact, legacy), details);
  return details;
}

void append_card(std::string& out, const contact::Contact& contact,
                 std::span<const contact::Property> details, std::string_view uid,
                 const VcardWriteOptions& options) {
  if (details.empty()) {
    append_vcard(out, contact, uid, options);
    return;
  }
  const contact::Contact utf8 = as_file_text(contact, options.legacy);
  // The caller's details are read-only, so the changes are made to a copy.
  std::vector<contact::Property> in_step(details.begin(), details.end());
  contact::keep_in_step(utf8, in_step);
  out += "BEGIN:VCARD\r\n";
  out += options.version == VcardVersion::v4_0 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n";
  out += "PRODID:-//Namewell//Namewell//EN\r\n";
  // The tests for UID, N and FN look at the list after keep_in_step, so what that call changed
  // counts. If it holds a TEL alone and uid is "u1", the lines come out as UID, N, FN, TEL; with
  // an empty uid there is no UID line.
  if (!has_named(in_step, "UID") && !uid.empty()) {
    // The given uid is plain text and needs escaping, unlike the values of details.
    append_property(out, VcardProperty{{}, "UID", {}, escaped(to_utf8(uid, options.legacy))});
  }
  if (!has_named(in_step, "N")) append_property(out, VcardProperty{{}, "N", {}, name_value(utf8)});
  if (!has_named(in_step, "FN")) {
    append_property(out, VcardProperty{{}, "FN", {}, escaped(formatted_name(utf8))});
  }
  for (const contact::Property& detail : in_step) {
    // These values are already escaped; escaping them again would double their backslashes.
    append_property(out, vcard_property_of(detail));
  }
  out += "END:VCARD\r\n";
}

}  // namespace nw::interchange
