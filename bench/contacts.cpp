// Benchmark contacts, key orders and the decoder of packed contacts.
#include "contacts.h"

#include <array>
#include <cstdio>
#include <random>
#include <string>

#include "store/pack.h"

namespace nw::bench {
namespace {

constexpr int64_t pool_size = 1024;
constexpr char longer_suffix[] = ", rear entrance, second floor, left door";
static_assert(sizeof(longer_suffix) - 1 == 40);

std::string numbered(const char* format, int64_t number) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, static_cast<int>(number));
  return buffer;
}

Value make_contact(int64_t i, ContactForm form) {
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
  static const std::array<Pool, 3> pools = {make_pool(ContactForm::original),
                                            make_pool(ContactForm::same_length),
                                            make_pool(ContactForm::longer)};
  return pools[static_cast<size_t>(form)];
}

// Decodes the rest of a value whose first byte b has been read.
bool decode_after(uint8_t b, std::string_view* rest, Value* out);

bool next_byte(std::string_view* rest, uint8_t* b) {
  if (rest->empty()) return false;
  *b = static_cast<uint8_t>(rest->front());
  rest->remove_prefix(1);
  return true;
}

// A sequence whose elements all pack into one byte for an integer 0..239: a text, built at once.
bool decode_byte_text(size_t count, std::string_view* rest, Value* out) {
  if (rest->size() < count) return false;
  std::string bytes(rest->substr(0, count));
  for (char& c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 9 || b > 248) return false;
    c = static_cast<char>(b - 9);
  }
  rest->remove_prefix(count);
  *out = Value::text(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return true;
}

bool decode_sequence(std::string_view* rest, Value* out) {
  uint8_t count = 0;
  if (!next_byte(rest, &count)) return false;
  std::string_view probe = *rest;
  if (decode_byte_text(count, &probe, out)) {
    *rest = probe;
    return true;
  }
  std::vector<Value> elements(count);
  for (Value& element : elements) {
    uint8_t b = 0;
    if (!next_byte(rest, &b) || !decode_after(b, rest, &element)) return false;
  }
  *out = Value::sequence_of(std::move(elements));
  return true;
}

bool decode_after(uint8_t b, std::string_view* rest, Value* out) {
  if (b <= 248) {
    *out = Value(b - 9);
    return true;
  }
  if (b == store::TAG_INT16 || b == store::TAG_INT24) {
    const size_t width = b == store::TAG_INT16 ? 2 : 3;
    if (rest->size() < width) return false;
    int64_t u = 0;
    for (size_t k = width; k-- > 0;) u = u * 256 + static_cast<uint8_t>((*rest)[k]);
    rest->remove_prefix(width);
    *out = Value(u - (int64_t{1} << (8 * width - 1)));
    return true;
  }
  if (b == store::TAG_SEQ8) return decode_sequence(rest, out);
  return false;
}

}  // namespace

const Value& contact_for(int64_t key, ContactForm form) {
  return pool_of(form)[static_cast<size_t>(key % pool_size)];
}

std::vector<int64_t> shuffled_keys(int64_t n, uint64_t seed) {
  std::vector<int64_t> keys(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) keys[static_cast<size_t>(i)] = i + 1;
  std::mt19937_64 random(seed);
  for (size_t i = keys.size(); i > 1; --i) std::swap(keys[i - 1], keys[random() % i]);
  return keys;
}

std::vector<int64_t> random_keys(int64_t n, uint64_t seed) {
  std::vector<int64_t> keys(static_cast<size_t>(n));
  std::mt19937_64 random(seed);
  for (int64_t& key : keys) key = static_cast<int64_t>(random() % static_cast<uint64_t>(n)) + 1;
  return keys;
}

bool decode_packed(std::string_view bytes, Value* out) {
  uint8_t b = 0;
  return next_byte(&bytes, &b) && decode_after(b, &bytes, out);
}

}  // namespace nw::bench
