#include "store/free_list_mirror.h"

#include <algorithm>

namespace nw::store {

namespace {

constexpr size_t max_chunk = 512;
constexpr size_t half_chunk = max_chunk / 2;

uint32_t largest_size(const std::vector<FreeEntry>& entries) {
  uint32_t largest = 0;
  for (const FreeEntry& e : entries) largest = std::max(largest, e.size);
  return largest;
}

}  // namespace

// Builds the three indexes over the chunks from scratch, after chunks were added or removed.
void FreeListMirror::rebuild() {
  const size_t count = chunks_.size();
  first_address_.resize(count);
  lengths_.build(count, [this](size_t c) { return chunks_[c].size(); });
  leaves_ = 1;
  while (leaves_ < count) leaves_ *= 2;
  largest_.assign(2 * leaves_, 0);
  for (size_t c = 0; c < count; ++c) {
    first_address_[c] = chunks_[c].front().address;
    largest_[leaves_ + c] = largest_size(chunks_[c]);
  }
  for (size_t node = leaves_ - 1; node >= 1; --node) {
    largest_[node] = std::max(largest_[2 * node], largest_[2 * node + 1]);
  }
}

// Brings the first address and the largest size of a chunk whose length did not change, or
// changed by one, up to date; the length tree is the caller's.
void FreeListMirror::chunk_changed(size_t chunk) {
  first_address_[chunk] = chunks_[chunk].front().address;
  size_t node = leaves_ + chunk;
  largest_[node] = largest_size(chunks_[chunk]);
  for (node /= 2; node >= 1; node /= 2) {
    largest_[node] = std::max(largest_[2 * node], largest_[2 * node + 1]);
  }
}

void FreeListMirror::assign(const std::vector<FreeEntry>& entries) {
  chunks_.clear();
  for (size_t start = 0; start < entries.size(); start += half_chunk) {
    const size_t end = std::min(entries.size(), start + half_chunk);
    chunks_.emplace_back(entries.begin() + static_cast<std::ptrdiff_t>(start),
                         entries.begin() + static_cast<std::ptrdiff_t>(end));
  }
  size_ = entries.size();
  rebuild();
  fresh_ = true;
}

size_t FreeListMirror::entries_before(size_t chunk) const {
  return static_cast<size_t>(lengths_.sum_before(chunk));
}

FreeListMirror::Place FreeListMirror::locate(size_t index) const {
  uint64_t before = 0;
  const size_t chunk = lengths_.counts_below(index + 1, &before);
  return Place{chunk, index - static_cast<size_t>(before)};
}

FreeEntry FreeListMirror::at(size_t index) const {
  const Place place = locate(index);
  return chunks_[place.chunk][place.offset];
}

void FreeListMirror::set(size_t index, FreeEntry entry) {
  const Place place = locate(index);
  chunks_[place.chunk][place.offset] = entry;
  chunk_changed(place.chunk);
}

void FreeListMirror::insert(size_t index, FreeEntry entry) {
  if (chunks_.empty()) {
    chunks_.push_back({entry});
    ++size_;
    rebuild();
    return;
  }
  Place place{chunks_.size() - 1, chunks_.back().size()};
  if (index < size_) place = locate(index);
  std::vector<FreeEntry>& chunk = chunks_[place.chunk];
  chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(place.offset), entry);
  ++size_;
  if (chunk.size() > max_chunk) {
    std::vector<FreeEntry> upper(chunk.begin() + static_cast<std::ptrdiff_t>(half_chunk),
                                 chunk.end());
    chunk.resize(half_chunk);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(place.chunk) + 1,
                   std::move(upper));
    rebuild();
    return;
  }
  lengths_.add(place.chunk, 1);
  chunk_changed(place.chunk);
}

void FreeListMirror::erase(size_t index) {
  const Place place = locate(index);
  std::vector<FreeEntry>& chunk = chunks_[place.chunk];
  chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(place.offset));
  --size_;
  if (chunk.empty()) {
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(place.chunk));
    rebuild();
    return;
  }
  lengths_.add(place.chunk, -1);
  chunk_changed(place.chunk);
}

size_t FreeListMirror::first_fit(uint64_t wanted) const {
  if (chunks_.empty() || largest_[1] < wanted) return size_;
  // Down the max tree to the leftmost chunk that holds a large enough entry.
  size_t node = 1;
  while (node < leaves_) node = largest_[2 * node] >= wanted ? 2 * node : 2 * node + 1;
  const size_t chunk = node - leaves_;
  const std::vector<FreeEntry>& entries = chunks_[chunk];
  for (size_t k = 0; k < entries.size(); ++k) {
    if (entries[k].size >= wanted) return entries_before(chunk) + k;
  }
  return size_;
}

size_t FreeListMirror::first_above(uint64_t address) const {
  if (chunks_.empty()) return 0;
  // The last chunk that starts at or below the address holds the answer, or its end does.
  const auto later = std::upper_bound(first_address_.begin(), first_address_.end(), address);
  const size_t chunk =
      later == first_address_.begin() ? 0 : static_cast<size_t>(later - first_address_.begin()) - 1;
  const std::vector<FreeEntry>& entries = chunks_[chunk];
  const auto above = std::upper_bound(entries.begin(), entries.end(), address,
                                      [](uint64_t a, const FreeEntry& e) { return a < e.address; });
  return entries_before(chunk) + static_cast<size_t>(above - entries.begin());
}

}  // namespace nw::store
