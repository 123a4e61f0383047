// The rules of one contact over its whole card (card.h says what each guarantees).
#include "contact/card.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "contact/readable.h"
#include "contact/text_codes.h"

namespace nw::contact {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The 128 bits of a UUID made from a key: FNV-1a over it from two starting points, with the
// version nibble 8 ("custom") and the RFC 4122 variant bits, so it looks like any other UID.
std::string uuid_text(std::string_view key) {
  uint64_t halves[2] = {0xcbf29ce484222325u, 0x84222325cbf29ce4u};
  for (uint64_t& h : halves) {
    for (unsigned char c : key) h = (h ^ c) * 0x100000001b3u;
  }
  halves[0] = (halves[0] & ~uint64_t{0xF000}) | uint64_t{0x8000};
  halves[1] = (halves[1] & ~(uint64_t{3} << 62)) | (uint64_t{2} << 62);
  static constexpr char hex[] = "0123456789abcdef";
  std::string uid;
  for (uint64_t half : halves) {
    for (int shift = 60; shift >= 0; shift -= 4) {
      uid += hex[(half >> shift) & 0xF];
      if (uid.size() == 8 || uid.size() == 13 || uid.size() == 18 || uid.size() == 23) uid += '-';
    }
  }
  return uid;
}

// PREF=n of a property, or 101 when it has none (TYPE=PREF counts as 100).
int preference(const Property& property) {
  if (const Param* pref = find_param(property, "PREF"); pref && !pref->values.empty()) {
    int n = 0;
    for (char c : pref->values.front()) {
      if (c < '0' || c > '9' || n > 100) return 101;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 100) return n;
  }
  return has_type(property, "pref") ? 100 : 101;
}

bool needs_quotes(std::string_view value) {
  return value.find_first_of(":;,") != std::string_view::npos;
}

std::string first_component(std::string_view value) {
  const std::vector<std::string> parts = components_of(value);
  return parts.empty() ? std::string() : parts.front();
}

// The first of a list value's values (split at a ',' not escaped), unescaped.
std::string first_list_value(std::string_view value) {
  size_t i = 0;
  while (i < value.size() && value[i] != ',') i += value[i] == '\\' ? 2 : 1;
  return unescaped_text(value.substr(0, std::min(i, value.size())));
}

const Property* first_named(std::span<const Property> details, std::string_view name) {
  for (const Property& property : details) {
    if (property.name == name) return &property;
  }
  return nullptr;
}

std::string unescaped_first(std::span<const Property> details, std::string_view name) {
  const Property* found = first_named(details, name);
  return found ? unescaped_text(found->value) : std::string();
}

// The text without the blanks (spaces and tabs) before and after it.
std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  return std::string(text);
}

void split_at_last_blank(std::string_view text, std::string& first, std::string& last) {
  const std::string name = trimmed(text);
  const size_t blank = name.find_last_of(" \t");
  if (blank == std::string::npos) {
    first = name;
    last.clear();
    return;
  }
  first = trimmed(std::string_view(name).substr(0, blank));
  last = name.substr(blank + 1);
}

// The value of a URI-valued TEL or EMAIL without its scheme, as the fields hold it.
std::string field_value(const Property& property, std::string_view scheme) {
  std::string value = unescaped_text(property.value);
  const Param* kind = find_param(property, "VALUE");
  const bool text = kind && !kind->values.empty() && equal_ignoring_case(kind->values[0], "text");
  if (!text && value.size() >= scheme.size() &&
      equal_ignoring_case(std::string_view(value).substr(0, scheme.size()), scheme)) {
    value.erase(0, scheme.size());
  }
  return value;
}

