// Updating a card in place (see vcard_update.h).
#include "interchange/vcard_update.h"

#include <vector>

#include "interchange/vcard_reader.h"
#include "interchange/vcard_text.h"
#include "interchange/vcard_writer.h"

namespace nw::interchange {
namespace {

using contacts::Contact;
using contacts::Field;

std::string escaped(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

// The value with components [from, from + replacements.size()) replaced, padded to `minimum`
// components.
std::string with_components(std::string_view value, size_t from,
                            const std::vector<std::string>& replacements, size_t minimum) {
  std::vector<std::string> parts;
  for (std::string_view part : split_components(value)) parts.emplace_back(part);
  if (parts.size() < minimum) parts.resize(minimum);
  for (size_t i = 0; i < replacements.size(); ++i) parts[from + i] = replacements[i];
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ';';
    out += parts[i];
  }
  return out;
}

bool all_components_empty(std::string_view value) {
  for (std::string_view part : split_components(value)) {
    if (!part.empty()) return false;
  }
  return true;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

VcardProperty new_property(std::string_view name, std::string value) {
  VcardProperty property;
  property.name = name;
  property.value = std::move(value);
  return property;
}

// What becomes of one mapped property: kept as it is, rewritten with a new value, or removed.
struct Edit {
  enum Kind { keep, rewrite, remove } kind = keep;
  std::string value;
};

struct Plan {
  std::vector<Edit> edits;           // one per property of the card
  std::vector<VcardProperty> added;  // before END
};

void plan_names(Plan& plan, const VcardCard& card, const Contact& now) {
  const Contact& was = card.contact;
  if (was[Field::first_name] == now[Field::first_name] &&
      was[Field::last_name] == now[Field::last_name] && card.mapping.n != VcardMapping::none) {
    return;
  }
  const std::vector<std::string> names = {escaped(now[Field::last_name]),
                                          escaped(now[Field::first_name])};
  if (card.mapping.n != VcardMapping::none) {
    const VcardProperty& n = card.properties[card.mapping.n];
    plan.edits[card.mapping.n] = {Edit::rewrite, with_components(n.value, 0, names, 5)};
  } else {
    plan.added.push_back(new_property("N", name_value(now)));
  }
  const std::string fn = escaped(formatted_name(now));
  if (card.mapping.fn != VcardMapping::none) {
    if (card.properties[card.mapping.fn].value != fn) {
      plan.edits[card.mapping.fn] = {Edit::rewrite, fn};
    }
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
  plan.edits[at] =
      all_components_empty(value) ? Edit{Edit::remove, {}} : Edit{Edit::rewrite, value};
}

void plan_text(Plan& plan, const VcardCard& card, const Contact& now, Field field, size_t at,
               std::string_view name, std::string_view uri_scheme) {
  if (card.contact[field] == now[field]) return;
  if (at == VcardMapping::none) {
    plan.added.push_back(new_property(std::string(name), escaped(now[field])));
    return;
  }
  if (now[field].empty()) {
    plan.edits[at] = {Edit::remove, {}};
    return;
  }
  const std::string& old = card.properties[at].value;
  const bool uri = starts_with_ignoring_case(old, uri_scheme);
  plan.edits[at] = {Edit::rewrite, (uri ? std::string(uri_scheme) : "") + escaped(now[field])};
}

}  // namespace

VcardUpdate update_vcard(std::string_view card_text, const Contact& contact, Encoding legacy) {
  VcardReadResult read = read_vcards(card_text, legacy);
  if (read.error) return {{}, std::move(read.error)};
  if (read.cards.size() != 1) {
    return {{}, InputError{1, read.cards.empty() ? "no card" : "more than one card"}};
  }
  const VcardCard& card = read.cards.front();
  Contact now;
  for (size_t i = 0; i < contacts::field_count; ++i) {
    append_as_utf8(now.fields[i], contact.fields[i], legacy);
  }
  Plan plan;
  plan.edits.resize(card.properties.size());
  plan_names(plan, card, now);
  plan_address(plan, card, now);
  plan_text(plan, card, now, Field::phone, card.mapping.tel, "TEL", "tel:");
  plan_text(plan, card, now, Field::email, card.mapping.email, "EMAIL", "mailto:");

  const std::string_view line_end =
      card_text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::string out;
  out.reserve(card_text.size() + 256);
  size_t copied = 0;
  for (size_t i = 0; i < card.properties.size(); ++i) {
    const Edit& edit = plan.edits[i];
    if (edit.kind == Edit::keep) continue;
    const VcardProperty& property = card.properties[i];
    out.append(card_text.substr(copied, property.begin - copied));
    if (edit.kind == Edit::rewrite) {
      VcardProperty rewritten = property;
      rewritten.value = edit.value;
      append_property(out, rewritten, line_end);
    }
    copied = property.end;
  }
  out.append(card_text.substr(copied, card.end_line_begin - copied));
  for (const VcardProperty& property : plan.added) append_property(out, property, line_end);
  out.append(card_text.substr(card.end_line_begin));
  return {std::move(out), std::nullopt};
}

}  // namespace nw::interchange
