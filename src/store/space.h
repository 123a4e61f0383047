// Space allocation in the database file: first fit from the FreeList, or the end of the file.
//
// Both operations trust only what lies inside the file: a FreeList, a free entry or a released
// block that does not lie inside the file after the header makes them refuse the running
// operation (it is rolled back when it ends) instead of writing outside sound structures.
#pragma once

#include <cstdint>

namespace nw::store {

// Returns the address of a block of at least n (at most n + 11) payload bytes, its size word
// written, the file positioned at the address.
uint32_t take_space(uint32_t n);
// Gives the block at address p back to the FreeList, merging it with free neighbours.
void release_space(uint32_t p);

// Inside a batch that keeps its FreeList in memory (state.h, DeferredFreeList): writes the count
// and the entries into the file's FreeList, as an operation of the batch. False when that
// operation was refused (the batch must then be rolled back); true at once when nothing is kept.
bool write_back_deferred_free_list();

// True when a block at address lies wholly inside the file after the DatabaseHeader: its size
// word (at address - 4) is at least 4 and the block ends at or before the end of the file. Its
// total size is stored in *size.
bool block_inside_file(uint64_t address, uint64_t* size);

}  // namespace nw::store
