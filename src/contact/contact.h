// A contact as plain bytes: the eight texts of the address book's record, in record order.
//
// The record layout is fixed: a contact is stored as a sequence of exactly these eight texts.
// card.h adds the rest of a person's card (its details) and the rules of one contact.
// Fields are bytes, not necessarily UTF-8: what the user typed is kept as typed.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace nw::contact {

inline constexpr size_t field_count = 8;

enum Field : size_t { first_name, last_name, street, city, state, zip_code, phone, email };

// The field names used by every exchange format (CSV header, JSON keys), in record order.
inline constexpr std::array<std::string_view, field_count> field_names = {
    "first_name", "last_name", "street", "city", "state", "zip_code", "phone", "email"};

struct Contact {
  std::array<std::string, field_count> fields;

  std::string& operator[](Field f) { return fields[f]; }
  const std::string& operator[](Field f) const { return fields[f]; }
  bool operator==(const Contact&) const = default;
};

// "First Last", as messages name a contact.
inline std::string display_name(const Contact& contact) {
  return contact[first_name] + " " + contact[last_name];
}

// The name a person is shown a contact by: "First Last" (either alone when the other is empty),
// or, for a contact without names, its e-mail, else its phone.
inline std::string shown_name(const Contact& contact) {
  std::string name = contact[first_name];
  if (!name.empty() && !contact[last_name].empty()) name += ' ';
  name += contact[last_name];
  if (name.empty()) name = contact[email];
  if (name.empty()) name = contact[phone];
  return name;
}

// True when no field holds anything: a contact no one could show, pick or tell from another,
// which no way in stores. (An organisation alone is no empty contact: it names the card, as
// its last name; see card.h's names_of.)
inline bool is_empty(const Contact& contact) {
  for (const std::string& field : contact.fields) {
    if (!field.empty()) return false;
  }
  return true;
}

}  // namespace nw::contact

// The book's layer and the code written against it name these as contacts::.
namespace nw::contacts {
using contact::Contact;
using contact::display_name;
using contact::Field;
using contact::field_count;
using contact::field_names;
using contact::is_empty;
using enum contact::Field;
}  // namespace nw::contacts
