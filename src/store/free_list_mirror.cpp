#include "store/free_list_mirror.h"

#include <algorithm>

namespace nw::store {

namespace {

constexpr size_t max_chunk = 512;
constexpr size_t half_chunk = max_chunk / 2;

}  // namespace

void FreeListMirror::measure(Chunk& chunk) {
  chunk.largest = 0;
  for (const FreeEntry& e : chunk.entries) chunk.largest = std::max(chunk.largest, e.size);
}

void FreeListMirror::assign(const std::vector<FreeEntry>& entries) {
  chunks_.clear();
  for (size_t start = 0; start < entries.size(); start += half_chunk) {
    Chunk chunk;
    const size_t end = std::min(entries.size(), start + half_chunk);
    chunk.entries.assign(entries.begin() + static_cast<std::ptrdiff_t>(start),
                         entries.begin() + static_cast<std::ptrdiff_t>(end));
    measure(chunk);
    chunks_.push_back(std::move(chunk));
  }
  size_ = entries.size();
  fresh_ = true;
}

FreeListMirror::Place FreeListMirror::locate(size_t index) const {
  size_t chunk = 0;
  while (index >= chunks_[chunk].entries.size()) {
    index -= chunks_[chunk].entries.size();
    ++chunk;
  }
  return Place{chunk, index};
}

FreeEntry FreeListMirror::at(size_t index) const {
  const Place place = locate(index);
  return chunks_[place.chunk].entries[place.offset];
}

void FreeListMirror::set(size_t index, FreeEntry entry) {
  const Place place = locate(index);
  Chunk& chunk = chunks_[place.chunk];
  chunk.entries[place.offset] = entry;
  measure(chunk);
}

void FreeListMirror::insert(size_t index, FreeEntry entry) {
  if (chunks_.empty()) chunks_.emplace_back();
  Place place{chunks_.size() - 1, chunks_.back().entries.size()};
  if (index < size_) place = locate(index);
  Chunk& chunk = chunks_[place.chunk];
  chunk.entries.insert(chunk.entries.begin() + static_cast<std::ptrdiff_t>(place.offset), entry);
  chunk.largest = std::max(chunk.largest, entry.size);
  ++size_;
  if (chunk.entries.size() > max_chunk) {
    Chunk upper;
    upper.entries.assign(chunk.entries.begin() + static_cast<std::ptrdiff_t>(half_chunk),
                         chunk.entries.end());
    chunk.entries.resize(half_chunk);
    measure(chunk);
    measure(upper);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(place.chunk) + 1,
                   std::move(upper));
  }
}

void FreeListMirror::erase(size_t index) {
  const Place place = locate(index);
  Chunk& chunk = chunks_[place.chunk];
  chunk.entries.erase(chunk.entries.begin() + static_cast<std::ptrdiff_t>(place.offset));
  --size_;
  if (chunk.entries.empty()) {
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(place.chunk));
  } else {
    measure(chunk);
  }
}

size_t FreeListMirror::first_fit(uint64_t wanted) const {
  size_t before = 0;
  for (const Chunk& chunk : chunks_) {
    if (chunk.largest >= wanted) {
      for (size_t k = 0; k < chunk.entries.size(); ++k) {
        if (chunk.entries[k].size >= wanted) return before + k;
      }
    }
    before += chunk.entries.size();
  }
  return size_;
}

size_t FreeListMirror::first_above(uint64_t address) const {
  // The last chunk that starts at or below the address holds the answer, or its end does.
  size_t before = 0;
  size_t chunk = 0;
  while (chunk + 1 < chunks_.size() && chunks_[chunk + 1].entries.front().address <= address) {
    before += chunks_[chunk].entries.size();
    ++chunk;
  }
  if (chunks_.empty()) return 0;
  const std::vector<FreeEntry>& entries = chunks_[chunk].entries;
  const auto above = std::upper_bound(entries.begin(), entries.end(), address,
                                      [](uint64_t a, const FreeEntry& e) { return a < e.address; });
  return before + static_cast<size_t>(above - entries.begin());
}

}  // namespace nw::store
