// FreeListMirror: entry counts per address bucket with a Fenwick tree over them, and a max tree
// over the buckets' bounds on their largest sizes.
#include "store/free_list_mirror.h"

#include <algorithm>

namespace nw::store {

void FreeListMirror::clear(uint64_t file_size) {
  counts_.clear();
  largest_.clear();
  leaves_ = 0;
  total_ = 0;
  grow_to(bucket_of(file_size) + 1);
  fresh_ = true;
}

// Room for at least `buckets` buckets, in a power of two so that the max tree stays complete.
void FreeListMirror::grow_to(size_t buckets) {
  size_t leaves = std::max<size_t>(leaves_, 16);
  while (leaves < buckets) leaves *= 2;
  if (leaves == leaves_) return;
  std::vector<uint32_t> largest(2 * leaves, 0);
  for (size_t b = 0; b < leaves_; ++b) largest[leaves + b] = largest_[leaves_ + b];
  for (size_t node = leaves - 1; node >= 1; --node) {
    largest[node] = std::max(largest[2 * node], largest[2 * node + 1]);
  }
  largest_ = std::move(largest);
  leaves_ = leaves;
  counts_.resize(leaves, 0);
  before_.build(counts_.size(), [this](size_t b) { return counts_[b]; });
}

void FreeListMirror::raise_bound(size_t bucket, uint32_t size) {
  for (size_t node = leaves_ + bucket; node >= 1 && largest_[node] < size; node /= 2) {
    largest_[node] = size;
  }
}

void FreeListMirror::add(FreeEntry entry) {
  const size_t bucket = bucket_of(entry.address);
  if (bucket >= leaves_) grow_to(bucket + 1);
  ++counts_[bucket];
  before_.add(bucket, 1);
  ++total_;
  raise_bound(bucket, entry.size);
}

// The bound stays: it is still at least the largest size left in the bucket.
void FreeListMirror::remove(FreeEntry entry) {
  const size_t bucket = bucket_of(entry.address);
  if (bucket >= leaves_ || counts_[bucket] == 0) return;
  --counts_[bucket];
  before_.add(bucket, -1);
  --total_;
}

size_t FreeListMirror::entries_before(size_t bucket) const {
  return static_cast<size_t>(before_.sum_before(std::min(bucket, counts_.size())));
}

size_t FreeListMirror::first_bucket_fitting(uint64_t wanted) const {
  if (leaves_ == 0 || largest_[1] < wanted) return npos;
  size_t node = 1;
  while (node < leaves_) node = largest_[2 * node] >= wanted ? 2 * node : 2 * node + 1;
  return node - leaves_;
}

void FreeListMirror::set_largest(size_t bucket, uint32_t largest) {
  size_t node = leaves_ + bucket;
  largest_[node] = largest;
  for (node /= 2; node >= 1; node /= 2) {
    largest_[node] = std::max(largest_[2 * node], largest_[2 * node + 1]);
  }
}

}  // namespace nw::store
