// Key search: the selected table's IndexBlock is chosen by the blocks' first keys, kept in memory
// once read; inside it the samples of keys read before narrow the search in memory, and only the
// few slots between two samples are searched in the file, reading just the keys compared.
#include "store/search.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <namewell/store.h>
#include "store/byte_io.h"
#include "store/format.h"
#include "store/pack.h"
#include "store/state.h"
#include "store/tables.h"

namespace nw::store {

namespace {

// The outcome of comparing the key with one stored key: -1, 0 or 1, or 2 when the stored key
// cannot be decoded (error 906 recorded).
constexpr int undecodable = 2;

int compare_with_slot(const Value& key, const RecordPositions& positions, size_t block, size_t k,
                      Value* stored) {
  if (!read_key_at(positions.slot(block, k), stored)) return undecodable;
  return compare(key, *stored);
}

// Compares the key with the first key of a non-empty block, reading it on first use.
int compare_with_first_key(const Value& key, RecordPositions& positions, size_t block) {
  if (const Value* first = positions.known_first_key(block)) return compare(key, *first);
  Value stored;
  const int c = compare_with_slot(key, positions, block, 0, &stored);
  if (c != undecodable) positions.remember_first_key(block, std::move(stored));
  return c;
}

// The first key of a non-empty block, read on first use and kept, for a hint; nullptr when it
// cannot be decoded. Unlike the search's own reads it records no error: the search itself never
// needed that key.
const Value* first_key_of(RecordPositions& positions, size_t block) {
  if (const Value* first = positions.known_first_key(block)) return first;
  Value stored;
  set_position(int64_t{positions.slot(block, 0)} + record_entry_key_offset);
  if (!decode_value_before(current_database().logical_size(), &stored)) return nullptr;
  positions.remember_first_key(block, std::move(stored));
  return positions.known_first_key(block);
}

// The binary search over every record: for a table of one IndexBlock, and for a directory with
// an empty block among others (only a damaged file has one), where first keys cannot pick a
// block.
int64_t search_all_records(const Value& key, const RecordPositions& positions) {
  int64_t lo = 1;
  int64_t hi = static_cast<int64_t>(positions.size());
  int64_t mid = 1;
  int c = 0;
  Value stored;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    if (!read_key_at(positions.at(static_cast<size_t>(mid - 1)), &stored)) return 0;
    c = compare(key, stored);
    if (c < 0) {
      hi = mid - 1;
    } else if (c > 0) {
      lo = mid + 1;
    } else {
      return mid;
    }
  }
  if (c > 0) ++mid;
  return -mid;
}

// Loads the key of the record in a slot into the cache ahead of its comparison.
void prefetch_key(const RecordPositions& positions, size_t block, size_t k) {
  const DatabaseFile& f = current_database();
  const uint64_t entry = positions.slot(block, k);
  if (entry + record_entry_key_offset < f.size) {
    __builtin_prefetch(f.map.data + entry + record_entry_key_offset);
  }
}

// A key known to lie at a slot of the block (the slot may be the count: the next block's first
// key); no key when nothing is known there.
struct KnownKey {
  size_t slot;
  const Value* key;
};

// For a key that is an integer between two known integer keys, the slot at which it would lie
// were the keys between them spread evenly, within first..last-1; `last` when that cannot be
// told. A book's keys are its contacts' numbers, given in turn, so this is most often the
// key's own slot.
size_t interpolated_slot(const Value& key, KnownKey lower, KnownKey upper, size_t first,
                         size_t last) {
  if (lower.key == nullptr || upper.key == nullptr || !key.is_integer() ||
      !lower.key->is_integer() || !upper.key->is_integer()) {
    return last;
  }
  const double below = lower.key->as_integer();
  const double above = upper.key->as_integer();
  if (above <= below) return last;
  const double share = (key.as_integer() - below) / (above - below);
  const double slot =
      static_cast<double>(lower.slot) + share * static_cast<double>(upper.slot - lower.slot);
  if (!(slot >= static_cast<double>(first))) return first;
  if (slot >= static_cast<double>(last - 1)) return last - 1;
  return static_cast<size_t>(std::lround(slot));
}

// Loads the IndexBlock slots first..last-1 of a block into the cache.
void prefetch_slots(const RecordPositions& positions, size_t block, size_t first, size_t last) {
  const DatabaseFile& f = current_database();
  const uint64_t start = positions.address_of(block) + uint64_t{word_size} * first;
  const uint64_t end =
      std::min<uint64_t>(positions.address_of(block) + uint64_t{word_size} * last, f.size);
  for (uint64_t at = start; at < end; at += 64) __builtin_prefetch(f.map.data + at);
}

// Fetches the slot that interpolation over the whole block points to, so that it arrives while
// the samples are searched in memory: for evenly spread keys it is the one the search reads.
void prefetch_interpolated_slot(const Value& key, RecordPositions& positions, size_t block) {
  const size_t count = positions.count_of(block);
  if (!key.is_integer() || block + 1 >= positions.block_count() || count < 2) return;
  const size_t slot =
      interpolated_slot(key, KnownKey{0, positions.known_first_key(block)},
                        KnownKey{count, first_key_of(positions, block + 1)}, 1, count);
  if (slot < count) prefetch_slots(positions, block, slot, slot + 1);
}

// The place among a block's samples: the record number when a sample is the key, otherwise the
// number of samples below the key (in *below) and 0.
int64_t search_samples(const Value& key, const std::vector<KeySample>& samples, int64_t before,
                       size_t* below) {
  size_t lo = 0;
  size_t hi = samples.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = compare(key, samples[mid].key);
    if (c == 0) return before + samples[mid].slot + 1;
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  *below = lo;
  return 0;
}

// The slots of a block between two known keys, searched in the file.
struct SlotRange {
  size_t first;
  size_t last;
  KnownKey lower;  // the known key in front of first
  KnownKey upper;  // the known key at last
};

// The slots between the samples around the key (`below` of them lie below it); slot 0 holds a
// smaller key, and so does the sample in front of the place found.
SlotRange range_between_samples(const Value& key, RecordPositions& positions, size_t block,
                                size_t below) {
  const std::vector<KeySample>& samples = positions.samples(block);
  SlotRange range{below > 0 ? samples[below - 1].slot + 1 : 1,
                  below < samples.size() ? samples[below].slot : positions.count_of(block),
                  KnownKey{0, nullptr}, KnownKey{0, nullptr}};
  range.lower = below > 0 ? KnownKey{samples[below - 1].slot, &samples[below - 1].key}
                          : KnownKey{0, positions.known_first_key(block)};
  if (below < samples.size()) {
    range.upper = KnownKey{samples[below].slot, &samples[below].key};
  } else if (block + 1 < positions.block_count() && key.is_integer()) {
    range.upper = KnownKey{range.last, first_key_of(positions, block + 1)};
  } else {
    range.upper = KnownKey{range.last, nullptr};
  }
  return range;
}

// The slot of an integer key in a block whose keys are consecutive integers (its first key and
// the next block's are as many apart as it has records, as in a book whose contacts were
// numbered in turn and none of them removed there); the block's count otherwise.
size_t consecutive_slot(const Value& key, RecordPositions& positions, size_t block) {
  const size_t count = positions.count_of(block);
  const Value* first = positions.known_first_key(block);
  if (!key.is_integer() || block + 1 >= positions.block_count() || first == nullptr ||
      !first->is_integer()) {
    return count;
  }
  const Value* next = first_key_of(positions, block + 1);
  if (next == nullptr || !next->is_integer()) return count;
  const int64_t lowest = first->as_integer();
  if (int64_t{next->as_integer()} - lowest != static_cast<int64_t>(count)) return count;
  const int64_t slot = key.as_integer() - lowest;
  return slot > 0 && slot < static_cast<int64_t>(count) ? static_cast<size_t>(slot) : count;
}

// In a block of consecutive keys the key's slot is known: one read in the file, no samples.
// The record number when the key is there, 0 when that key cannot be decoded (error 906
// recorded), nothing when the block is not such a block or that slot holds another key.
std::optional<int64_t> search_consecutive(const Value& key, RecordPositions& positions,
                                          size_t block, int64_t before) {
  const size_t slot = consecutive_slot(key, positions, block);
  if (slot >= positions.count_of(block)) return std::nullopt;
  Value stored;
  const int c = compare_with_slot(key, positions, block, slot, &stored);
  if (c == undecodable) return 0;
  if (c != 0) return std::nullopt;
  positions.note_block_read(block, static_cast<uint64_t>(before));
  return before + static_cast<int64_t>(slot) + 1;
}

// The search inside a block whose first key is below the key: at its slot when the block's keys
// are consecutive, else first among the block's samples in memory, then in the file between the
// two samples around the key: its first probe there
// interpolated between them where the keys are integers, the others halving what is left. Keys
// read in the file while the slots between known keys are many become samples.
int64_t search_block(const Value& key, RecordPositions& positions, size_t block) {
  const auto before = static_cast<int64_t>(positions.records_before(block));
  if (const std::optional<int64_t> found = search_consecutive(key, positions, block, before)) {
    return *found;
  }
  prefetch_interpolated_slot(key, positions, block);
  size_t below = 0;
  if (const int64_t found = search_samples(key, positions.samples(block), before, &below)) {
    return found;
  }
  const SlotRange range = range_between_samples(key, positions, block, below);
  size_t first = range.first;
  size_t last = range.last;
  size_t guess =
      first < last ? interpolated_slot(key, range.lower, range.upper, first, last) : last;
  Value stored;
  while (first < last) {
    size_t mid = first + (last - first) / 2;
    const bool interpolated = guess < last;
    if (interpolated) {
      mid = guess;
      guess = last;
    } else {
      // Both slots that the next step may compare are fetched while this one is compared.
      if (mid > first) prefetch_key(positions, block, first + (mid - first) / 2);
      if (mid + 1 < last) prefetch_key(positions, block, mid + 1 + (last - mid - 1) / 2);
    }
    const int c = compare_with_slot(key, positions, block, mid, &stored);
    if (c == undecodable) return 0;
    // A key that interpolation found at once teaches nothing that the next interpolation would
    // not find again: only the keys that narrowed a search become samples.
    if (last - first > RecordPositions::sample_spacing && !(interpolated && c == 0)) {
      positions.add_sample(block, static_cast<uint32_t>(mid), stored);
    }
    if (c == 0) {
      positions.note_block_read(block, static_cast<uint64_t>(before));
      return before + static_cast<int64_t>(mid) + 1;
    }
    if (c < 0) {
      last = mid;
    } else {
      first = mid + 1;
    }
  }
  return -(before + static_cast<int64_t>(first) + 1);
}

}  // namespace