// Makes the preferred property of that name hold `field`: its value set (its parameters kept),
// removed when the field is empty, added at the end when there is none.
void keep_single_in_step(std::string_view name, std::string_view scheme, const std::string& field,
                         std::vector<Property>& details) {
  const std::optional<size_t> at = preferred(details, name);
  if (!at) {
    if (!field.empty()) details.push_back(Property{{}, std::string(name), {}, escaped_text(field)});
    return;
  }
  if (field.empty()) {
    details.erase(details.begin() + static_cast<std::ptrdiff_t>(*at));
    return;
  }
  Property& property = details[*at];
  if (field_value(property, scheme) == field) return;
  // A URI value keeps its form: the scheme as the card wrote it, then the new text.
  const Param* kind = find_param(property, "VALUE");
  const bool text = kind && !kind->values.empty() && equal_ignoring_case(kind->values[0], "text");
  const bool uri =
      !text && property.value.size() >= scheme.size() &&
      equal_ignoring_case(std::string_view(property.value).substr(0, scheme.size()), scheme);
  if (uri) {
    property.value = property.value.substr(0, scheme.size()) + escaped_text(field);
    return;
  }
  property.value = escaped_text(field);
  std::erase_if(property.params, [](const Param& p) { return p.name == "VALUE"; });
  if (field.size() >= scheme.size() &&
      equal_ignoring_case(std::string_view(field).substr(0, scheme.size()), scheme)) {
    property.params.push_back(Param{"VALUE", {"text"}});
  }
}

void keep_address_in_step(const Contact& fields, std::vector<Property>& details) {
  const bool any = !fields[street].empty() || !fields[city].empty() || !fields[state].empty() ||
                   !fields[zip_code].empty();
  const std::optional<size_t> at = preferred(details, "ADR");
  std::vector<std::string> parts(7);
  if (at) {
    parts = components_of(details[*at].value);
    parts.resize(std::max<size_t>(parts.size(), 7));
  }
  const std::string_view kept[7] = {parts[0],      parts[1],         fields[street], fields[city],
                                    fields[state], fields[zip_code], parts[6]};
  std::vector<std::string> wanted(parts.size());
  for (size_t k = 0; k < parts.size(); ++k) wanted[k] = k < 7 ? std::string(kept[k]) : parts[k];
  const bool others = std::any_of(wanted.begin(), wanted.end(),
                                  [](const std::string& part) { return !part.empty(); });
  if (!at) {
    if (any) details.push_back(Property{{}, "ADR", {}, value_of_components(wanted)});
    return;
  }
  if (parts == wanted) return;
  if (!others) {
    details.erase(details.begin() + static_cast<std::ptrdiff_t>(*at));
    return;
  }
  details[*at].value = value_of_components(wanted);
}

// The formatted name of two names: "first last" without outer blanks.
std::string formatted(const Contact& fields) {
  std::string name = fields[first_name];
  if (!name.empty() && !fields[last_name].empty()) name += ' ';
  name += fields[last_name];
  return name;
}

void keep_names_in_step(const Contact& fields, std::vector<Property>& details) {
  // A contact without names is named by its other fields wherever it goes: its N and FN stay.
  if (fields[first_name].empty() && fields[last_name].empty()) return;
  const auto [first, last] = names_of(details);
  if (first == fields[first_name] && last == fields[last_name]) return;
  const auto n_at =
      std::find_if(details.begin(), details.end(), [](const Property& p) { return p.name == "N"; });
  if (n_at != details.end()) {
    std::vector<std::string> parts = components_of(n_at->value);
    parts.resize(std::max<size_t>(parts.size(), 5));
    parts[0] = fields[last_name];
    parts[1] = fields[first_name];
    n_at->value = value_of_components(parts);
  } else {
    const std::string parts[5] = {fields[last_name], fields[first_name], {}, {}, {}};
    details.insert(details.begin(), Property{{}, "N", {}, value_of_components(parts)});
  }
  const std::string name = formatted(fields);
  const auto fn_at = std::find_if(details.begin(), details.end(),
                                  [](const Property& p) { return p.name == "FN"; });
  if (fn_at != details.end()) {
    fn_at->value = escaped_text(name);
  } else {
    // Right after N, as a card written from the fields has them.
    const auto after_n = std::find_if(details.begin(), details.end(),
                                      [](const Property& p) { return p.name == "N"; });
    details.insert(after_n + 1, Property{{}, "FN", {}, escaped_text(name)});
  }
  // A card whose names now come from N is no longer read as a company's by its empty N.
  std::erase_if(details, [](const Property& p) {
    return p.name == "X-ABSHOWAS" && equal_ignoring_case(p.value, "COMPANY");
  });
}

}  // namespace

std::string same_person_key(const Contact& contact) {
  std::string key;
  if (!contact[first_name].empty() || !contact[last_name].empty()) {
    key = contact[first_name];
    key += '\0';
    key += contact[last_name];
    return key;
  }
  key.assign(1, '\1');
  for (const std::string& field : contact.fields) {
    key += field;
    key += '\0';
  }
  return key;
}

