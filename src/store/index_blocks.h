// A table's record positions as its IndexBlocks hold them, and the IndexDirectory edits that
// insertion and deletion make.
//
// RecordPositions keeps a table's IndexDirectory in memory (each IndexBlock's record count and
// address, with a Fenwick tree over the counts) and reads the record positions themselves from
// the IndexBlocks in the mapped file when they are asked for. Selecting a table therefore reads
// its directory only, never its IndexBlocks. Each IndexBlock's first key is kept too, read on
// first use, so that a key search can pick the one block to search in memory, and inside a block
// the keys that searches read in the file (samples, about one for every sample_spacing records),
// so that later searches read only a few keys there.
//
// The file stays the authority. Insertion and deletion tell the directory copy every change they
// write (note_*); a roll-back makes the table layer load it again. Positions and keys are read
// from the current database, so only the selected table's RecordPositions is ever read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <namewell/value.h>
#include "store/fenwick_tree.h"
#include "store/format.h"

namespace nw::store {

// A key of an IndexBlock and the slot (0-based) of its record.
struct KeySample {
  uint32_t slot;
  Value key;
};

// The word at address of the current database: through the map, from the bytes the running
// operation appended, or all ones beyond the end.
uint32_t word_in_file(uint64_t address);

class RecordPositions {
 public:
  // A search learns the key it reads in the file while more slots than this lie between the
  // samples around it.
  static constexpr uint32_t sample_spacing = 64;

  // Reads the `entries` directory entries at `directory` of a table of `records` records. False,
  // and *this unchanged, when an entry or the used slots of its IndexBlock lie outside the file
  // or the counts do not add up to the record count.
  bool load(uint64_t directory, uint64_t entries, uint64_t records);

  size_t size() const { return total_; }
  bool empty() const { return total_ == 0; }
  // The RecordEntry address of record index + 1, read from its IndexBlock.
  uint32_t at(size_t index) const;
  // Tells at() that the records of `block` start after `before` others (as a key search that
  // found one there knows), so reading one of them next needs no search for its block.
  void note_block_read(size_t block, uint64_t before) const {
    last_block_ = block;
    last_start_ = static_cast<size_t>(before);
    last_valid_ = true;
  }
  std::vector<uint32_t> to_vector() const;
  // Like at() for a record in the block of the last at() or in the two after it, without moving
  // that block; 0 for any other record. For fetching ahead of a walk in record order.
  uint32_t peek(size_t index) const;

  uint64_t directory() const { return directory_; }
  size_t block_count() const { return counts_.size(); }
  uint32_t count_of(size_t block) const { return counts_[block]; }
  uint32_t address_of(size_t block) const { return blocks_[block]; }
  // The block that holds record `target` (1-based; 0 gives the first block), and the number of
  // records in the blocks before it. block_count() when no block reaches the target.
  size_t block_holding(uint64_t target, uint64_t* before) const;
  // The number of records in the blocks before this one.
  uint64_t records_before(size_t block) const { return tree_.sum_before(block); }
  // Slot k (0-based) of a block, read from the file.
  uint32_t slot(size_t block, size_t k) const {
    return word_in_file(blocks_[block] + uint64_t{word_size} * k);
  }

  // The first key of a block when it has been read since the block last changed there.
  const Value* known_first_key(size_t block) const;
  void remember_first_key(size_t block, Value key);
  // The samples of a block in slot order, which is key order.
  const std::vector<KeySample>& samples(size_t block) const { return samples_[block]; }
  void add_sample(size_t block, uint32_t slot, Value key);

  // What insertion and deletion change in the directory.
  void set_count(size_t block, uint32_t count);
  void split(size_t block, uint32_t kept, uint32_t moved, uint32_t new_block);
  void remove_block(size_t block);
  void set_directory(uint64_t directory) { directory_ = directory; }
  // A record came into slot (0-based) of a block, or left it: the slots behind it moved.
  void slot_inserted(size_t block, uint32_t slot);
  void slot_erased(size_t block, uint32_t slot);

 private:
  void rebuild_tree();

  uint64_t directory_ = 0;
  std::vector<uint32_t> counts_;
  std::vector<uint32_t> blocks_;
  std::vector<Value> first_keys_;
  std::vector<bool> first_key_known_;
  std::vector<std::vector<KeySample>> samples_;
  FenwickTree tree_;
  size_t total_ = 0;
  // The block of the last at(), so that walks in record order find theirs in O(1).
  mutable size_t last_block_ = 0;
  mutable size_t last_start_ = 0;
  mutable bool last_valid_ = false;
};

struct IndexEntry {
  uint64_t position;  // of the directory entry itself
  uint64_t count;     // records in its IndexBlock
  uint64_t block;     // address of the IndexBlock
  uint64_t before;    // records in the IndexBlocks in front of it
};

// The first of the selected table's `entries` directory entries at `directory` whose running sum
// of counts reaches `target`, from the selected table's RecordPositions. False when none does,
// or when the TableHeader names another directory or entry count than the one selected (a
// damaged index).
bool find_index_entry(uint64_t directory, uint64_t entries, uint64_t target, IndexEntry* found);

// What insertion and deletion change in the directory, told to the selected table's
// RecordPositions as they write it.
void note_entry_count(const IndexEntry& entry, uint64_t count);
void note_split(const IndexEntry& entry, uint64_t kept, uint64_t moved, uint32_t new_block);
void note_entry_removed(const IndexEntry& entry);
void note_directory_moved(uint32_t new_directory);
// A record was inserted into or deleted from slot (1-based) of the entry's block.
void note_slot_inserted(const IndexEntry& entry, uint64_t slot);
void note_slot_erased(const IndexEntry& entry, uint64_t slot);

}  // namespace nw::store
