// Writing vCards (see vcard_writer.h).
#include "interchange/vcard_writer.h"

#include "interchange/file_text.h"
#include "interchange/vcard_text.h"

namespace nw::interchange {
namespace {

using contacts::Contact;
using contacts::Field;

// Builds a whole vCard from a contact and appends it to a string. append_vcard first converts the
// fields to file text, then writes the lines in a fixed order, taking their values from helpers
// that read the converted copy. Values reach a line either as plain text, escaped on the way, or
// already escaped and joined, and must not be escaped twice. Several of the helpers also serve the
// card updater, so a change in them changes updated cards too.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

void append_text_line(std::string& out, std::string_view name, std::string_view text) {
  std::string line(name);
  line += ':';
  append_escaped(line, text);
  append_folded(out, line);
}

// For values whose ';' separate components: append_text_line would escape these and make one
// component of them all.
void append_raw_line(std::string& out, std::string_view name, std::string_view value) {
  std::string line(name);
  line += ':';
  line += value;
  append_folded(out, line);
}

}  // namespace

// Ignores case, so "TEL:" counts as "tel:"; a text shorter than the scheme never matches.
bool starts_with_scheme(std::string_view text, std::string_view scheme) {
  return text.size() >= scheme.size() && equal_ignoring_case(text.substr(0, scheme.size()), scheme);
}

VcardProperty contact_property(std::string_view name, std::string_view scheme,
                               std::string_view text) {
  VcardProperty property;
  property.name = name;
  // Without VALUE=text the reader would take the scheme off, and a phone stored as "tel:123" would
  // come back as "123".
  if (starts_with_scheme(text, scheme)) property.params.push_back({"VALUE", {"text"}});
  property.value = escaped(text);
  return property;
}

bool has_address(const Contact& contact) {
  return !contact[Field::street].empty() || !contact[Field::city].empty() ||
         !contact[Field::state].empty() || !contact[Field::zip_code].empty();
}

std::string formatted_name(const Contact& c) {
  // With one name missing the joining blank is left at an end, and trimming takes it off: " Doe"
  // gives "Doe".
  std::string names = c[Field::first_name] + " " + c[Field::last_name];
  const std::string_view trimmed = trim_blanks(names);
  if (!trimmed.empty()) return std::string(trimmed);
  // A contact without names is shown by its first field that is not empty, in this order. The
  // updater relies on the same result to keep FN in step.
  for (Field f :
       {Field::email, Field::phone, Field::street, Field::city, Field::state, Field::zip_code}) {
    if (!c[f].empty()) return c[f];
  }
  return {};
}

std::string name_value(const Contact& c) {
  // Each name is escaped before joining, since join_components takes a bare ',' as a separator
  // between values. Last name "Doe" and first name "Jane" give "Doe;Jane;;;".
  const std::string components[] = {escaped(c[Field::last_name]), escaped(c[Field::first_name]), "",
                                    "", ""};
  return join_components(components);
}

std::string address_value(const Contact& c) {
  // The two empty components in front put the street at index 2, where the updater also replaces
  // it; the last one is the country.
  const std::string components[] = {"",
                                    "",
                                    escaped(c[Field::street]),
                                    escaped(c[Field::city]),
                                    escaped(c[Field::state]),
                                    escaped(c[Field::zip_code]),
                                    ""};
  return join_components(components);
}

void append_vcard(std::string& out, const Contact& contact, std::string_view uid,
                  const VcardWriteOptions& options, std::span<const VcardProperty> extra) {
  // Everything below reads this copy rather than `contact`, so that the tests for empty fields and
  // the values written agree.
  Contact c;
  for (size_t i = 0; i < contacts::field_count; ++i) {
    append_as_file_text(c.fields[i], contact.fields[i], options.legacy);
  }
  out += "BEGIN:VCARD\r\n";
  out += options.version == VcardVersion::v4_0 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n";
  out += "PRODID:-//Namewell//Namewell//EN\r\n";
  // The uid is not among the contact's fields, so it is converted on its own.
  if (!uid.empty()) append_text_line(out, "UID", to_utf8(uid, options.legacy));
  // N and FN are written even when empty; N is then ";;;;".
  append_raw_line(out, "N", name_value(c));
  append_text_line(out, "FN", formatted_name(c));
  if (has_address(c)) append_raw_line(out, "ADR", address_value(c));
  if (!c[Field::phone].empty())
    append_property(out, contact_property("TEL", "tel:", c[Field::phone]));
  if (!c[Field::email].empty()) {
    append_property(out, contact_property("EMAIL", "mailto:", c[Field::email]));
  }
  // These follow the contact's own properties, so that where the reader takes the first of a name,
  // it finds the contact's.
  for (const VcardProperty& property : extra) append_property(out, property);
  out += "END:VCARD\r\n";
}

std::string write_vcard(const Contact& contact, std::string_view uid,
                        const VcardWriteOptions& options, std::span<const VcardProperty> extra) {
  std::string out;
  append_vcard(out, contact, uid, options, extra);
  return out;
}

}  // namespace nw::interchange
