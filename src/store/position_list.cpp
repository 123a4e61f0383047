/*
 * Insertion and removal shift the elements of one chunk instead of the whole sequence. Reads,
 * removals and insertions before the end use locate to turn an index into a chunk and an offset. A
 * change within a chunk adjusts one length in the tree, while adding or dropping a chunk rebuilds
 * it. Both paths forget the remembered lookup. Callers must pass indexes in range, as nothing here
 * checks them.
 */
#include "store/position_list.h"

#include <utility>

namespace nw::store {

namespace {

constexpr size_t max_chunk = 1024;
constexpr size_t half_chunk = max_chunk / 2;

}  // namespace

PositionList::PositionList(std::vector<uint32_t> positions) : size_(positions.size()) {
  // Chunks start at most half full, leaving room for insertions before a split: 1200 positions
  // give chunks of 512, 512 and 176.
  for (size_t start = 0; start < positions.size(); start += half_chunk) {
    const size_t end = std::min(positions.size(), start + half_chunk);
    chunks_.emplace_back(positions.begin() + static_cast<std::ptrdiff_t>(start),
                         positions.begin() + static_cast<std::ptrdiff_t>(end));
  }
  rebuild_index();
}

void PositionList::rebuild_index() {
  lengths_.build(chunks_.size(), [this](size_t i) { return chunks_[i].size(); });
  last_valid_ = false;
}

void PositionList::add_to_length(size_t chunk, int64_t delta) {
  lengths_.add(chunk, delta);
  // A changed length shifts the start of every later chunk, so last_start_ may be stale.
  last_valid_ = false;
}

// Finds the chunk holding index. A lookup in the chunk of the previous one, or the chunk right
// after it, costs O(1); any other descends the Fenwick tree.
PositionList::Place PositionList::locate(size_t index) const {
  if (last_valid_) {
    const size_t length = chunks_[last_.chunk].size();
    if (index >= last_start_ && index < last_start_ + length) {
      return Place{last_.chunk, index - last_start_};
    }
    const size_t next = last_.chunk + 1;
    if (index >= last_start_ + length && next < chunks_.size() &&
        index < last_start_ + length + chunks_[next].size()) {
      last_start_ += length;
      last_ = Place{next, 0};
      return Place{next, index - last_start_};
    }
  }
  uint64_t before = 0;
  // With chunk lengths 512 and 512, index 512 asks for 513 and gets chunk 1 with 512 before it, so
  // offset 0.
  const size_t chunk = lengths_.counts_below(index + 1, &before);
  last_ = Place{chunk, 0};
  last_start_ = static_cast<size_t>(before);
  last_valid_ = true;
  return Place{chunk, index - last_start_};
}

uint32_t PositionList::at(size_t index) const {
  const Place place = locate(index);
  return chunks_[place.chunk][place.offset];
}

void PositionList::insert(size_t index, uint32_t position) {
  if (chunks_.empty()) {
    chunks_.emplace_back();
    rebuild_index();
  }
  Place place;
  // No chunk holds index size_, so locate cannot serve an append.
  if (index == size_) {
    place = Place{chunks_.size() - 1, chunks_.back().size()};
  } else {
    place = locate(index);
  }
  std::vector<uint32_t>& chunk = chunks_[place.chunk];
  chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(place.offset), position);
  ++size_;
  // At 1025 elements the chunk keeps 512 and the new one after it takes 513. Inserting into
  // chunks_ may invalidate the chunk reference, so it is not used afterwards.
  if (chunk.size() > max_chunk) {
    std::vector<uint32_t> upper(chunk.begin() + static_cast<std::ptrdiff_t>(half_chunk),
                                chunk.end());
    chunk.resize(half_chunk);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(place.chunk) + 1,
                   std::move(upper));
    rebuild_index();
  } else {
    add_to_length(place.chunk, 1);
  }
}

void PositionList::erase(size_t index) {
  const Place place = locate(index);
  std::vector<uint32_t>& chunk = chunks_[place.chunk];
  chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(place.offset));
  --size_;
  // No empty chunk stays behind, so erasing the last position leaves no chunks and the next insert
  // creates one.
  if (chunk.empty()) {
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(place.chunk));
    rebuild_index();
  } else {
    add_to_length(place.chunk, -1);
  }
}

std::vector<uint32_t> PositionList::to_vector() const {
  std::vector<uint32_t> all;
  all.reserve(size_);
  for (const auto& chunk : chunks_) all.insert(all.end(), chunk.begin(), chunk.end());
  return all;
}

}  // namespace nw::store
