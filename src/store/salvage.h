// Salvage of a database file held in memory: what db_salvage_file does once it has read the
// file's bytes, for the store's tests and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

#include <namewell/store.h>

namespace nw::store {

// The records that can still be read from the n bytes of a database file; result.status is
// status_ok. It touches no store state.
SalvageResult salvage_bytes(const uint8_t* bytes, size_t n);

}  // namespace nw::store
