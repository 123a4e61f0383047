// Space allocation in the database file: first fit from the FreeList, or the end of the file.
#pragma once

#include <cstdint>

namespace nw::store {

// Returns the address of a block of at least n (at most n + 11) payload bytes, its size word
// written, the file positioned at the address.
uint32_t db_take_space(uint32_t n);
// Gives the block at address p back to the FreeList, merging it with free neighbours.
void db_release_space(uint32_t p);

}  // namespace nw::store
