// ChunkedList: a list indexed from 0 that stays cheap to change in the middle, for the store's
// in-memory lists that grow to the size of a FreeList (the FreeList mirror).
//
// Items live in chunks of at most MaxChunk, with a Fenwick tree over the chunk lengths: reading
// or writing item i costs O(log chunks), inserting or erasing O(MaxChunk + chunks). A lookup in
// the chunk of the previous one, or in the chunk right after it, costs O(1), so walks in index
// order are O(1) a step. Owners that keep summaries per chunk (FreeListMirror) learn from each
// change which chunk it touched and whether chunks were split or removed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/fenwick_tree.h"

namespace nw::store {

template <typename T, size_t MaxChunk>
class ChunkedList {
 public:
  // What a change did: the chunk it touched, and whether chunks were split or removed (then
  // chunk numbers after it changed and per-chunk summaries must be built again).
  struct Change {
    size_t chunk;
    bool regrouped;
  };

  ChunkedList() = default;
  // The items in order, in half-full chunks so that the first insertions split nothing.
  explicit ChunkedList(const std::vector<T>& items) : size_(items.size()) {
    for (size_t start = 0; start < items.size(); start += half_chunk) {
      const size_t end = std::min(items.size(), start + half_chunk);
      chunks_.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(start),
                           items.begin() + static_cast<std::ptrdiff_t>(end));
    }
    rebuild_index();
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const T& at(size_t index) const {
    const Place place = locate(index);
    return chunks_[place.chunk][place.offset];
  }

  Change set(size_t index, const T& item) {
    const Place place = locate(index);
    chunks_[place.chunk][place.offset] = item;
    return Change{place.chunk, false};
  }

  // Inserts before item index; index == size() appends.
  Change insert(size_t index, const T& item) {
    bool regrouped = false;
    if (chunks_.empty()) {
      chunks_.emplace_back();
      rebuild_index();
      regrouped = true;
    }
    const Place place =
        index == size_ ? Place{chunks_.size() - 1, chunks_.back().size()} : locate(index);
    std::vector<T>& chunk = chunks_[place.chunk];
    chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(place.offset), item);
    ++size_;
    if (chunk.size() > MaxChunk) {
      std::vector<T> upper(chunk.begin() + static_cast<std::ptrdiff_t>(half_chunk), chunk.end());
      chunk.resize(half_chunk);
      chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(place.chunk) + 1,
                     std::move(upper));
      rebuild_index();
      return Change{place.chunk, true};
    }
    add_to_length(place.chunk, 1);
    return Change{place.chunk, regrouped};
  }

  Change erase(size_t index) {
    const Place place = locate(index);
    std::vector<T>& chunk = chunks_[place.chunk];
    chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(place.offset));
    --size_;
    if (chunk.empty()) {
      chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(place.chunk));
      rebuild_index();
      return Change{place.chunk, true};
    }
    add_to_length(place.chunk, -1);
    return Change{place.chunk, false};
  }

  // The chunks themselves, for owners that search chunk by chunk.
  size_t chunk_count() const { return chunks_.size(); }
  const std::vector<T>& chunk(size_t c) const { return chunks_[c]; }
  // The number of items in the chunks before chunk c.
  size_t items_before(size_t c) const { return static_cast<size_t>(lengths_.sum_before(c)); }

  std::vector<T> to_vector() const {
    std::vector<T> all;
    all.reserve(size_);
    for (const std::vector<T>& chunk : chunks_) all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
  }

 private:
  static constexpr size_t half_chunk = MaxChunk / 2;

  struct Place {
    size_t chunk;
    size_t offset;
  };

  void rebuild_index() {
    lengths_.build(chunks_.size(), [this](size_t c) { return chunks_[c].size(); });
    last_valid_ = false;
  }

  void add_to_length(size_t chunk, int64_t delta) {
    lengths_.add(chunk, delta);
    last_valid_ = false;
  }

  // The chunk holding index: the chunk of the previous lookup or the one after it in O(1),
  // any other by descending the Fenwick tree.
  Place locate(size_t index) const {
    if (last_valid_) {
      const size_t length = chunks_[last_chunk_].size();
      if (index >= last_start_ && index < last_start_ + length) {
        return Place{last_chunk_, index - last_start_};
      }
      const size_t next = last_chunk_ + 1;
      if (index >= last_start_ + length && next < chunks_.size() &&
          index < last_start_ + length + chunks_[next].size()) {
        last_start_ += length;
        last_chunk_ = next;
        return Place{next, index - last_start_};
      }
    }
    uint64_t before = 0;
    const size_t chunk = lengths_.counts_below(index + 1, &before);
    last_chunk_ = chunk;
    last_start_ = static_cast<size_t>(before);
    last_valid_ = true;
    return Place{chunk, index - last_start_};
  }

  std::vector<std::vector<T>> chunks_;
  FenwickTree lengths_;  // over the chunks' lengths
  size_t size_ = 0;
  mutable size_t last_chunk_ = 0;  // the chunk of the last lookup, for walks in order
  mutable size_t last_start_ = 0;  // index of that chunk's first item
  mutable bool last_valid_ = false;
};

}  // namespace nw::store
