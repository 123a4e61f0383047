/*
 * Turns each contact into up to three tagged texts, sorts them so that equal ones become
 * neighbours, and joins neighbours in a union-find forest. The forest works on positions in
 * `among`; only the groups returned hold indexes into `entries`. A second pass over the positions
 * in order collects each root's members and drops contacts that stand alone.
 */
#include "browse/duplicates.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>

#include "contact/search_folding.h"

namespace nw::browse {

namespace {

using contacts::Field;

std::string folded(std::string_view text) {
  std::string out;
  contact::append_search_folded(out, text);
  return out;
}

std::string digits_of(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

size_t root_of(std::vector<size_t>& parent, size_t at) {
  while (parent[at] != at) {
    // Pointing each node at its grandparent on the way up shortens the path for later calls.
    parent[at] = parent[parent[at]];
    at = parent[at];
  }
  return at;
}

}  // namespace

std::vector<std::vector<size_t>> duplicate_groups(const std::vector<Entry>& entries,
                                                  const std::vector<size_t>& among) {
  // (what is shared, which of among): a tag keeps names, addresses and numbers apart.
  std::vector<std::pair<std::string, size_t>> shared;
  shared.reserve(among.size() * 3);
  for (size_t k = 0; k < among.size(); ++k) {
    const contacts::Contact& contact = entries[among[k]].contact;
    std::string name = folded(contact[Field::first_name]);
    // The separator keeps "ann" + "alee" apart from "anna" + "lee". It also makes a contact
    // without any name exactly one byte long, which the size test leaves out, so nameless contacts
    // are not joined.
    name += '\0';
    name += folded(contact[Field::last_name]);
    if (name.size() > 1) shared.emplace_back("n" + name, k);
    const std::string email = folded(contact[Field::email]);
    if (!email.empty()) shared.emplace_back("e" + email, k);
    const std::string digits = digits_of(contact[Field::phone]);
    if (digits.size() >= min_phone_digits) shared.emplace_back("p" + digits, k);
  }
  std::sort(shared.begin(), shared.end());
  std::vector<size_t> parent(among.size());
  std::iota(parent.begin(), parent.end(), size_t{0});
  for (size_t k = 1; k < shared.size(); ++k) {
    if (shared[k].first != shared[k - 1].first) continue;
    const size_t a = root_of(parent, shared[k - 1].second);
    const size_t b = root_of(parent, shared[k].second);
    // Hanging the larger root under the smaller keeps each root the lowest position of its group.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
  // A group's root is its first member in among's order, so groups come out in that order.
  std::vector<size_t> group_of_root(among.size(), SIZE_MAX);
  std::vector<std::vector<size_t>> groups;
  std::vector<size_t> sizes(among.size(), 0);
  for (size_t k = 0; k < among.size(); ++k) ++sizes[root_of(parent, k)];
  for (size_t k = 0; k < among.size(); ++k) {
    const size_t root = root_of(parent, k);
    if (sizes[root] < 2) continue;
    if (group_of_root[root] == SIZE_MAX) {
      group_of_root[root] = groups.size();
      groups.emplace_back();
    }
    groups[group_of_root[root]].push_back(among[k]);
  }
  return groups;
}

}  // namespace nw::browse