bool read_key_at(uint32_t position, Value* key) {
  set_position(int64_t{position} + record_entry_key_offset);
  return unpack_value_here(key);
}

namespace {

// The place behind every record when the key is past the last block's last key, told by one
// comparison once the blocks' first keys (kept in memory) have chosen the last block: keys added
// in ascending order (an import's new contacts and their details) need no search inside it.
// Nothing when the key is not past it, or the last key cannot be decoded (the search
// then reads what it needs and reports that).
std::optional<int64_t> past_the_last_key(const Value& key, const RecordPositions& positions) {
  const size_t block = positions.block_count() - 1;
  const size_t count = positions.count_of(block);
  if (count == 0) return std::nullopt;
  Value last;
  set_position(int64_t{positions.slot(block, count - 1)} + record_entry_key_offset);
  if (!decode_value_before(current_database().logical_size(), &last)) return std::nullopt;
  if (compare(key, last) <= 0) return std::nullopt;
  return -(static_cast<int64_t>(positions.size()) + 1);
}

}  // namespace

int64_t search_selected_table(const Value& key) {
  RecordPositions& positions = store_state().record_positions;
  if (positions.empty()) return -1;
  if (positions.block_count() == 1) return search_all_records(key, positions);
  // The last block whose first key is at most the key; none when the key comes first.
  size_t lo = 0;
  size_t hi = positions.block_count();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (positions.count_of(mid) == 0) return search_all_records(key, positions);
    const int c = compare_with_first_key(key, positions, mid);
    if (c == undecodable) return 0;
    if (c == 0) return static_cast<int64_t>(positions.records_before(mid)) + 1;
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (lo == 0) return -1;
  if (lo == positions.block_count()) {
    if (const std::optional<int64_t> behind = past_the_last_key(key, positions)) return *behind;
  }
  return search_block(key, positions, lo - 1);
}

int64_t db_find_key(const Value& key, const Value& table_name) {
  if (!names_selected_table(table_name) &&
      !resolve_table("db_find_key", {key, table_name}, table_name)) {
    return 0;
  }
  return search_selected_table(key);
}

}  // namespace nw::store