std::string uid_from_names(std::string_view names_key) {
  return uuid_text(names_key);
}

std::optional<std::string> uid_of(std::span<const Property> details) {
  const Property* uid = first_named(details, "UID");
  if (!uid || uid->value.empty()) return std::nullopt;
  return unescaped_text(uid->value);
}

Contact merged_fields(const Contact& stored, const Contact& incoming) {
  Contact merged = stored;
  for (size_t k = 0; k < field_count; ++k) {
    if (!incoming.fields[k].empty()) merged.fields[k] = incoming.fields[k];
  }
  return merged;
}

std::vector<Property> merged_details(const std::vector<Property>& stored,
                                     const std::vector<Property>& incoming) {
  std::vector<Property> merged = incoming;
  for (const Property& property : stored) {
    if (!first_named(incoming, property.name)) merged.push_back(property);
  }
  return merged;
}

namespace {

bool is_pref_type(std::string_view type) {
  return equal_ignoring_case(type, "PREF");
}

// A property without PREF= and TYPE=PREF (a TYPE left with no value goes too).
Property without_preference(Property property) {
  std::vector<Param> params;
  for (Param& param : property.params) {
    if (param.name == "PREF") continue;
    if (param.name == "TYPE") {
      std::erase_if(param.values, is_pref_type);
      if (param.values.empty()) continue;
    }
    params.push_back(std::move(param));
  }
  property.params = std::move(params);
  return property;
}

bool held_once(std::string_view name) {
  for (std::string_view single :
       {"N", "FN", "UID", "KIND", "BDAY", "ANNIVERSARY", "GENDER", "REV", "PRODID", "VERSION"}) {
    if (name == single) return true;
  }
  return false;
}

// Gives each group of the properties at `from` onwards that `clashes` to a label no property
// of `details` has ("item1" -> "item7"), one new label a group, so that the properties of one
// card's group never join another's group of the same label.
void rename_groups_from(std::vector<Property>& details, size_t from,
                        const std::function<bool(const std::string&)>& clashes) {
  std::unordered_map<std::string, std::string> renamed;
  std::unordered_set<std::string> used;
  for (const Property& p : details) used.insert(p.group);
  size_t next = 1;
  for (size_t i = from; i < details.size(); ++i) {
    std::string& group = details[i].group;
    if (group.empty() || !clashes(group)) continue;
    auto [at, fresh] = renamed.emplace(group, std::string());
    if (fresh) {
      while (used.contains("item" + std::to_string(next))) ++next;
      at->second = "item" + std::to_string(next);
      used.insert(at->second);
    }
    group = at->second;
  }
}

// The envelope of a card and its names: what a join keeps of the kept card alone.
bool kept_alone(std::string_view name) {
  return name == "UID" || name == "N" || name == "FN" || name == "REV" || name == "PRODID" ||
         name == "VERSION";
}

// A property a card holds once, of the other card, as a NOTE that says what it was ("Birthday:
// 1980-04-12"), so that a join keeps it without a second one.
Property as_note(const Property& property) {
  const std::optional<ReadableLine> line = readable_line(property);
  const std::string text = line ? line->label + ": " + line->value
                                : property.name + ": " + unescaped_text(property.value);
  return Property{{}, "NOTE", {}, escaped_text(text)};
}

}  // namespace

bool same_detail(const Property& a, const Property& b) {
  if (a.name != b.name) return false;
  if (a.name == "EMAIL") {
    return equal_ignoring_case(field_value(a, "mailto:"), field_value(b, "mailto:"));
  }
  if (a.name == "TEL") {
    const auto digits = [](const Property& p) {
      std::string kept;
      for (char c : field_value(p, "tel:")) {
        if (c >= '0' && c <= '9') kept += c;
      }
      return kept;
    };
    const std::string da = digits(a);
    if (!da.empty()) return da == digits(b);
  }
  return a.value == b.value;
}

