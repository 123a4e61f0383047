// FenwickTree: running sums over a list of counts, for the store's in-memory indexes (record
// positions in chunks, IndexDirectory counts, FreeList chunks).
//
// Changing one count, the sum of the first k counts, and finding where a running sum reaches a
// target all cost O(log n). Building costs O(n); lists that gain or lose counts build again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nw::store {

class FenwickTree {
 public:
  // Builds the tree over n counts; count_of(i) gives count i (0-based).
  template <typename CountOf>
  void build(size_t n, CountOf count_of) {
    nodes_.assign(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
      const size_t node = i + 1;
      nodes_[node] += count_of(i);
      const size_t parent = node + lowest_bit(node);
      if (parent <= n) nodes_[parent] += nodes_[node];
    }
  }

  void add(size_t index, int64_t delta) {
    for (size_t node = index + 1; node < nodes_.size(); node += lowest_bit(node)) {
      nodes_[node] = static_cast<uint64_t>(static_cast<int64_t>(nodes_[node]) + delta);
    }
  }

  // The sum of the first k counts.
  uint64_t sum_before(size_t k) const {
    uint64_t sum = 0;
    for (size_t node = k; node > 0; node -= lowest_bit(node)) sum += nodes_[node];
    return sum;
  }

  // The number k of leading counts whose sum stays below target (so count k, 0-based, is the
  // first at which the running sum reaches it); *before receives that sum.
  size_t counts_below(uint64_t target, uint64_t* before) const {
    size_t node = 0;
    uint64_t sum = 0;
    size_t step = 1;
    while (step * 2 < nodes_.size()) step *= 2;
    for (; step > 0; step /= 2) {
      const size_t next = node + step;
      if (next < nodes_.size() && sum + nodes_[next] < target) {
        node = next;
        sum += nodes_[next];
      }
    }
    *before = sum;
    return node;
  }

 private:
  static size_t lowest_bit(size_t node) { return node & (~node + 1); }

  std::vector<uint64_t> nodes_;  // 1-based
};

}  // namespace nw::store
