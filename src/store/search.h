// Key search internals.
#pragma once

#include <cstdint>

#include <namewell/value.h>

namespace nw::store {

// The key of the RecordEntry at position; false when it cannot be decoded (error 906 recorded).
bool read_key_at(uint32_t position, Value* key);

}  // namespace nw::store

namespace nw::store {

// A record number as the store uses it: floats truncate toward zero; a sequence is no number
// and gives 0, which every operation refuses as a bad record number.
int64_t record_number_of(const Value& record_number);

}  // namespace nw::store
