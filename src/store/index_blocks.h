// IndexDirectory and IndexBlock helpers shared by insertion and deletion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nw::store {

struct IndexEntry {
  uint64_t position;  // of the directory entry itself
  uint64_t count;     // records in its IndexBlock
  uint64_t block;     // address of the IndexBlock
  uint64_t before;    // records in the IndexBlocks in front of it
};

// Walks the first `entries` directory entries from `directory`, summing their counts, and
// stops at the first entry whose running sum reaches `target`. False when none does (a damaged
// index).
bool find_index_entry(uint64_t directory, uint64_t entries, uint64_t target, IndexEntry* found);

// Writes record_positions elements first to end - 1 (0-based) as consecutive words at the
// current position, in one write; nothing when end <= first.
void write_positions(size_t first, size_t end);

}  // namespace nw::store
