// Key search internals: reading a stored key, and the binary search over the selected table.
#pragma once

#include <cstdint>

#include <namewell/value.h>

namespace nw::store {

// The key of the RecordEntry at position; false when it cannot be decoded (error 906 recorded).
bool read_key_at(uint32_t position, Value* key);

// db_find_key's answer for the selected table, which the caller has resolved: the record number
// of key, or -p when it is absent and would become record p, or 0 when a key on the search path
// cannot be decoded (error 906 recorded).
int64_t search_selected_table(const Value& key);

}  // namespace nw::store
