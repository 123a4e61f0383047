// FreeListMirror: the FreeList entries of one open database file, held in memory in list order.
//
// The file's FreeList stays the authority: every change space allocation makes to it is made to
// the mirror too, and a mirror that may differ from the file (after an operation was rolled back)
// is marked stale and read again before its next use. The mirror answers the two searches of
// space allocation without reading the list: the first entry large enough (first fit), and the
// first entry above an address. Entries live in a ChunkedList; a max tree of the chunks' largest
// sizes and the chunks' first addresses make every operation logarithmic in the number of
// chunks, plus the work inside one chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/chunked_list.h"

namespace nw::store {

struct FreeEntry {
  uint32_t address;
  uint32_t size;
};

class FreeListMirror {
 public:
  bool fresh() const { return fresh_; }
  void mark_stale() { fresh_ = false; }
  // Replaces the contents; entries must be in ascending address order.
  void assign(const std::vector<FreeEntry>& entries);

  size_t size() const { return entries_.size(); }
  FreeEntry at(size_t index) const { return entries_.at(index); }
  void set(size_t index, FreeEntry entry);
  void insert(size_t index, FreeEntry entry);
  void erase(size_t index);

  // The index of the first entry whose size is at least `wanted`, or size() when none is.
  size_t first_fit(uint64_t wanted) const;
  // The index of the first entry whose address is above `address`, or size() when none is.
  size_t first_above(uint64_t address) const;

 private:
  using Entries = ChunkedList<FreeEntry, 512>;

  void chunk_changed(size_t chunk);
  void follow(Entries::Change change);
  void rebuild();

  Entries entries_;
  std::vector<uint32_t> first_address_;  // of each chunk
  std::vector<uint32_t> largest_;        // max tree over the chunks' largest sizes, leaves from
  size_t leaves_ = 1;                    // index leaves_
  bool fresh_ = false;
};

}  // namespace nw::store
