/*
 * Turns stored card properties into labelled text for display, without changing them.
 * readable_lines() passes each property to readable_line(), which drops the names and Apple's
 * labels, then joins a label from the table, the value in readable form and the types in brackets.
 * Nothing is kept between calls, so the order of the lines is that of the details given.
 */
#include "contact/readable.h"

#include <algorithm>
#include <string_view>

namespace nw::contact {

namespace {

struct Label {
  std::string_view property;
  std::string_view label;
};

// Matched exactly against Property::name, so the keys must be upper case.
constexpr Label labels[] = {
    {"EMAIL", "E-mail"},      {"TEL", "Phone"},
    {"ADR", "Address"},       {"ORG", "Organisation"},
    {"TITLE", "Title"},       {"ROLE", "Role"},
    {"BDAY", "Birthday"},     {"ANNIVERSARY", "Anniversary"},
    {"NICKNAME", "Nickname"}, {"CATEGORIES", "Categories"},
    {"NOTE", "Note"},         {"URL", "URL"},
    {"IMPP", "Messaging"},    {"RELATED", "Related"},
    {"KIND", "Kind"},         {"PHOTO", "Photo"},
    {"LOGO", "Logo"},         {"UID", "UID"},
    {"REV", "Revised"},
};

// A value as a person reads it: structured ones with their parts joined, lists with ", ",
// inline photos by their size.
std::string readable_value(const Property& property) {
  // components_of() splits before it unescapes, so an escaped ';' stays inside its part. Empty
  // parts leave no stray comma: "Acme;;Sales" reads "Acme, Sales".
  if (property.name == "ADR" || property.name == "ORG") {
    std::string joined;
    for (const std::string& part : components_of(property.value)) {
      if (part.empty()) continue;
      if (!joined.empty()) joined += ", ";
      joined += part;
    }
    return joined;
  }
  // The size counts the value's text as stored, still encoded, not the decoded picture. A photo
  // given as a plain link falls through and is shown as text.
  if ((property.name == "PHOTO" || property.name == "LOGO") &&
      (find_param(property, "ENCODING") || property.value.starts_with("data:"))) {
    return "inline data, " + std::to_string(property.value.size()) + " bytes";
  }
  if (property.name == "CATEGORIES" || property.name == "NICKNAME") {
    const std::string& text = property.value;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == ',') {
        out += ", ";
      } else if (text[i] == '\\' && i + 1 < text.size()) {
        // An escaped pair is copied whole, so its comma is not taken for a separator: "a\,b,c"
        // becomes "a\,b, c", and unescaping last gives "a,b, c".
        out += text[i];
        out += text[++i];
      } else {
        out += text[i];
      }
    }
    return unescaped_text(out);
  }
  return unescaped_text(property.value);
}

}  // namespace

std::string readable_label(const Property& property) {
  for (const Label& label : labels) {
    if (label.property == property.name) return std::string(label.label);
  }
  // The group is shown only for a property the table lacks, as in "item1.X-FOO".
  return property.group.empty() ? property.name : property.group + "." + property.name;
}

std::string readable_types(const Property& property) {
  std::vector<std::string> words;
  for (const Param& param : property.params) {
    if (param.name != "TYPE") continue;
    for (const std::string& value : param.values) {
      // Left out here because the preference is added once, at the end: TYPE=HOME,pref with PREF=1
      // gives "(home, preferred)".
      if (equal_ignoring_case(value, "pref")) continue;
      std::string word = value;
      // Only ASCII letters change, so UTF-8 bytes stay intact whatever the locale.
      std::transform(word.begin(), word.end(), word.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
      words.push_back(word);
    }
  }
  if (has_type(property, "pref") || find_param(property, "PREF")) words.emplace_back("preferred");
  if (words.empty()) return {};
  std::string text = "(";
  for (size_t i = 0; i < words.size(); ++i) text += (i > 0 ? ", " : "") + words[i];
  return text + ")";
}

std::optional<ReadableLine> readable_line(const Property& property) {
  if (property.name == "N" || property.name == "FN" || property.name == "X-ABLABEL") {
    return std::nullopt;
  }
  std::string value = readable_value(property);
  if (const std::string types = readable_types(property); !types.empty()) value += " " + types;
  return ReadableLine{readable_label(property), std::move(value)};
}

std::vector<ReadableLine> readable_lines(std::span<const Property> details) {
  std::vector<ReadableLine> lines;
  for (const Property& property : details) {
    if (std::optional<ReadableLine> line = readable_line(property)) lines.push_back(*line);
  }
  return lines;
}

}  // namespace nw::contact
