// Key search internals.
#pragma once

#include <cstdint>

#include "value/value.h"

namespace nw::store {

// The key of the RecordEntry at position; false when it cannot be decoded (error 906 recorded).
bool read_key_at(uint32_t position, Value* key);

}  // namespace nw::store
