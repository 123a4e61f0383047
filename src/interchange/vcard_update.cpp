// Updating a card in place (see vcard_update.h).
#include "interchange/vcard_update.h"

#include <algorithm>
#include <vector>

#include "interchange/file_text.h"
#include "interchange/vcard_reader.h"
#include "interchange/vcard_text.h"
#include "interchange/vcard_writer.h"

namespace nw::interchange {
namespace {

using contacts::Contact;
using contacts::Field;

// The value with components [from, from + replacements.size()) replaced, padded to `minimum`
// components; the components kept are escaped again when joined (join_components).
std::string with_components(std::string_view value, size_t from,
                            const std::vector<std::string>& replacements, size_t minimum) {
  std::vector<std::string> parts;
  for (std::string_view part : split_components(value)) parts.emplace_back(part);
  if (parts.size() < minimum) parts.resize(minimum);
  for (size_t i = 0; i < replacements.size(); ++i) parts[from + i] = replacements[i];
  return join_components(parts);
}

bool all_components_empty(std::string_view value) {
  for (std::string_view part : split_components(value)) {
    if (!part.empty()) return false;
  }
  return true;
}

size_t count_named(const VcardCard& card, std::string_view name) {
  size_t count = 0;
  for (const VcardProperty& property : card.properties) count += property.name == name ? 1 : 0;
  return count;
}

// The property with a new text value. Its ENCODING (BASE64, say) described the old value and
// does not hold for the new one.
VcardProperty with_value(const VcardProperty& property, std::string value) {
  VcardProperty out = property;
  out.value = std::move(value);
  std::erase_if(out.params, [](const VcardParam& param) { return param.name == "ENCODING"; });
  return out;
}

// A TEL or EMAIL with a new text, written so that the reader gives back that text: as a URI
// when the old value was one, as text when the property says so, and marked VALUE=text when
// the text starts with the scheme the reader would otherwise take off.
VcardProperty with_contact_text(const VcardProperty& property, std::string_view scheme,
                                std::string_view text) {
  VcardProperty out = with_value(property, escaped(text));
  if (text.empty() || has_param_value(property.params, "VALUE", "text")) return out;
  if (starts_with_scheme(property.value, scheme)) {
    out.value.insert(0, property.value, 0, scheme.size());
  } else if (starts_with_scheme(text, scheme)) {
    std::erase_if(out.params, [](const VcardParam& param) { return param.name == "VALUE"; });
    out.params.push_back({"VALUE", {"text"}});
  }
  return out;
}

VcardProperty new_property(std::string_view name, std::string value) {
  VcardProperty property;
  property.name = name;
  property.value = std::move(value);
  return property;
}

// What becomes of one mapped property: kept as it is, rewritten, or removed.
struct Edit {
  enum Kind { keep, rewrite, remove } kind = keep;
  VcardProperty rewritten;
};

// A mapped property whose field became empty: removed when it is the card's only one of its
// name, else kept with `empty_value`, so that the next one of its name does not take its place.
Edit emptied(const VcardCard& card, size_t at, std::string empty_value) {
  const VcardProperty& property = card.properties[at];
  if (count_named(card, property.name) == 1) return {Edit::remove, {}};
  return {Edit::rewrite, with_value(property, std::move(empty_value))};
}

struct Plan {
  std::vector<Edit> edits;           // one per property of the card
  std::vector<VcardProperty> added;  // before END
};

// A contact without names keeps its N and FN in step with its other fields: the reader names a
// card with an empty N by its FN, e-mail or phone unless the FN is the one the writer derives
// for a nameless contact, and that FN follows the e-mail, the phone and the address.
void plan_names(Plan& plan, const VcardCard& card, const Contact& now) {
  const Contact& was = card.contact;
  const bool nameless = now[Field::first_name].empty() && now[Field::last_name].empty();
  if (!nameless && was[Field::first_name] == now[Field::first_name] &&
      was[Field::last_name] == now[Field::last_name] && card.mapping.n != VcardMapping::none) {
    return;
  }
  const std::vector<std::string> names = {escaped(now[Field::last_name]),
                                          escaped(now[Field::first_name])};
  if (card.mapping.n != VcardMapping::none) {
    const VcardProperty& n = card.properties[card.mapping.n];
    plan.edits[card.mapping.n] = {Edit::rewrite,
                                  with_value(n, with_components(n.value, 0, names, 5))};
  } else {
    plan.added.push_back(new_property("N", name_value(now)));
  }
  const std::string fn = escaped(formatted_name(now));
  if (card.mapping.fn != VcardMapping::none) {
    const VcardProperty& old_fn = card.properties[card.mapping.fn];
    if (old_fn.value != fn) plan.edits[card.mapping.fn] = {Edit::rewrite, with_value(old_fn, fn)};
  } else {
    plan.added.push_back(new_property("FN", fn));
  }
}

void plan_address(Plan& plan, const VcardCard& card, const Contact& now) {
  const Contact& was = card.contact;
  const Field fields[] = {Field::street, Field::city, Field::state, Field::zip_code};
  bool changed = false;
  std::vector<std::string> parts;
  for (Field f : fields) {
    changed = changed || was[f] != now[f];
    parts.push_back(escaped(now[f]));
  }
  if (!changed) return;
  const size_t at = card.mapping.adr;
  if (at == VcardMapping::none) {
    plan.added.push_back(new_property("ADR", address_value(now)));
    return;
  }
  const std::string value = with_components(card.properties[at].value, 2, parts, 7);
  plan.edits[at] = all_components_empty(value)
                       ? emptied(card, at, value)
                       : Edit{Edit::rewrite, with_value(card.properties[at], value)};
}

void plan_text(Plan& plan, const VcardCard& card, const Contact& now, Field field, size_t at,
               std::string_view name, std::string_view uri_scheme) {
  if (card.contact[field] == now[field]) return;
  if (at == VcardMapping::none) {
    plan.added.push_back(contact_property(name, uri_scheme, now[field]));
  } else if (now[field].empty()) {
    plan.edits[at] = emptied(card, at, "");
  } else {
    plan.edits[at] = {Edit::rewrite,
                      with_contact_text(card.properties[at], uri_scheme, now[field])};
  }
}

// A reader keeps the blank of a fold in a vCard 2.1 card: a card that says 2.1 anywhere (a
// later VERSION line may say otherwise) is written without folds.
bool names_version_2_1(const VcardCard& card) {
  if (card.version == "2.1") return true;
  for (const VcardProperty& property : card.properties) {
    if (property.name == "VERSION" && property.value == "2.1") return true;
  }
  return false;
}

// A vCard 2.1 reader decodes a value by its CHARSET, ASCII when it names none: a value written
// into a 2.1 card that holds more than ASCII (UTF-8, as every value read is) names UTF-8, first
// among its parameters as 2.1 writers put it.
void declare_charset(VcardProperty& property) {
  const bool ascii = std::all_of(property.value.begin(), property.value.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) property.params.insert(property.params.begin(), {"CHARSET", {"UTF-8"}});
}

void declare_charsets(Plan& plan) {
  for (Edit& edit : plan.edits) {
    if (edit.kind == Edit::rewrite) declare_charset(edit.rewritten);
  }
  for (VcardProperty& property : plan.added) declare_charset(property);
}

// The card's REV set to the revision, when anything else of the card changes.
void plan_revision(Plan& plan, const VcardCard& card, std::string_view revision) {
  if (revision.empty()) return;
  bool changed = !plan.added.empty();
  for (const Edit& edit : plan.edits) changed = changed || edit.kind != Edit::keep;
  if (!changed) return;
  for (size_t i = 0; i < card.properties.size(); ++i) {
    if (card.properties[i].name == "REV") {
      plan.edits[i] = {Edit::rewrite, with_value(card.properties[i], std::string(revision))};
      return;
    }
  }
  plan.added.push_back(new_property("REV", std::string(revision)));
}

// True when the physical line at `at` would join the property before it if the one between were
// removed: in a card read by vCard 2.1's rules a base64 value takes in the lines after it that
// have no colon, and a line ending in a single backslash the next line that is no content line
// (a comment, or the first line of a property folded before its colon). A blank line in the
// removed property's place keeps them apart; the reader skips it. The rules are those of the
// VERSION in force where the property stood (the last one before it), as the reader applied them
// line by line, not those of the card's last VERSION.
bool could_be_taken_in(const VcardCard& card, std::string_view text, size_t removed_begin,
                       size_t at) {
  std::string_view version;
  for (const VcardProperty& property : card.properties) {
    if (property.begin >= removed_begin) break;
    if (property.name == "VERSION") version = property.value;
  }
  if (version == "3.0" || version == "4.0") return false;
  const std::string_view line = text.substr(at, text.substr(at).find_first_of("\r\n"));
  return !line.empty() && (line.front() == '#' || line.find(':') == std::string_view::npos);
}

// What a removed property leaves in its place, between the text written before it (which ends
// with a line end) and the text after it, so that the reader parts the lines around it as before:
// - After a line that ends in a lone CR, an LF or CR LF next would join that CR as one line end
//   (CR LF, CR CR LF) and take a blank line away: when the text after starts with one, two CRs
//   stand between, so that the CR before stays a line end of its own (CR CR begins no longer one)
//   and blank lines stay between.
// - Where the line after would be taken into the property before (could_be_taken_in), a blank
//   line: the card's own line end, or a CR alone after a lone CR (the line after starts with no
//   line end then, so that CR ends a line by itself).
std::string_view left_in_place(std::string_view before, std::string_view after, bool taken_in,
                               const LineLayout& layout) {
  const bool after_lone_cr = before.ends_with('\r');
  if (after_lone_cr && (after.starts_with('\n') || after.starts_with("\r\n"))) return "\r\r";
  if (!taken_in) return {};
  return after_lone_cr ? "\r" : layout.line_end;
}

}  // namespace

VcardUpdate update_vcard(std::string_view card_text, const Contact& contact, Encoding legacy,
                         std::string_view revision) {
  VcardReadResult read = read_vcards(card_text, legacy);
  if (read.error) return {{}, std::move(read.error)};
  if (read.cards.size() != 1) {
    return {{}, InputError{1, read.cards.empty() ? "no card" : "more than one card"}};
  }
  const VcardCard& card = read.cards.front();
  Contact now;
  for (size_t i = 0; i < contacts::field_count; ++i) {
    append_as_file_text(now.fields[i], contact.fields[i], legacy);
  }
  // The card already reads as the contact: nothing to change, whatever this program would write.
  if (now == card.contact) return {std::string(card_text), std::nullopt};
  Plan plan;
  plan.edits.resize(card.properties.size());
  plan_names(plan, card, now);
  plan_address(plan, card, now);
  plan_text(plan, card, now, Field::phone, card.mapping.tel, "TEL", "tel:");
  plan_text(plan, card, now, Field::email, card.mapping.email, "EMAIL", "mailto:");
  plan_revision(plan, card, revision);
  if (names_version_2_1(card)) declare_charsets(plan);

  const LineLayout layout{card_text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n",
                          !names_version_2_1(card)};
  std::string out;
  out.reserve(card_text.size() + 256);
  size_t copied = 0;
  for (size_t i = 0; i < card.properties.size(); ++i) {
    const Edit& edit = plan.edits[i];
    if (edit.kind == Edit::keep) continue;
    const VcardProperty& property = card.properties[i];
    out.append(card_text.substr(copied, property.begin - copied));
    if (edit.kind == Edit::rewrite) append_property(out, edit.rewritten, layout);
    if (edit.kind == Edit::remove) {
      out +=
          left_in_place(out, card_text.substr(property.end),
                        could_be_taken_in(card, card_text, property.begin, property.end), layout);
    }
    copied = property.end;
  }
  out.append(card_text.substr(copied, card.end_line_begin - copied));
  for (const VcardProperty& property : plan.added) append_property(out, property, layout);
  out.append(card_text.substr(card.end_line_begin));
  return {std::move(out), std::nullopt};
}

}  // namespace nw::interchange
