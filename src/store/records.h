// Record numbers as the record operations take them.
#pragma once

#include <cstdint>

#include <namewell/value.h>

namespace nw::store {

// A record number as the store uses it: floats truncate toward zero; a sequence is no number
// and gives 0, which every operation refuses as a bad record number.
int64_t record_number_of(const Value& record_number);

}  // namespace nw::store