std::vector<Property> joined_details(const std::vector<Property>& kept,
                                     const std::vector<Property>& other) {
  std::vector<Property> joined = kept;
  std::unordered_set<std::string> kept_groups;
  for (const Property& p : kept) kept_groups.insert(p.group);
  const auto held = [&joined](const Property& property) {
    return std::any_of(joined.begin(), joined.end(),
                       [&property](const Property& p) { return same_detail(p, property); });
  };
  // A group's label goes with what it labels: it comes when a property of its group comes.
  const auto is_label = [](const Property& p) { return !p.group.empty() && p.name == "X-ABLABEL"; };
  std::unordered_set<std::string> groups_taken;
  for (const Property& property : other) {
    if (!property.group.empty() && !is_label(property) && !kept_alone(property.name) &&
        !held(property)) {
      groups_taken.insert(property.group);
    }
  }
  for (const Property& property : other) {
    if (kept_alone(property.name)) continue;
    if (is_label(property) ? !groups_taken.contains(property.group) : held(property)) continue;
    if (held_once(property.name) && first_named(joined, property.name)) {
      joined.push_back(as_note(property));
    } else {
      joined.push_back(without_preference(property));
    }
  }
  rename_groups_from(joined, kept.size(), [&kept_groups](const std::string& group) {
    return kept_groups.contains(group);
  });
  return joined;
}

namespace {

bool is_list(std::string_view name) {
  return name == "CATEGORIES" || name == "NICKNAME";
}

// A property a card holds once for the three-way merge: one value that a side changes.
bool single_valued(std::string_view name) {
  for (std::string_view single : {"N", "FN", "KIND", "BDAY", "ANNIVERSARY", "GENDER", "NOTE", "ORG",
                                  "TITLE", "ROLE", "PHOTO", "LOGO", "TZ", "GEO", "X-ABSHOWAS"}) {
    if (name == single) return true;
  }
  return false;
}

// The values of details: each property, a list property as one property an element.
std::vector<Property> values_of(std::span<const Property> details) {
  std::vector<Property> values;
  values.reserve(details.size());
  for (const Property& property : details) {
    if (!is_list(property.name)) {
      values.push_back(property);
      continue;
    }
    const std::string_view value = property.value;
    const auto add = [&](size_t from, size_t to) {
      values.push_back(Property{property.group, property.name, property.params,
                                std::string(value.substr(from, to - from))});
    };
    size_t start = 0;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\') {
        ++i;  // an escaped character, ',' among them, is part of the value
      } else if (value[i] == ',') {
        add(start, i);
        start = i + 1;
      }
    }
    add(start, value.size());
  }
  return values;
}

uint32_t value_hash(const Property& value) {
  uint32_t h = 2166136261u;  // FNV-1a, 32 bits
  const auto mix = [&h](std::string_view text) {
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    h = (h ^ 0xffu) * 16777619u;  // a byte no text holds ends each part
  };
  mix(value.group);
  mix(value.name);
  mix(params_text(value.params));
  mix(value.value);
  return h;
}

// A list property's values of one group, name and parameters as one property again, where the
// first of them was.
std::vector<Property> lists_joined(std::vector<Property> values) {
  std::vector<Property> joined;
  joined.reserve(values.size());
  std::unordered_map<std::string, size_t> list_at;
  for (Property& value : values) {
    if (!is_list(value.name)) {
      joined.push_back(std::move(value));
      continue;
    }
    const std::string key = value.group + '.' + value.name + ';' + params_text(value.params);
    const auto [at, first] = list_at.emplace(key, joined.size());
    if (first) {
      joined.push_back(std::move(value));
    } else {
      joined[at->second].value += ',' + value.value;
    }
  }
  return joined;
}

class ThreeWay {
 public:
  ThreeWay(const DetailsBase& base, std::span<const Property> kept, std::span<const Property> other)
      : base_(base), kept_(values_of(kept)), other_(values_of(other)) {}

  MergedDetails run() {
    decide_singles();
    for (const Property& value : kept_) take_kept(value);
    const size_t from_other = merged_.details.size();
    for (const Property& value : other_) take_other(value);
    rename_groups_from(merged_.details, from_other,
                       [this](const std::string& group) { return new_on_both(group); });
    merged_.details = lists_joined(std::move(merged_.details));
    return std::move(merged_);
  }

 private:
  // The single value of each name held once on both sides, as decided.
  struct Single {
    const Property* kept = nullptr;
    const Property* other = nullptr;
    const Property* chosen = nullptr;
  };

  bool in_base(const Property& value) const {
    return std::binary_search(base_.begin(), base_.end(), value_hash(value));
  }

  static bool holds(std::span<const Property> values, const Property& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
  }

