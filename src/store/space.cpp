// Space allocation: first fit guided by the FreeList's summary, release with merging, the
// FreeList growing by half when full, and every FreeList read checked against the file first.
#include "store/space.h"
#include "store/operation.h"

#include <algorithm>
#include <vector>

#include "store/byte_io.h"
#include "store/format.h"
#include "store/state.h"

namespace nw::store {

bool block_inside_file(uint64_t address, uint64_t* size) {
  if (address < header_size + size_word_size) return false;
  const uint64_t end = current_database().logical_size();
  if (address > end) return false;
  set_position(static_cast<int64_t>(address - size_word_size));
  *size = read_word();
  return *size >= size_word_size && address - size_word_size + *size <= end;
}

namespace {

// A FreeList smaller than two entries cannot make room for one more by growing by half.
constexpr uint64_t smallest_free_list = 2 * free_entry_size;

// The FreeList pointer, when the FreeList lies inside the file and holds `count` entries; every
// loop over its entries then stays inside the file. Otherwise the operation is refused.
bool free_list_holds(uint64_t count, uint64_t* list) {
  set_position(free_list_pointer_at);
  *list = read_word();
  uint64_t size = 0;
  if (block_inside_file(*list, &size) && count * free_entry_size <= size - size_word_size) {
    return true;
  }
  refuse_as_damaged();
  return false;
}

// True when a free entry describes bytes inside the file after the header; otherwise the
// operation is refused, since handing the space out would write outside sound structures.
bool free_space_inside_file(uint64_t address, uint64_t size) {
  if (address >= header_size + size_word_size &&
      address - size_word_size + size <= current_database().logical_size()) {
    return true;
  }
  refuse_as_damaged();
  return false;
}

DeferredFreeList& deferred_list() {
  return current_database().deferred_free_list;
}

bool deferring() {
  return deferred_list().active;
}

// The FreeList's entry count: the batch's in memory, or the file's.
uint64_t free_count() {
  if (deferring()) return deferred_list().entries.size();
  set_position(free_count_at);
  return read_word();
}

// Entry `index` (0-based) of the FreeList at list.
FreeEntry entry_at(uint64_t list, size_t index) {
  if (deferring()) return deferred_list().entries[index];
  set_position(static_cast<int64_t>(list + index * free_entry_size));
  const uint32_t address = read_word();
  const uint32_t size = read_word();
  return FreeEntry{address, size};
}

// Entry `index` (0-based) of the FreeList at list becomes `entry`.
void set_entry(uint64_t list, size_t index, FreeEntry entry) {
  if (deferring()) {
    DeferredFreeList& deferred = deferred_list();
    deferred.note(DeferredFreeList::Change::changed, index, deferred.entries[index]);
    deferred.entries[index] = entry;
    return;
  }
  set_position(static_cast<int64_t>(list + index * free_entry_size));
  write_word(entry.address);
  write_word(entry.size);
}

// Moves the FreeList's tail in the file (n bytes from `from` to `to`), counting the bytes moved
// for the batch's choice to keep the list in memory.
void move_tail(uint64_t from, uint64_t to, uint64_t n) {
  move_within(from, to, n);
  if (current_database().in_batch) deferred_list().moved_bytes += n;
}

// A new entry at `index` (0-based) of the FreeList of `count` entries at list: the entries from
// there on move up by one.
void insert_entry(uint64_t list, uint64_t count, size_t index, FreeEntry entry) {
  if (deferring()) {
    DeferredFreeList& deferred = deferred_list();
    deferred.note(DeferredFreeList::Change::inserted, index, entry);
    deferred.entries.insert(deferred.entries.begin() + static_cast<std::ptrdiff_t>(index), entry);
    return;
  }
  move_tail(list + index * free_entry_size, list + (index + 1) * free_entry_size,
            (count - index) * free_entry_size);
  set_position(free_count_at);
  write_word(static_cast<uint32_t>(count + 1));
  set_entry(list, index, entry);
}

// Entry `index` (0-based) of the FreeList of `count` entries at list goes: the entries after it
// move down by one.
void erase_entry(uint64_t list, uint64_t count, size_t index) {
  if (deferring()) {
    DeferredFreeList& deferred = deferred_list();
    deferred.note(DeferredFreeList::Change::erased, index, deferred.entries[index]);
    deferred.entries.erase(deferred.entries.begin() + static_cast<std::ptrdiff_t>(index));
    return;
  }
  move_tail(list + (index + 1) * free_entry_size, list + index * free_entry_size,
            (count - index - 1) * free_entry_size);
  set_position(free_count_at);
  write_word(static_cast<uint32_t>(count - 1));
}

// Inside a batch, once the tail's moves have moved more than the deferral factor times the list
// (of `count` entries at list), the list is loaded into memory and kept there to the batch's end.
void defer_when_cheaper(uint64_t list, uint64_t count) {
  DatabaseFile& f = current_database();
  DeferredFreeList& deferred = f.deferred_free_list;
  if (!f.in_batch || deferred.active || count == 0 || operation_refused() ||
      deferred.moved_bytes / (count * free_entry_size) < store_state().free_list_deferral_moves) {
    return;
  }
  deferred.entries.clear();
  deferred.entries.reserve(count + count / 2 + 16);
  set_position(static_cast<int64_t>(list));
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t address = read_word();
    const uint32_t size = read_word();
    deferred.entries.push_back(FreeEntry{address, size});
  }
  deferred.log.clear();
  deferred.active = true;
  deferred.began_in_operation = true;
  store_state().write_back_free_list = write_back_deferred_free_list;
}

// The summary of the FreeList's `count` entries at `list`, built from the file when it is stale
// or does not match the count. Entries that are not in strictly ascending address order are
// damage: the operation is refused.
FreeListMirror* free_list_mirror(uint64_t count, uint64_t list) {
  DatabaseFile& f = current_database();
  FreeListMirror& mirror = f.free_list;
  if (mirror.fresh() && mirror.size() == count) return &mirror;
  mirror.clear(f.logical_size());
  set_position(static_cast<int64_t>(list));
  uint32_t previous = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const FreeEntry entry = deferring() ? f.deferred_free_list.entries[i] : FreeEntry{0, 0};
    const uint32_t address = deferring() ? entry.address : read_word();
    const uint32_t size = deferring() ? entry.size : read_word();
    if (i > 0 && address <= previous) {
      mirror.mark_stale();
      refuse_as_damaged();
      return nullptr;
    }
    mirror.add(FreeEntry{address, size});
    previous = address;
  }
  return &mirror;
}

