// FreeListMirror: the chunked entries and, per chunk, the first address and the largest size.
#include "store/free_list_mirror.h"

#include <algorithm>

namespace nw::store {

namespace {

uint32_t largest_size(const std::vector<FreeEntry>& entries) {
  uint32_t largest = 0;
  for (const FreeEntry& e : entries) largest = std::max(largest, e.size);
  return largest;
}

}  // namespace

// Builds the per-chunk summaries from scratch, after chunks were split or removed.
void FreeListMirror::rebuild() {
  const size_t count = entries_.chunk_count();
  first_address_.resize(count);
  leaves_ = 1;
  while (leaves_ < count) leaves_ *= 2;
  largest_.assign(2 * leaves_, 0);
  for (size_t c = 0; c < count; ++c) {
    first_address_[c] = entries_.chunk(c).front().address;
    largest_[leaves_ + c] = largest_size(entries_.chunk(c));
  }
  for (size_t node = leaves_ - 1; node >= 1; --node) {
    largest_[node] = std::max(largest_[2 * node], largest_[2 * node + 1]);
  }
}

// Brings the first address and the largest size of one changed chunk up to date.
void FreeListMirror::chunk_changed(size_t chunk) {
  first_address_[chunk] = entries_.chunk(chunk).front().address;
  size_t node = leaves_ + chunk;
  largest_[node] = largest_size(entries_.chunk(chunk));
  for (node /= 2; node >= 1; node /= 2) {
    largest_[node] = std::max(largest_[2 * node], largest_[2 * node + 1]);
  }
}

void FreeListMirror::follow(Entries::Change change) {
  if (change.regrouped) {
    rebuild();
  } else {
    chunk_changed(change.chunk);
  }
}

void FreeListMirror::assign(const std::vector<FreeEntry>& entries) {
  entries_ = Entries(entries);
  rebuild();
  fresh_ = true;
}

void FreeListMirror::set(size_t index, FreeEntry entry) {
  follow(entries_.set(index, entry));
}

void FreeListMirror::insert(size_t index, FreeEntry entry) {
  follow(entries_.insert(index, entry));
}

void FreeListMirror::erase(size_t index) {
  follow(entries_.erase(index));
}

size_t FreeListMirror::first_fit(uint64_t wanted) const {
  if (entries_.empty() || largest_[1] < wanted) return entries_.size();
  // Down the max tree to the leftmost chunk that holds a large enough entry.
  size_t node = 1;
  while (node < leaves_) node = largest_[2 * node] >= wanted ? 2 * node : 2 * node + 1;
  const size_t chunk = node - leaves_;
  const std::vector<FreeEntry>& entries = entries_.chunk(chunk);
  for (size_t k = 0; k < entries.size(); ++k) {
    if (entries[k].size >= wanted) return entries_.items_before(chunk) + k;
  }
  return entries_.size();
}

size_t FreeListMirror::first_above(uint64_t address) const {
  if (entries_.empty()) return 0;
  // The last chunk that starts at or below the address holds the answer, or its end does.
  const auto later = std::upper_bound(first_address_.begin(), first_address_.end(), address);
  const size_t chunk =
      later == first_address_.begin() ? 0 : static_cast<size_t>(later - first_address_.begin()) - 1;
  const std::vector<FreeEntry>& entries = entries_.chunk(chunk);
  const auto above = std::upper_bound(entries.begin(), entries.end(), address,
                                      [](uint64_t a, const FreeEntry& e) { return a < e.address; });
  return entries_.items_before(chunk) + static_cast<size_t>(above - entries.begin());
}

}  // namespace nw::store
