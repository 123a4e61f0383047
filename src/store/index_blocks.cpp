#include "store/index_blocks.h"

#include <string>

#include "store/byte_io.h"
#include "store/format.h"
#include "store/state.h"

namespace nw::store {

bool find_index_entry(uint64_t directory, uint64_t entries, uint64_t target, IndexEntry* found) {
  set_position(static_cast<int64_t>(directory));
  uint64_t sum = 0;
  for (uint64_t k = 1; k <= entries && bytes_left() >= directory_entry_size; ++k) {
    const uint64_t count = read_word();
    const uint64_t block = read_word();
    sum += count;
    if (sum >= target) {
      *found = IndexEntry{directory + (k - 1) * directory_entry_size, count, block, sum - count};
      return true;
    }
  }
  return false;
}

void write_positions(size_t first, size_t end) {
  const PositionList& positions = store_state().record_positions;
  std::string words;
  words.reserve(end > first ? (end - first) * word_size : 0);
  for (size_t i = first; i < end; ++i) {
    const uint32_t w = positions.at(i);
    const char bytes[4] = {static_cast<char>(w), static_cast<char>(w >> 8),
                           static_cast<char>(w >> 16), static_cast<char>(w >> 24)};
    words.append(bytes, sizeof bytes);
  }
  write_bytes(words);
}

}  // namespace nw::store