// First fit: the index of the first entry of at least `wanted` bytes (in *found), or the entry
// count when none is that large. Only the leftmost bucket whose bound allows it is read; a bucket
// read in vain gets its exact largest size and is not read for this size again.
size_t first_fit(FreeListMirror& mirror, uint64_t list, uint64_t wanted, FreeEntry* found) {
  for (;;) {
    const size_t bucket = mirror.first_bucket_fitting(wanted);
    if (bucket == FreeListMirror::npos) return mirror.size();
    const size_t first = mirror.entries_before(bucket);
    const size_t in_bucket = mirror.entries_in(bucket);
    uint32_t largest = 0;
    for (size_t k = 0; k < in_bucket; ++k) {
      const FreeEntry entry = entry_at(list, first + k);
      if (entry.size >= wanted) {
        *found = entry;
        return first + k;
      }
      largest = std::max(largest, entry.size);
    }
    mirror.set_largest(bucket, largest);
  }
}

// The index of the first entry whose address is above p, or the entry count: a binary search
// among the entries of p's bucket.
size_t first_above(const FreeListMirror& mirror, uint64_t list, uint64_t p) {
  const size_t bucket = mirror.bucket_of(p);
  size_t lo = mirror.entries_before(bucket);
  size_t hi = lo + mirror.entries_in(bucket);
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (entry_at(list, mid).address > p) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// Moves the FreeList at *list, whose `space` payload bytes are full, to a block half as large
// again (room for two entries at least); *count receives the entry count, which taking the block
// may have changed. False when the operation was refused.
bool move_free_list(uint64_t space, uint64_t* list, uint64_t* count) {
  const uint64_t larger_space = std::max(space + space / 2, smallest_free_list);
  const uint64_t old_list = *list;
  *list = take_space(static_cast<uint32_t>(std::min<uint64_t>(larger_space, max_file_size)));
  *count = free_count();
  if (*count * free_entry_size > larger_space) {
    refuse_as_damaged();
    return false;
  }
  set_position(free_list_pointer_at);
  write_word(static_cast<uint32_t>(*list));
  // Entries kept in memory reach the new block when they are written back; the block is made
  // whole now (it may lie past the file's end).
  if (deferring()) {
    set_position(static_cast<int64_t>(*list));
    write_zeros(larger_space);
    set_position(static_cast<int64_t>(*list));
    return true;
  }
  // The entries are copied in pieces, so that moving a long FreeList needs no copy of it in
  // memory besides the bytes it appends.
  constexpr uint64_t piece = uint64_t{1} << 16;
  const uint64_t length = free_entry_size * *count;
  uint64_t copied = 0;
  while (copied < length) {
    set_position(static_cast<int64_t>(old_list + copied));
    const std::string entries = read_bytes(std::min(piece, length - copied));
    if (entries.empty()) break;
    set_position(static_cast<int64_t>(*list + copied));
    write_bytes(entries);
    copied += entries.size();
  }
  set_position(static_cast<int64_t>(*list + copied));
  write_zeros(larger_space > copied ? larger_space - copied : 0);
  set_position(static_cast<int64_t>(*list));
  return true;
}

// The free block just below the freed one (entry i - 1, 1-based) grows over it and, when the
// free block just above (entry i, `next`) touches it too, over that one, whose entry goes while
// the entries after it move down.
void merge_into_below(FreeListMirror& mirror, uint64_t list, uint64_t count, uint64_t i,
                      FreeEntry below, FreeEntry freed, const FreeEntry* next) {
  if (next == nullptr) {
    const auto merged = static_cast<uint32_t>(uint64_t{below.size} + freed.size);
    set_entry(list, i - 2, FreeEntry{below.address, merged});
    mirror.change(below, FreeEntry{below.address, merged});
    return;
  }
  // The three blocks become one: entry i goes, the entries after it move down.
  const auto merged = static_cast<uint32_t>(uint64_t{below.size} + freed.size + next->size);
  set_entry(list, i - 2, FreeEntry{below.address, merged});
  erase_entry(list, count, i - 1);
  mirror.change(below, FreeEntry{below.address, merged});
  mirror.remove(*next);
}

// Enters the freed block into the FreeList of `count` entries at list, in address order: merged
// with the free blocks just below and just above it where they touch it, else as a new entry.
void enter_free_block(FreeListMirror& mirror, uint64_t list, uint64_t count, FreeEntry freed) {
  // The first entry above the freed block is entry i; entry i - 1, when there is one, lies below.
  const size_t above = first_above(mirror, list, freed.address);
  const uint64_t i = above + 1;
  const FreeEntry next = above < count ? entry_at(list, above) : FreeEntry{0, 0};
  const FreeEntry below = above > 0 ? entry_at(list, above - 1) : FreeEntry{0, 0};
  const bool touches_above = above < count && uint64_t{freed.address} + freed.size == next.address;

  if (i > 1 && uint64_t{below.address} + below.size == freed.address) {
    merge_into_below(mirror, list, count, i, below, freed, touches_above ? &next : nullptr);
  } else if (touches_above) {
    const auto merged = static_cast<uint32_t>(uint64_t{freed.size} + next.size);
    set_entry(list, above, FreeEntry{freed.address, merged});
    mirror.change(next, FreeEntry{freed.address, merged});
  } else {
    // A new entry at place i: entries i to count move up by one.
    insert_entry(list, count, above, freed);
    mirror.add(freed);
  }
}

}  // namespace

