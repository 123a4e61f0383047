// The records of the benchmark: contacts of eight short texts and fixed shuffled key orders. The
// engines that keep a contact as an opaque blob store its packed form (nw::store::pack_value)
// and decode it with nw::store::unpack_value.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace nw::bench