  void decide_singles() {
    std::unordered_map<std::string, std::pair<size_t, size_t>> counts;  // on kept's, other's side
    for (const Property& p : kept_) ++counts[p.name].first;
    for (const Property& p : other_) ++counts[p.name].second;
    const auto once = [&counts](const std::string& name) {
      const auto [on_kept, on_other] = counts[name];
      return single_valued(name) && on_kept <= 1 && on_other <= 1;
    };
    for (const Property& p : kept_) {
      if (once(p.name)) singles_[p.name].kept = &p;
    }
    for (const Property& p : other_) {
      if (once(p.name)) singles_[p.name].other = &p;
    }
    for (auto& [name, single] : singles_) {
      const Property* k = single.kept;
      const Property* o = single.other;
      const bool alike = k && o && *k == *o;
      // Unchanged on one side: the other side's; changed (or added) on one side and removed on
      // the other: the changed one; else kept's, a conflict when both hold it differently.
      if (!alike && k && in_base(*k)) {
        single.chosen = o;
      } else if (!alike && o && in_base(*o)) {
        single.chosen = k;
      } else {
        single.chosen = k ? k : o;
        if (!alike && k && o) merged_.conflicts.push_back(name);
      }
    }
  }

  void take_kept(const Property& value) {
    if (const auto single = singles_.find(value.name); single != singles_.end()) {
      if (single->second.chosen) merged_.details.push_back(*single->second.chosen);
      return;
    }
    if (holds(other_, value) || !in_base(value)) merged_.details.push_back(value);
  }

  void take_other(const Property& value) {
    if (const auto single = singles_.find(value.name); single != singles_.end()) {
      if (!single->second.kept && single->second.chosen == &value) {
        merged_.details.push_back(value);
      }
      return;
    }
    if (holds(kept_, value) || in_base(value)) return;
    // Both sides added this detail, each its own way: kept's stays.
    const bool added_by_kept = std::any_of(kept_.begin(), kept_.end(), [&](const Property& k) {
      return same_detail(k, value) && !in_base(k) && !holds(other_, k);
    });
    if (added_by_kept) {
      if (std::find(merged_.conflicts.begin(), merged_.conflicts.end(), value.name) ==
          merged_.conflicts.end()) {
        merged_.conflicts.push_back(value.name);
      }
      return;
    }
    merged_.details.push_back(value);
  }

  // True when both sides use the group and none of its values on either side is in the base.
  bool new_on_both(const std::string& group) const {
    bool kept_uses = false;
    for (const Property& p : kept_) {
      if (p.group != group) continue;
      if (in_base(p)) return false;
      kept_uses = true;
    }
    if (!kept_uses) return false;
    return std::none_of(other_.begin(), other_.end(),
                        [&](const Property& p) { return p.group == group && in_base(p); });
  }

  const DetailsBase& base_;
  const std::vector<Property> kept_;
  const std::vector<Property> other_;
  std::map<std::string, Single> singles_;
  MergedDetails merged_;
};

}  // namespace

DetailsBase details_base(std::span<const Property> details) {
  DetailsBase base;
  for (const Property& value : values_of(details)) base.push_back(value_hash(value));
  std::sort(base.begin(), base.end());
  base.erase(std::unique(base.begin(), base.end()), base.end());
  return base;
}

MergedDetails merged_three_way(const DetailsBase& base, std::span<const Property> kept,
                               std::span<const Property> other) {
  return ThreeWay(base, kept, other).run();
}

namespace {

// Puts the property at `at` before the others of its name, which lose their preference.
void make_preferred(std::vector<Property>& details, size_t at) {
  const std::string name = details[at].name;
  Property chosen = details[at];
  details.erase(details.begin() + static_cast<std::ptrdiff_t>(at));
  size_t first = at;
  for (size_t i = 0; i < details.size(); ++i) {
    if (details[i].name != name) continue;
    first = std::min(first, i);
    details[i] = without_preference(std::move(details[i]));
  }
  details.insert(details.begin() + static_cast<std::ptrdiff_t>(first), std::move(chosen));
}

// Makes the first property of that name that says what a field says the preferred one; when
// none does, a new empty one, which keep_in_step() then fills, so no other is overwritten.
void prefer_where(std::vector<Property>& details, std::string_view name, const auto& says) {
  for (size_t i = 0; i < details.size(); ++i) {
    if (details[i].name == name && says(details[i])) {
      make_preferred(details, i);
      return;
    }
  }
  details.push_back(Property{.group = {}, .name = std::string(name), .params = {}, .value = {}});
  make_preferred(details, details.size() - 1);
}

}  // namespace