uint32_t take_space(uint32_t n) {
  const uint64_t wanted = uint64_t{n} + size_word_size;
  const uint64_t count = free_count();
  uint64_t list = 0;
  FreeListMirror* mirror = nullptr;
  if (count > 0 && free_list_holds(count, &list)) {
    defer_when_cheaper(list, count);
    mirror = free_list_mirror(count, list);
  }
  FreeEntry entry{};
  const size_t chosen = mirror != nullptr ? first_fit(*mirror, list, wanted, &entry) : 0;
  if (mirror != nullptr && chosen < count) {
    const uint64_t address = entry.address;
    const uint64_t size = entry.size;
    if (free_space_inside_file(address, size)) {
      if (size < wanted + smallest_free_remainder) {
        // The whole free block is given out; the entries after it move down over its entry.
        erase_entry(list, count, chosen);
        set_position(static_cast<int64_t>(address) - size_word_size);
        write_word(static_cast<uint32_t>(size));
        mirror->remove(entry);
        return static_cast<uint32_t>(address);
      }
      // The new block is cut from the end of the free block, which keeps its place in the list.
      const uint64_t remainder = size - wanted;
      set_position(static_cast<int64_t>(address) - size_word_size);
      write_word(static_cast<uint32_t>(remainder));
      set_entry(list, chosen, FreeEntry{entry.address, static_cast<uint32_t>(remainder)});
      const uint64_t block = address + remainder;
      set_position(static_cast<int64_t>(block) - size_word_size);
      write_word(static_cast<uint32_t>(wanted));
      mirror->change(entry, FreeEntry{entry.address, static_cast<uint32_t>(remainder)});
      return static_cast<uint32_t>(block);
    }
  }
  set_position(-1);
  write_word(static_cast<uint32_t>(wanted));
  return current_position();
}

