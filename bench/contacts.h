// The records of the benchmark: contacts of eight short texts, fixed shuffled key orders, and a
// decoder of packed contacts for the engines that keep the packed bytes as an opaque blob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <namewell/value.h>

namespace nw::bench {

enum class ContactForm {
  original,     // as inserted, about 70 packed bytes
  same_length,  // other text, the same packed length
  longer,       // 40 packed bytes more
};

// The contact stored under key, in the given form. Contacts repeat every 1024 keys and share
// their storage, so asking for one allocates nothing.
const Value& contact_for(int64_t key, ContactForm form);

// The keys 1..n in an order fixed by seed.
std::vector<int64_t> shuffled_keys(int64_t n, uint64_t seed);
// n keys drawn uniformly from 1..n, fixed by seed.
std::vector<int64_t> random_keys(int64_t n, uint64_t seed);

// Decodes a packed value made of small integers (packed bytes 0..250) and sequences with a
// one-byte count, which covers every contact. False on any other byte or when the bytes end early.
bool decode_packed(std::string_view bytes, Value* out);

}  // namespace nw::bench
