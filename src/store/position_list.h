// PositionList: the RecordEntry positions of a table in key order, indexed from 0.
//
// Insertion and removal at any index cost O(chunk size + number of chunks / chunk size) rather
// than O(length): positions live in chunks of at most 1024, with a Fenwick tree over the chunk
// lengths for O(log) indexing. Walking indexes in order is O(1) per step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/fenwick_tree.h"

namespace nw::store {

class PositionList {
 public:
  PositionList() = default;
  explicit PositionList(std::vector<uint32_t> positions);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint32_t at(size_t index) const;
  void insert(size_t index, uint32_t position);
  void erase(size_t index);
  std::vector<uint32_t> to_vector() const;

 private:
  struct Place {
    size_t chunk;
    size_t offset;
  };
  Place locate(size_t index) const;
  void rebuild_index();
  void add_to_length(size_t chunk, int64_t delta);

  std::vector<std::vector<uint32_t>> chunks_;
  FenwickTree lengths_;  // over the chunks' lengths
  size_t size_ = 0;
  mutable Place last_{0, 0};       // the chunk of the last lookup, for walks in order
  mutable size_t last_start_ = 0;  // index of that chunk's first position
  mutable bool last_valid_ = false;
};

}  // namespace nw::store
