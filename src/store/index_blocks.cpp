// The IndexDirectory mirror of the selected table and the directory edits that insertion and
// deletion tell it about, and writing runs of record positions into an IndexBlock.
#include "store/index_blocks.h"

#include <vector>

#include "store/byte_io.h"
#include "store/format.h"
#include "store/state.h"

namespace nw::store {

namespace {

void rebuild_tree(DirectoryMirror& m) {
  m.tree.build(m.counts.size(), [&m](size_t k) { return m.counts[k]; });
}

// The mirror of this directory, read from the file when it describes another one.
DirectoryMirror* directory_mirror(uint64_t directory, uint64_t entries) {
  StoreState& state = store_state();
  DirectoryMirror& m = state.index_directory;
  if (m.fresh && m.file == state.current_file && m.directory == directory &&
      m.counts.size() == entries) {
    return &m;
  }
  set_position(static_cast<int64_t>(directory));
  if (bytes_left() / directory_entry_size < entries) return nullptr;
  m.counts.resize(entries);
  m.blocks.resize(entries);
  for (uint64_t k = 0; k < entries; ++k) {
    m.counts[k] = read_word();
    m.blocks[k] = read_word();
  }
  rebuild_tree(m);
  m.file = state.current_file;
  m.directory = directory;
  m.fresh = true;
  return &m;
}

size_t entry_index(const IndexEntry& entry) {
  return (entry.position - store_state().index_directory.directory) / directory_entry_size;
}

}  // namespace

bool find_index_entry(uint64_t directory, uint64_t entries, uint64_t target, IndexEntry* found) {
  DirectoryMirror* m = directory_mirror(directory, entries);
  if (m == nullptr || entries == 0) return false;
  // The leading entries whose counts stay below the target; the next entry reaches it.
  uint64_t sum = 0;
  const size_t node = m->tree.counts_below(target, &sum);
  if (node >= entries) return false;
  *found =
      IndexEntry{directory + node * directory_entry_size, m->counts[node], m->blocks[node], sum};
  return true;
}

void note_entry_count(const IndexEntry& entry, uint64_t count) {
  DirectoryMirror& m = store_state().index_directory;
  const size_t k = entry_index(entry);
  m.tree.add(k, static_cast<int64_t>(count) - static_cast<int64_t>(m.counts[k]));
  m.counts[k] = static_cast<uint32_t>(count);
}

void note_split(const IndexEntry& entry, uint64_t kept, uint64_t moved, uint32_t new_block) {
  DirectoryMirror& m = store_state().index_directory;
  const size_t k = entry_index(entry);
  m.counts[k] = static_cast<uint32_t>(kept);
  m.counts.insert(m.counts.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                  static_cast<uint32_t>(moved));
  m.blocks.insert(m.blocks.begin() + static_cast<std::ptrdiff_t>(k) + 1, new_block);
  rebuild_tree(m);
}

void note_entry_removed(const IndexEntry& entry) {
  DirectoryMirror& m = store_state().index_directory;
  const size_t k = entry_index(entry);
  m.counts.erase(m.counts.begin() + static_cast<std::ptrdiff_t>(k));
  m.blocks.erase(m.blocks.begin() + static_cast<std::ptrdiff_t>(k));
  rebuild_tree(m);
}

void note_directory_moved(uint32_t new_directory) {
  store_state().index_directory.directory = new_directory;
}

void write_positions(size_t first, size_t end) {
  const PositionList& positions = store_state().record_positions;
  std::vector<uint8_t> words(end > first ? (end - first) * word_size : 0);
  for (size_t i = first; i < end; ++i) {
    word_to_bytes(positions.at(i), words.data() + (i - first) * word_size);
  }
  write_bytes(words.data(), words.size());
}

}  // namespace nw::store
