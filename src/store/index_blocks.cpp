// RecordPositions: the in-memory IndexDirectory of a table, the record positions read from the
// mapped IndexBlocks, the first keys and key samples, and the directory edits that insertion and
// deletion tell it.
#include "store/index_blocks.h"

#include <algorithm>
#include <vector>

#include "store/byte_io.h"
#include "store/format.h"
#include "store/state.h"

namespace nw::store {

// Where the word straddles the end of the map, its bytes are picked one by one: with f.size 100
// and address 98, bytes 98 and 99 come from the map, and 100 and 101 from tail[0] and tail[1].
uint32_t word_in_file(uint64_t address) {
  const DatabaseFile& f = current_database();
  if (address + word_size <= f.size) return word_from_bytes(f.map.data + address);
  uint8_t bytes[word_size];
  for (uint64_t k = 0; k < word_size; ++k) {
    const uint64_t at = address + k;
    bytes[k] = at < f.size             ? f.map.data[at]
               : at < f.logical_size() ? static_cast<uint8_t>(f.tail[at - f.size])
                                       : uint8_t{255};
  }
  return word_from_bytes(bytes);
}

bool RecordPositions::load(uint64_t directory, uint64_t entries, uint64_t records) {
  const uint64_t end = current_database().logical_size();
  // Testing directory > end first keeps the subtraction from wrapping, and dividing instead of
  // multiplying keeps a huge entry count from overflowing.
  if (directory > end || (end - directory) / directory_entry_size < entries) return false;
  std::vector<uint32_t> counts(entries);
  std::vector<uint32_t> blocks(entries);
  uint64_t total = 0;
  set_position(static_cast<int64_t>(directory));
  for (uint64_t k = 0; k < entries; ++k) {
    counts[k] = read_word();
    blocks[k] = read_word();
    total += counts[k];
    if (total > records || blocks[k] + uint64_t{counts[k]} * index_slot_size > end) return false;
  }
  // This is the last check that can fail. The members are replaced only below it, so a refused
  // load leaves the old directory usable.
  if (total != records) return false;
  *this = RecordPositions{};
  directory_ = directory;
  counts_ = std::move(counts);
  blocks_ = std::move(blocks);
  first_keys_.resize(counts_.size());
  first_key_known_.assign(counts_.size(), false);
  samples_.resize(counts_.size());
  total_ = static_cast<size_t>(total);
  rebuild_tree();
  return true;
}

// Also forgets the block of the last at(), since its index or start may have shifted with the
// blocks.
void RecordPositions::rebuild_tree() {
  tree_.build(counts_.size(), [this](size_t k) { return counts_[k]; });
  last_valid_ = false;
}

size_t RecordPositions::block_holding(uint64_t target, uint64_t* before) const {
  return tree_.counts_below(target, before);
}

// Tries the remembered block, then the one after it, and only then the tree. With counts 3 and 2
// and block 0 remembered, index 3 is slot 0 of block 1. index must be below size(); it is not
// checked here.
uint32_t RecordPositions::at(size_t index) const {
  if (last_valid_) {
    if (index >= last_start_ && index < last_start_ + counts_[last_block_]) {
      return slot(last_block_, index - last_start_);
    }
    const size_t next_start = last_start_ + counts_[last_block_];
    const size_t next = last_block_ + 1;
    if (index >= next_start && next < counts_.size() && index < next_start + counts_[next]) {
      last_block_ = next;
      last_start_ = next_start;
      return slot(next, index - next_start);
    }
  }
  // block_holding counts records from 1, hence index + 1.
  uint64_t before = 0;
  last_block_ = block_holding(index + 1, &before);
  last_start_ = static_cast<size_t>(before);
  last_valid_ = true;
  return slot(last_block_, index - last_start_);
}

// Walks forward from the remembered block by adding up counts, without the tree. It also gives 0
// when no block is remembered, as after any change of a count.
uint32_t RecordPositions::peek(size_t index) const {
  if (!last_valid_ || index < last_start_) return 0;
  size_t start = last_start_;
  for (size_t block = last_block_; block < counts_.size() && block <= last_block_ + 2; ++block) {
    if (index < start + counts_[block]) return slot(block, index - start);
    start += counts_[block];
  }
  return 0;
}

std::vector<uint32_t> RecordPositions::to_vector() const {
  std::vector<uint32_t> all;
  all.reserve(total_);
  for (size_t b = 0; b < counts_.size(); ++b) {
    for (size_t k = 0; k < counts_[b]; ++k) all.push_back(slot(b, k));
  }
  return all;
}

// The pointer leads into first_keys_, so it must not be kept across a load, split or removal of
// blocks.
const Value* RecordPositions::known_first_key(size_t block) const {
  return first_key_known_[block] ? &first_keys_[block] : nullptr;
}

void RecordPositions::remember_first_key(size_t block, Value key) {
  first_keys_[block] = std::move(key);
  first_key_known_[block] = true;
}

void RecordPositions::add_sample(size_t block, uint32_t slot, Value key) {
  std::vector<KeySample>& samples = samples_[block];
  const auto place = std::upper_bound(samples.begin(), samples.end(), slot,
                                      [](uint32_t s, const KeySample& k) { return s < k.slot; });
  samples.insert(place, KeySample{slot, std::move(key)});
}

// Adjusts keys and samples only; the block's count is changed separately through set_count. A
// record inserted at slot 4 moves a sample at slot 4 to 5.
void RecordPositions::slot_inserted(size_t block, uint32_t slot) {
  if (slot == 0) first_key_known_[block] = false;
  for (KeySample& sample : samples_[block]) {
    if (sample.slot >= slot) ++sample.slot;
  }
}

void RecordPositions::slot_erased(size_t block, uint32_t slot) {
  if (slot == 0) first_key_known_[block] = false;
  std::vector<KeySample>& samples = samples_[block];
  // The erased record's sample must go before the others move down, or the sample from the next
  // slot would land on the same number and be dropped too.
  std::erase_if(samples, [slot](const KeySample& sample) { return sample.slot == slot; });
  for (KeySample& sample : samples) {
    if (sample.slot > slot) --sample.slot;
  }
}

void RecordPositions::set_count(size_t block, uint32_t count) {
  // The tree takes the difference, so this must run before counts_ is overwritten.
  tree_.add(block, static_cast<int64_t>(count) - static_cast<int64_t>(counts_[block]));
  total_ = total_ + count - counts_[block];
  counts_[block] = count;
  last_valid_ = false;
}

void RecordPositions::split(size_t block, uint32_t kept, uint32_t moved, uint32_t new_block) {
  const auto after = static_cast<std::ptrdiff_t>(block) + 1;
  // Insertion has already set the block's count to kept + moved through note_entry_count, so the
  // total stays the same there.
  total_ = total_ + kept + moved - counts_[block];
  counts_[block] = kept;
  counts_.insert(counts_.begin() + after, moved);
  blocks_.insert(blocks_.begin() + after, new_block);
  first_keys_.insert(first_keys_.begin() + after, Value());
  first_key_known_.insert(first_key_known_.begin() + after, false);
  // The samples of the records that moved go with them.
  std::vector<KeySample>& samples = samples_[block];
  std::vector<KeySample> moved_samples;
  for (const KeySample& sample : samples) {
    if (sample.slot >= kept) moved_samples.push_back(KeySample{sample.slot - kept, sample.key});
  }
  // Must precede the insertion into samples_, which can invalidate the reference. With 6 records
  // kept, a sample at slot 7 has become slot 1 of the new block.
  std::erase_if(samples, [kept](const KeySample& sample) { return sample.slot >= kept; });
  samples_.insert(samples_.begin() + after, std::move(moved_samples));
  rebuild_tree();
}

// The parallel vectors all lose the same index, so that one block number keeps addressing all of
// them.
void RecordPositions::remove_block(size_t block) {
  const auto at = static_cast<std::ptrdiff_t>(block);
  total_ -= counts_[block];
  counts_.erase(counts_.begin() + at);
  blocks_.erase(blocks_.begin() + at);
  first_keys_.erase(first_keys_.begin() + at);
  first_key_known_.erase(first_key_known_.begin() + at);
  samples_.erase(samples_.begin() + at);
  rebuild_tree();
}

namespace {

// With the directory at 1000, an entry at 1016 has index 2. This holds only while directory() is
// the directory the entry was found in.
size_t entry_index(const IndexEntry& entry) {
  return (entry.position - store_state().record_positions.directory()) / directory_entry_size;
}

}  // namespace

bool find_index_entry(uint64_t directory, uint64_t entries, uint64_t target, IndexEntry* found) {
  const RecordPositions& positions = store_state().record_positions;
  if (positions.directory() != directory || positions.block_count() != entries || entries == 0) {
    return false;
  }
  uint64_t before = 0;
  // Insertion passes the predecessor's number: with counts 3 and 2, new record 4 has target 3, so
  // it joins block 0 as its slot 4.
  const size_t block = positions.block_holding(target, &before);
  if (block >= entries) return false;
  *found = IndexEntry{directory + block * directory_entry_size, positions.count_of(block),
                      positions.address_of(block), before};
  return true;
}

void note_entry_count(const IndexEntry& entry, uint64_t count) {
  store_state().record_positions.set_count(entry_index(entry), static_cast<uint32_t>(count));
}

void note_split(const IndexEntry& entry, uint64_t kept, uint64_t moved, uint32_t new_block) {
  store_state().record_positions.split(entry_index(entry), static_cast<uint32_t>(kept),
                                       static_cast<uint32_t>(moved), new_block);
}

// Blocks behind the removed one get an index one lower, so an IndexEntry found earlier for them no
// longer matches.
void note_entry_removed(const IndexEntry& entry) {
  store_state().record_positions.remove_block(entry_index(entry));
}

// Counts, addresses and keys stay valid, as the entries keep their order. It must come after the
// notes that use entries found in the old directory.
void note_directory_moved(uint32_t new_directory) {
  store_state().record_positions.set_directory(new_directory);
}

// Slots are counted from 1 here and from 0 in RecordPositions, so slot must be at least 1.
void note_slot_inserted(const IndexEntry& entry, uint64_t slot) {
  store_state().record_positions.slot_inserted(entry_index(entry), static_cast<uint32_t>(slot - 1));
}

void note_slot_erased(const IndexEntry& entry, uint64_t slot) {
  store_state().record_positions.slot_erased(entry_index(entry), static_cast<uint32_t>(slot - 1));
}

}  // namespace nw::store