void prefer_fields(const Contact& utf8_contact, std::vector<Property>& details) {
  for (const auto& [name, field] : {std::pair{"EMAIL", email}, std::pair{"TEL", phone}}) {
    if (utf8_contact[field].empty()) continue;
    const Property probe{
        .group = {}, .name = name, .params = {}, .value = escaped_text(utf8_contact[field])};
    prefer_where(details, name, [&probe](const Property& p) { return same_detail(p, probe); });
  }
  const std::array<Field, 4> address = {street, city, state, zip_code};
  if (std::all_of(address.begin(), address.end(),
                  [&utf8_contact](Field f) { return utf8_contact[f].empty(); })) {
    return;
  }
  prefer_where(details, "ADR", [&](const Property& p) {
    std::vector<std::string> parts = components_of(p.value);
    parts.resize(std::max<size_t>(parts.size(), 7));
    return parts[2] == utf8_contact[street] && parts[3] == utf8_contact[city] &&
           parts[4] == utf8_contact[state] && parts[5] == utf8_contact[zip_code];
  });
}

std::optional<size_t> preferred(std::span<const Property> details, std::string_view name) {
  std::optional<size_t> best;
  int best_preference = 102;
  for (size_t i = 0; i < details.size(); ++i) {
    if (details[i].name != name) continue;
    const int p = preference(details[i]);
    if (p < best_preference) {
      best = i;
      best_preference = p;
    }
  }
  return best;
}

bool is_company(std::span<const Property> details) {
  const Property* n = first_named(details, "N");
  const bool names_in_n = n && std::any_of(n->value.begin(), n->value.end(),
                                           [](char c) { return c != ';' && c != ' '; });
  if (names_in_n) return false;
  for (const Property& property : details) {
    if (property.name == "KIND" && equal_ignoring_case(property.value, "org")) return true;
    if (property.name == "X-ABSHOWAS" && equal_ignoring_case(property.value, "COMPANY")) {
      return true;
    }
  }
  return n != nullptr && first_named(details, "ORG") != nullptr;
}

namespace {

// The e-mail, phone and address a card's details give, without names.
Contact fields_but_names(std::span<const Property> details) {
  Contact fields;
  if (const std::optional<size_t> at = preferred(details, "EMAIL")) {
    fields[email] = field_value(details[*at], "mailto:");
  }
  if (const std::optional<size_t> at = preferred(details, "TEL")) {
    fields[phone] = field_value(details[*at], "tel:");
  }
  if (const std::optional<size_t> at = preferred(details, "ADR")) {
    std::vector<std::string> parts = components_of(details[*at].value);
    parts.resize(std::max<size_t>(parts.size(), 7));
    fields[street] = parts[2];
    fields[city] = parts[3];
    fields[state] = parts[4];
    fields[zip_code] = parts[5];
  }
  return fields;
}

// True for the card written for a contact without names: an N without names and the FN made
// of its other fields (its e-mail, else its phone, else the first part of its address that it
// has), also beside an ORG. It names nobody.
bool names_nobody(std::span<const Property> details, const Contact& other_fields) {
  const Property* n = first_named(details, "N");
  const Property* fn = first_named(details, "FN");
  if (n == nullptr || fn == nullptr) return false;
  std::vector<std::string> parts = components_of(n->value);
  parts.resize(std::max<size_t>(parts.size(), 2));
  if (!parts[0].empty() || !parts[1].empty()) return false;
  std::string made;
  for (Field f : {email, phone, street, city, state, zip_code}) {
    if (!other_fields[f].empty()) {
      made = other_fields[f];
      break;
    }
  }
  return unescaped_text(fn->value) == made;
}

std::pair<std::string, std::string> names_given(std::span<const Property> details,
                                                const Contact& other_fields) {
  std::string first;
  std::string last;
  if (names_nobody(details, other_fields)) return {first, last};
  if (is_company(details)) {
    first = trimmed(unescaped_first(details, "FN"));
    if (first.empty()) {
      if (const Property* org = first_named(details, "ORG")) {
        first = trimmed(first_component(org->value));
      }
    }
    if (!first.empty()) return {first, last};
  }
  if (const Property* n = first_named(details, "N")) {
    const std::vector<std::string> parts = components_of(n->value);
    if (parts.size() > 1) first = parts[1];
    if (!parts.empty()) last = parts[0];
    if (!first.empty() || !last.empty()) return {first, last};
  }
  for (std::string_view name : {"FN", "NICKNAME"}) {
    const Property* found = first_named(details, name);
    if (!found) continue;
    const std::string text =
        name == "NICKNAME" ? first_list_value(found->value) : unescaped_text(found->value);
    split_at_last_blank(text, first, last);
    if (!first.empty() || !last.empty()) return {first, last};
  }
  if (const Property* org = first_named(details, "ORG")) {
    last = trimmed(first_component(org->value));
    if (!last.empty()) return {first, last};
  }
  last = trimmed(other_fields[email]);
  if (last.empty()) last = trimmed(other_fields[phone]);
  return {first, last};
}

}  // namespace