void release_space(uint32_t p) {
  // Once refused, the FreeList in the file no longer changes, so going on (and above all
  // growing the FreeList again and again) would only repeat the same steps.
  if (operation_refused()) return;
  uint64_t freed_size = 0;
  if (!block_inside_file(p, &freed_size)) {
    refuse_as_damaged();
    return;
  }
  uint64_t count = free_count();
  uint64_t list = 0;
  if (!free_list_holds(count, &list)) return;
  defer_when_cheaper(list, count);
  set_position(static_cast<int64_t>(list) - size_word_size);
  const uint64_t space = uint64_t{read_word()} - size_word_size;

  // Enlarge the FreeList first when it has no room for one more entry.
  const uint64_t old_list = list;
  const bool moved = space < free_entry_size * (count + 1);
  if (moved && !move_free_list(space, &list, &count)) return;
  FreeListMirror* mirror = free_list_mirror(count, list);
  if (mirror == nullptr) return;
  enter_free_block(*mirror, list, count, FreeEntry{p, static_cast<uint32_t>(freed_size)});
  if (moved) release_space(static_cast<uint32_t>(old_list));
}

bool write_back_deferred_free_list() {
  DatabaseFile& f = current_database();
  DeferredFreeList& deferred = f.deferred_free_list;
  if (!deferred.active) return true;
  OperationScope scope;
  set_position(free_count_at);
  write_word(static_cast<uint32_t>(deferred.entries.size()));
  set_position(free_list_pointer_at);
  const uint64_t list = read_word();
  std::string bytes(deferred.entries.size() * free_entry_size, '\0');
  for (size_t k = 0; k < deferred.entries.size(); ++k) {
    word_to_bytes(deferred.entries[k].address, reinterpret_cast<uint8_t*>(&bytes[k * 8]));
    word_to_bytes(deferred.entries[k].size, reinterpret_cast<uint8_t*>(&bytes[k * 8 + 4]));
  }
  set_position(static_cast<int64_t>(list));
  write_bytes(bytes);
  const bool written = scope.finish() == Refusal::none;
  // The file holds the entries now, or the batch is rolled back by the caller.
  if (written) deferred.forget();
  deferred.moved_bytes = 0;
  return written;
}

}  // namespace nw::store
