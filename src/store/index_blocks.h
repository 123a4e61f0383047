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

// The first of the `entries` directory entries at `directory` whose running sum of counts
// reaches `target`. False when none does (a damaged index). The selected table's entries are
// mirrored in memory (see DirectoryMirror), so this reads the file only when the mirror does not
// describe this directory.
bool find_index_entry(uint64_t directory, uint64_t entries, uint64_t target, IndexEntry* found);

// What insertion and deletion change in the directory, told to the mirror as they write it.
void note_entry_count(const IndexEntry& entry, uint64_t count);
void note_split(const IndexEntry& entry, uint64_t kept, uint64_t moved, uint32_t new_block);
void note_entry_removed(const IndexEntry& entry);
void note_directory_moved(uint32_t new_directory);

// Writes record_positions elements first to end - 1 (0-based) as consecutive words at the
// current position, in one write; nothing when end <= first.
void write_positions(size_t first, size_t end);

}  // namespace nw::store