std::pair<std::string, std::string> names_of(std::span<const Property> details) {
  return names_given(details, fields_but_names(details));
}

void keep_in_step(const Contact& utf8_contact, std::vector<Property>& details) {
  keep_single_in_step("EMAIL", "mailto:", utf8_contact[email], details);
  keep_single_in_step("TEL", "tel:", utf8_contact[phone], details);
  keep_address_in_step(utf8_contact, details);
  keep_names_in_step(utf8_contact, details);
}

Contact fields_of(std::span<const Property> details) {
  Contact fields = fields_but_names(details);
  std::tie(fields[first_name], fields[last_name]) = names_given(details, fields);
  return fields;
}

std::vector<std::string> components_of(std::string_view value) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      parts.back() += value[i];
      parts.back() += value[++i];
    } else if (value[i] == ';') {
      parts.emplace_back();
    } else {
      parts.back() += value[i];
    }
  }
  for (std::string& part : parts) part = unescaped_text(part);
  return parts;
}

std::string value_of_components(std::span<const std::string> components) {
  std::string value;
  for (size_t k = 0; k < components.size(); ++k) {
    if (k > 0) value += ';';
    value += escaped_text(components[k]);
  }
  return value;
}

std::string escaped_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_text(out, text);
  return out;
}

std::string unescaped_text(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[i + 1];
    if (next == 'n' || next == 'N') {
      out += '\n';
      ++i;
    } else if (next == '\\' || next == ',' || next == ';' || next == ':') {
      out += next;
      ++i;
    } else {
      out += '\\';
    }
  }
  return out;
}

std::string params_text(std::span<const Param> params) {
  std::string text;
  for (const Param& param : params) {
    if (!text.empty()) text += ';';
    text += param.name;
    text += '=';
    for (size_t k = 0; k < param.values.size(); ++k) {
      if (k > 0) text += ',';
      const std::string& value = param.values[k];
      const bool quoted = needs_quotes(value);
      if (quoted) text += '"';
      for (char c : value) {
        if (c == '"') {
          text += "^'";
        } else if (c == '^') {
          text += "^^";
        } else {
          text += c;
        }
      }
      if (quoted) text += '"';
    }
  }
  return text;
}

std::vector<Param> params_of(std::string_view text) {
  std::vector<Param> params;
  size_t i = 0;
  while (i < text.size()) {
    Param param;
    while (i < text.size() && text[i] != '=' && text[i] != ';') param.name += text[i++];
    if (i < text.size() && text[i] == '=') {
      ++i;
      std::string value;
      bool quoted = false;
      for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
          quoted = !quoted;
        } else if (c == '^' && i + 1 < text.size() && (text[i + 1] == '\'' || text[i + 1] == '^')) {
          value += text[++i] == '\'' ? '"' : '^';
        } else if (!quoted && (c == ',' || c == ';')) {
          param.values.push_back(std::move(value));
          value.clear();
          if (c == ';') break;
        } else {
          value += c;
        }
      }
      if (i >= text.size() || text[i] != ';') param.values.push_back(std::move(value));
    }
    if (i < text.size() && text[i] == ';') ++i;
    params.push_back(std::move(param));
  }
  return params;
}

const Param* find_param(const Property& property, std::string_view name) {
  for (const Param& param : property.params) {
    if (param.name == name) return &param;
  }
  return nullptr;
}

bool has_type(const Property& property, std::string_view type) {
  for (const Param& param : property.params) {
    if (param.name != "TYPE") continue;
    for (const std::string& value : param.values) {
      if (equal_ignoring_case(value, type)) return true;
    }
  }
  return false;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace nw::contact
