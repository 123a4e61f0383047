// FreeListMirror: a summary of the FreeList of one open database file, by address, so that space
// allocation finds its entries without scanning the list.
//
// The file's FreeList stays the authority and the only place the entries are kept: the summary
// splits the addresses into buckets of bucket_bytes and holds, per bucket, how many entries lie
// in it and a bound on the largest free size among them (never below it). Space allocation tells
// it every entry that comes, goes or changes; a mirror that may differ from the file (after an
// operation was rolled back) is marked stale and built again from the file before its next use.
// Its size grows with the file (a few bytes per bucket), never with the number of entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/fenwick_tree.h"

namespace nw::store {

struct FreeEntry {
  uint32_t address;
  uint32_t size;
};

class FreeListMirror {
 public:
  static constexpr unsigned bucket_shift = 16;
  static constexpr uint64_t bucket_bytes = uint64_t{1} << bucket_shift;

  bool fresh() const { return fresh_; }
  void mark_stale() { fresh_ = false; }
  // Starts an empty, fresh summary for a file of this size; the entries are then add()ed.
  void clear(uint64_t file_size);

  size_t size() const { return total_; }
  void add(FreeEntry entry);
  void remove(FreeEntry entry);
  void change(FreeEntry from, FreeEntry to) {
    remove(from);
    add(to);
  }

  size_t bucket_of(uint64_t address) const { return static_cast<size_t>(address >> bucket_shift); }
  // The number of entries in the buckets before this one, and in it.
  size_t entries_before(size_t bucket) const;
  size_t entries_in(size_t bucket) const { return bucket < counts_.size() ? counts_[bucket] : 0; }
  // The first bucket whose bound is at least `wanted`; none (npos) when no bucket's is.
  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t first_bucket_fitting(uint64_t wanted) const;
  // The largest size in a bucket, found by reading its entries: the bound becomes exact.
  void set_largest(size_t bucket, uint32_t largest);

 private:
  void grow_to(size_t buckets);
  void raise_bound(size_t bucket, uint32_t size);

  std::vector<uint32_t> counts_;   // entries per bucket
  FenwickTree before_;             // over counts_
  std::vector<uint32_t> largest_;  // max tree over the buckets' bounds, leaves from index leaves_
  size_t leaves_ = 0;
  size_t total_ = 0;
  bool fresh_ = false;
};

}  // namespace nw::store
