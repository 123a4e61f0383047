// Benchmark contacts and key orders.
#include "contacts.h"

#include <array>
#include <cstdio>
#include <random>
#include <string>

namespace nw::bench {
namespace {

// Serves benchmark contacts from three pools of 1024 ready-made values, one pool per form, all
// built at the first request and handed out by reference afterwards. A key picks its slot by
// remainder, so keys 7 and 1031 share a contact. The key orders come from a generator seeded by
// the caller, so equal seeds give equal orders.
constexpr int64_t pool_size = 1024;
constexpr char longer_suffix[] = ", rear entrance, second floor, left door";
static_assert(sizeof(longer_suffix) - 1 == 40);

std::string numbered(const char* format, int64_t number) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, static_cast<int>(number));
  return buffer;
}

Value make_contact(int64_t i, ContactForm form) {
  // Mirrors the number, so slot 7 gets 1016. As i and 1023 - i are never equal, the text always
  // differs, while four digits keep the length.
  const int64_t j = form == ContactForm::same_length ? pool_size - 1 - i : i;
  std::string street = numbered("%04d Elm St", j);
  if (form == ContactForm::longer) street += longer_suffix;
  return Value::sequence_of({Value(numbered("Ann%04d", j)), Value(numbered("Lee%04d", j)),
                             Value(street), Value("Salem"), Value("OR"),
                             Value(numbered("9%04d", j)), Value(numbered("555-%04d", j)),
                             Value(numbered("a%04d@x.org", j))});
}

using Pool = std::vector<Value>;

Pool make_pool(ContactForm form) {
  Pool pool;
  for (int64_t i = 0; i < pool_size; ++i) pool.push_back(make_contact(i, form));
  return pool;
}

const Pool& pool_of(ContactForm form) {
  // The pools must stand in the order of the enumerators, because the form's value is the index.
  static const std::array<Pool, 3> pools = {make_pool(ContactForm::original),
                                            make_pool(ContactForm::same_length),
                                            make_pool(ContactForm::longer)};
  return pools[static_cast<size_t>(form)];
}

}  // namespace

const Value& contact_for(int64_t key, ContactForm form) {
  return pool_of(form)[static_cast<size_t>(key % pool_size)];
}

std::vector<int64_t> shuffled_keys(int64_t n, uint64_t seed) {
  std::vector<int64_t> keys(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) keys[static_cast<size_t>(i)] = i + 1;
  std::mt19937_64 random(seed);
  // Each step swaps the last unsettled slot with a random one at or before it, so every key stays
  // exactly once.
  for (size_t i = keys.size(); i > 1; --i) std::swap(keys[i - 1], keys[random() % i]);
  return keys;
}

std::vector<int64_t> random_keys(int64_t n, uint64_t seed) {
  std::vector<int64_t> keys(static_cast<size_t>(n));
  std::mt19937_64 random(seed);
  for (int64_t& key : keys) key = static_cast<int64_t>(random() % static_cast<uint64_t>(n)) + 1;
  return keys;
}

}  // namespace nw::bench
