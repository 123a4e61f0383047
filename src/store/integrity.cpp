// The integrity check: one pass over the current database that finds the first way in which it
// departs from the file format, and where: every block and free block mapped, the file covered
// exactly once, every key and datum decoded in place. It only reads.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <namewell/store.h>
#include "platform/memory.h"
#include "store/byte_io.h"
#include "store/format.h"
#include "store/pack.h"
#include "store/space.h"
#include "store/state.h"

namespace nw::store {

namespace {

// The bytes a block or a free block covers: from its size word to its last byte. A file never
// passes 4294967295 bytes, so both ends fit 32 bits, which halves the largest array of the check.
struct Extent {
  uint32_t start;
  uint32_t end;
};

// Memory for the check's large arrays straight from the system (platform/memory.h): zeroed,
// in huge pages where it has them, so that a list of a few MB costs a few page faults instead of
// one for every 4 KiB. A list of extents at 100,000 rich contacts takes 3.2 MB, its sorted copy
// as much again.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  explicit LargeAllocator(const LargeAllocator<U>&) {}
  T* allocate(size_t n) {
    auto* data = reinterpret_cast<T*>(platform::large_zeroed_memory(n * sizeof(T)));
    if (data == nullptr) throw std::bad_alloc();
    return data;
  }
  void deallocate(T* data, size_t n) {
    platform::release_large_memory(reinterpret_cast<uint8_t*>(data), n * sizeof(T));
  }
  bool operator==(const LargeAllocator&) const { return true; }
};

using Extents = std::vector<Extent, LargeAllocator<Extent>>;

// A block whose contents are decoded once the extents are known not to overlap.
struct Payload {
  uint64_t address;
  uint64_t end;
};

struct TableRecords {
  uint64_t records;
  std::vector<Payload> index_blocks;  // address; end = address + index_slot_size * records held
};

// Which bytes of the file the blocks seen so far cover, a bit per byte. Marking a block finds an
// overlap at once, and a count of the bytes covered shows whether the blocks tile the file, so
// the blocks need no sorting; the map takes a bit per byte where the extents take 16 bytes per
// block (with their sorted copy), so it is used when it takes no more memory than they would.
// The map's words come zeroed from the system (in huge pages where it has them): a map of a
// 61 MB file takes 7.6 MB, which from the heap cost one page fault per 4 KiB and a second
// clearing, about a quarter of the check.
struct ReleaseCoverage {
  uint64_t bytes = 0;
  void operator()(uint64_t* words) const {
    platform::release_large_memory(reinterpret_cast<uint8_t*>(words), bytes);
  }
};

struct Coverage {
  std::unique_ptr<uint64_t[], ReleaseCoverage> bits;
  uint64_t covered = 0;
  bool overlap = false;
};

// Zeroed words for a map of `bytes` bytes; false when the system has no memory for them.
bool allocate_coverage(Coverage& coverage, uint64_t bytes) {
  const uint64_t size = (bytes / 64 + 1) * sizeof(uint64_t);
  auto* words = reinterpret_cast<uint64_t*>(platform::large_zeroed_memory(size));
  if (words == nullptr) return false;
  coverage.bits = std::unique_ptr<uint64_t[], ReleaseCoverage>(words, ReleaseCoverage{size});
  return true;
}

struct Walk {
  uint64_t file_size = 0;
  bool may_map_coverage = true;  // false: extents only, for the exact report of a failure
  bool mapping = false;          // blocks go into coverage instead of extents
  bool coverage_failed = false;  // the map found the blocks do not tile the file
  Coverage coverage;
  Extents extents;
  std::vector<Payload> names;
  std::vector<TableRecords> tables;
  uint64_t total_records = 0;
  uint64_t total_index_entries = 0;
  std::string problem;  // the first problem found, and the file offset where it lies
  uint64_t problem_at = 0;
};

// Records the first problem of the walk; returns false so that a check can end with it.
bool fail(Walk& walk, uint64_t offset, const char* problem) {
  if (walk.problem.empty()) {
    walk.problem = problem;
    walk.problem_at = offset;
  }
  return false;
}

// Marks the bytes start..end-1 (end > start) as covered, noting any that were covered already.
// After the first overlap nothing more is marked (the walk with extents then names it), so the
// marking costs at most two passes over the map however many damaged blocks overlap.
void mark_covered(Coverage& coverage, uint64_t start, uint64_t end) {
  if (coverage.overlap) return;
  const uint64_t first = start / 64;
  const uint64_t last = (end - 1) / 64;
  const uint64_t head = ~uint64_t{0} << (start % 64);
  const uint64_t tail = ~uint64_t{0} >> (63 - (end - 1) % 64);
  uint64_t* bits = coverage.bits.get();
  uint64_t clash = 0;
  if (first == last) {
    clash = bits[first] & head & tail;
    bits[first] |= head & tail;
  } else {
    clash = bits[first] & head;
    bits[first] |= head;
    for (uint64_t w = first + 1; w < last; ++w) {
      clash |= bits[w];
      bits[w] = ~uint64_t{0};
    }
    clash |= bits[last] & tail;
    bits[last] |= tail;
  }
  coverage.covered += end - start;
  coverage.overlap = coverage.overlap || clash != 0;
}

void add_extent(Walk& walk, uint64_t start, uint64_t end) {
  if (walk.mapping) {
    mark_covered(walk.coverage, start, end);
  } else {
    walk.extents.push_back(Extent{static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
  }
}

uint64_t word_at(uint64_t position) {
  set_position(static_cast<int64_t>(position));
  return read_word();
}

// Once the tables are known, and with them the least number of blocks the walk will meet:
// switches to the coverage map when it takes no more memory than the extents would.
void choose_coverage(Walk& walk) {
  const uint64_t blocks = walk.extents.size() + 2 * walk.total_records;
  if (!walk.may_map_coverage || walk.file_size / 8 > 2 * sizeof(Extent) * blocks ||
      !allocate_coverage(walk.coverage, walk.file_size)) {
    // Room for every block the walk can still meet, so that the list never grows by copying:
    // the records' two blocks each, the FreeList's block and its entries (as many as the file
    // has room for; damage found on the way ends the walk before the list outgrows the file).
    const uint64_t free_entries =
        std::min<uint64_t>(word_at(free_count_at), walk.file_size / free_entry_size);
    walk.extents.reserve(blocks + 1 + free_entries);
    return;
  }
  for (const Extent& extent : walk.extents) mark_covered(walk.coverage, extent.start, extent.end);
  walk.extents = {};
  walk.mapping = true;
}

// Records the block at address as in use; *capacity receives its payload bytes.
bool use_block(Walk& walk, uint64_t address, uint64_t* capacity, uint64_t pointer_at,
               const char* what) {
  uint64_t size = 0;
  if (!block_inside_file(address, &size)) return fail(walk, pointer_at, what);
  const uint64_t start = address - size_word_size;
  add_extent(walk, start, start + size);
  *capacity = size - size_word_size;
  return true;
}

bool check_free_list(Walk& walk) {
  const uint64_t count = word_at(free_count_at);
  const uint64_t list = word_at(free_list_pointer_at);
  uint64_t capacity = 0;
  if (!use_block(walk, list, &capacity, free_list_pointer_at, "FreeList block outside the file")) {
    return false;
  }
  if (count * free_entry_size > capacity) {
    return fail(walk, free_count_at, "FreeList count exceeds its block");
  }
  uint64_t previous_end = 0;
  for (uint64_t k = 0; k < count; ++k) {
    set_position(static_cast<int64_t>(list + k * free_entry_size));
    const uint64_t entry_at = list + k * free_entry_size;
    const uint64_t address = read_word();
    const uint64_t size = read_word();
    if (address < header_size + size_word_size || size < size_word_size) {
      return fail(walk, entry_at, "FreeList entry out of range");
    }
    const uint64_t start = address - size_word_size;
    const uint64_t end = start + size;
    if (end > walk.file_size) return fail(walk, entry_at, "free block beyond the file end");
    // Ascending, and never touching: touching free blocks are merged when space is released.
    if (k > 0 && start <= previous_end) {
      return fail(walk, entry_at, "FreeList entries out of order or touching");
    }
    add_extent(walk, start, end);
    previous_end = end;
  }
  return true;
}

// The IndexDirectory and IndexBlocks of one table: their counts keep the spare entry and the
// spare slot that insertion relies on, and add up to the record count.
bool check_index(Walk& walk, uint64_t table_header, uint64_t records, uint64_t blocks,
                 uint64_t directory) {
  uint64_t capacity = 0;
  if (!use_block(walk, directory, &capacity, table_header + index_directory_pointer_offset,
                 "IndexDirectory outside the file")) {
    return false;
  }
  if (blocks < 1 || (blocks + 1) * directory_entry_size > capacity) {
    return fail(walk, table_header + index_block_count_offset,
                "IndexBlock count does not fit its IndexDirectory");
  }
  // Directories do not overlap in a sound file, so all of them together hold no more entries
  // than the file has room for; the bound keeps damaged tables from sharing one directory.
  walk.total_index_entries += blocks;
  if (walk.total_index_entries * directory_entry_size > walk.file_size) {
    return fail(walk, table_header + index_block_count_offset,
                "more IndexBlocks than the file has room for");
  }
  TableRecords table{records, {}};
  uint64_t sum = 0;
  for (uint64_t k = 0; k < blocks; ++k) {
    const uint64_t entry_at = directory + k * directory_entry_size;
    set_position(static_cast<int64_t>(entry_at));
    const uint64_t count = read_word();
    const uint64_t block = read_word();
    uint64_t block_capacity = 0;
    if (!use_block(walk, block, &block_capacity, entry_at + directory_entry_block_offset,
                   "IndexBlock outside the file")) {
      return false;
    }
    if ((count + 1) * index_slot_size > block_capacity) {
      return fail(walk, entry_at, "IndexBlock count does not fit its block");
    }
    sum += count;
    if (sum > records) return fail(walk, entry_at, "IndexBlock counts exceed the record count");
    table.index_blocks.push_back(Payload{block, block + count * index_slot_size});
  }
  if (sum != records) {
    return fail(walk, table_header + record_count_offset,
                "IndexBlock counts differ from the record count");
  }
  walk.tables.push_back(std::move(table));
  return true;
}

bool check_tables(Walk& walk) {
  const uint64_t directory = word_at(table_directory_pointer_at);
  uint64_t capacity = 0;
  if (!use_block(walk, directory, &capacity, table_directory_pointer_at,
                 "TableDirectory outside the file")) {
    return false;
  }
  const uint64_t tables = word_at(directory);
  if (word_size + tables * table_header_size > capacity) {
    return fail(walk, directory, "table count does not fit the TableDirectory");
  }
  for (uint64_t t = 0; t < tables; ++t) {
    const uint64_t header = directory + word_size + t * table_header_size;
    set_position(static_cast<int64_t>(header));
    const uint64_t name = read_word();
    const uint64_t records = read_word();
    const uint64_t blocks = read_word();
    const uint64_t index_directory = read_word();
    uint64_t name_capacity = 0;
    if (!use_block(walk, name, &name_capacity, header, "table name outside the file")) {
      return false;
    }
    walk.names.push_back(Payload{name, name + name_capacity});
    // Every record holds an IndexBlock slot of 4 bytes; more records than that is damage, and
    // the bound keeps the walk over the slots proportional to the file.
    walk.total_records += records;
    if (walk.total_records * index_slot_size > walk.file_size) {
      return fail(walk, header + record_count_offset, "more records than the file has room for");
    }
    if (!check_index(walk, header, records, blocks, index_directory)) return false;
  }
  return true;
}

// A run of slots of one table, in index order: blocks [first_block, last_block), whose first
// record is record `first_record` (0-based) of the table.
struct SlotRun {
  size_t first_block;
  size_t last_block;
  uint64_t first_record;
};

// No record: every record of a run passed.
constexpr uint64_t no_record = ~uint64_t{0};

// The word at address of a map that holds the whole content (no bytes appended and pending).
// The walks on helper threads read the file only so: the store's own reads move the current
// position, which belongs to the one thread that calls the store.
uint32_t mapped_word(const uint8_t* map, uint64_t address) {
  return word_from_bytes(map + address);
}

// From this many bytes of file on, a table's data are measured on up to max_helpers threads
// beside the one that decodes its keys: at 100,000 contacts with details (61 MB) measuring is
// about a third of the check. Smaller files are checked on one thread, as thread starts would
// cost more than they save.
constexpr uint64_t parallel_check_bytes = uint64_t{8} << 20;
constexpr unsigned max_helpers = 4;
// Each thread's share of a walk is cut into this many runs, claimed in turn.
constexpr unsigned runs_per_thread = 4;

// Cuts a table's blocks into `runs` runs of about as many records each.
std::vector<SlotRun> slot_runs(const TableRecords& table, unsigned runs) {
  std::vector<SlotRun> cut;
  const uint64_t per_run = table.records / runs + 1;
  SlotRun run{0, 0, 0};
  uint64_t record = 0;
  for (size_t b = 0; b < table.index_blocks.size(); ++b) {
    const Payload& block = table.index_blocks[b];
    record += (block.end - block.address) / index_slot_size;
    if (record - run.first_record >= per_run || b + 1 == table.index_blocks.size()) {
      run.last_block = b + 1;
      cut.push_back(run);
      run = SlotRun{b + 1, b + 1, record};
    }
  }
  return cut;
}

// True when the check may use helper threads on the current database: a large file whose content
// lies wholly in its map (no appended bytes pending), on a machine of more than one core.
unsigned helpers_for(const Walk& walk) {
  const unsigned cores = std::thread::hardware_concurrency();
  if (walk.file_size < parallel_check_bytes || !current_database().tail.empty() || cores < 2) {
    return 0;
  }
  return std::min(cores - 1, max_helpers);
}

// Runs work(k) for every run k = 0..runs-1 on this thread and `helpers` helper threads, after
// first(), which only this thread runs. Each thread claims the next run not yet claimed, so a
// helper that the system keeps waiting (a busy machine) delays the end by at most one run, and
// where no thread can be started this one does every run.
template <typename First, typename Work>
void on_helpers(size_t runs, unsigned helpers, First first, Work work) {
  std::atomic<size_t> next{0};
  const auto claim = [&] {
    for (size_t k = next.fetch_add(1); k < runs; k = next.fetch_add(1)) work(k);
  };
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  try {
    for (unsigned h = 0; h < helpers; ++h) threads.emplace_back(claim);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one share the runs.
  }
  first();
  claim();
  for (std::thread& thread : threads) thread.join();
}

// The first way a run's RecordEntries and data blocks fail, as check_record_blocks names it.
struct BadBlock {
  uint64_t record = no_record;
  uint64_t offset = 0;
  const char* problem = nullptr;
};

// A block at address inside a map of `end` bytes, as block_inside_file tells it, from the map.
bool mapped_block(const uint8_t* map, uint64_t end, uint64_t address, uint64_t* size) {
  if (address < header_size + size_word_size || address > end) return false;
  *size = mapped_word(map, address - size_word_size);
  return *size >= size_word_size && address - size_word_size + *size <= end;
}

// check_record_blocks for one run, read from the map alone: each record's two extents go to
// out[2 * (record - run.first_record)] and the one after it.
BadBlock run_record_blocks(const uint8_t* map, uint64_t end, const TableRecords& table, SlotRun run,
                           Extent* out) {
  uint64_t record = run.first_record;
  for (size_t b = run.first_block; b < run.last_block; ++b) {
    const Payload& block = table.index_blocks[b];
    for (uint64_t slot = block.address; slot < block.end; slot += index_slot_size, ++record) {
      const uint64_t entry = mapped_word(map, slot);
      uint64_t entry_size = 0;
      if (!mapped_block(map, end, entry, &entry_size)) {
        return {record, slot, "RecordEntry outside the file"};
      }
      if (entry_size - size_word_size <= record_entry_key_offset) {
        return {record, entry, "RecordEntry too small for a key"};
      }
      const uint64_t data = mapped_word(map, entry);
      uint64_t data_size = 0;
      if (!mapped_block(map, end, data, &data_size)) {
        return {record, entry, "record data outside the file"};
      }
      *out++ = Extent{static_cast<uint32_t>(entry - size_word_size),
                      static_cast<uint32_t>(entry - size_word_size + entry_size)};
      *out++ = Extent{static_cast<uint32_t>(data - size_word_size),
                      static_cast<uint32_t>(data - size_word_size + data_size)};
    }
  }
  return {};
}

// One table's records' blocks on helper threads, each run writing its extents into its own part
// of the list; the first failure in index order is the walk's, as on one thread.
bool table_record_blocks_on_helpers(Walk& walk, const TableRecords& table, unsigned helpers) {
  const DatabaseFile& f = current_database();
  const std::vector<SlotRun> runs = slot_runs(table, runs_per_thread * (helpers + 1));
  const size_t base = walk.extents.size();
  walk.extents.resize(base + 2 * table.records);
  Extent* const extents = walk.extents.data() + base;
  std::vector<BadBlock> found(runs.size());
  on_helpers(
      runs.size(), helpers, [] {},
      [&](size_t k) {
        found[k] = run_record_blocks(f.map.data, f.size, table, runs[k],
                                     extents + 2 * runs[k].first_record);
      });
  for (const BadBlock& bad : found) {
    if (bad.record != no_record) return fail(walk, bad.offset, bad.problem);
  }
  return true;
}

// The RecordEntry and data block of every slot in use. Their contents are decoded later by a
// second walk over the same slots (records_decode), which costs less than keeping them.
bool check_record_blocks(Walk& walk) {
  const unsigned helpers = walk.mapping ? 0 : helpers_for(walk);
  for (const TableRecords& table : walk.tables) {
    if (helpers > 0 && !table.index_blocks.empty()) {
      if (!table_record_blocks_on_helpers(walk, table, helpers)) return false;
      continue;
    }
    for (const Payload& block : table.index_blocks) {
      for (uint64_t slot = block.address; slot < block.end; slot += index_slot_size) {
        const uint64_t entry = word_at(slot);
        uint64_t entry_capacity = 0;
        if (!use_block(walk, entry, &entry_capacity, slot, "RecordEntry outside the file")) {
          return false;
        }
        if (entry_capacity <= record_entry_key_offset) {
          return fail(walk, entry, "RecordEntry too small for a key");
        }
        const uint64_t data = word_at(entry);
        uint64_t data_capacity = 0;
        if (!use_block(walk, data, &data_capacity, entry, "record data outside the file")) {
          return false;
        }
      }
    }
  }
  return true;
}

// Orders the extents by start in linear time: three stable passes over 11-bit digits of the
// 32-bit starts, their counts taken in one pass and small enough to stay in the first-level
// cache. A comparison sort of a few hundred thousand blocks cost more than the rest of the check.
void sort_by_start(Extents& extents) {
  const auto by_start = [](const Extent& a, const Extent& b) { return a.start < b.start; };
  if (std::is_sorted(extents.begin(), extents.end(), by_start)) return;
  if (extents.size() < 1024) {
    std::sort(extents.begin(), extents.end(), by_start);
    return;
  }
  constexpr int digit_bits = 11;
  constexpr int passes = 3;
  constexpr uint32_t digit_mask = (uint32_t{1} << digit_bits) - 1;
  std::vector<uint32_t> first(passes << digit_bits);
  for (const Extent& e : extents) {
    for (int pass = 0; pass < passes; ++pass) {
      ++first[(pass << digit_bits) + ((e.start >> (pass * digit_bits)) & digit_mask)];
    }
  }
  Extents sorted(extents.size());
  for (int pass = 0; pass < passes; ++pass) {
    uint32_t* counts = first.data() + (pass << digit_bits);
    uint32_t sum = 0;
    for (uint32_t d = 0; d <= digit_mask; ++d) sum += std::exchange(counts[d], sum);
    const int shift = pass * digit_bits;
    for (const Extent& e : extents) sorted[counts[(e.start >> shift) & digit_mask]++] = e;
    extents.swap(sorted);
  }
}

// Blocks in use and free blocks cover every byte after the header exactly once. The coverage map
// only tells whether they do; where they do not, the caller walks again with extents, which name
// the first problem in the order of the file.
bool blocks_tile_file(Walk& walk) {
  if (walk.mapping) {
    walk.coverage_failed =
        walk.coverage.overlap || walk.coverage.covered != walk.file_size - header_size;
    return !walk.coverage_failed;
  }
  Extents& extents = walk.extents;
  sort_by_start(extents);
  uint64_t next = header_size;
  for (const Extent& extent : extents) {
    if (extent.start < next) return fail(walk, extent.start, "blocks overlap");
    if (extent.start > next) return fail(walk, next, "bytes in no block and not free");
    next = extent.end;
  }
  if (next != walk.file_size) return fail(walk, next, "bytes in no block and not free");
  return true;
}

bool name_terminated(Walk& walk, const Payload& name) {
  set_position(static_cast<int64_t>(name.address));
  for (uint64_t position = name.address; position < name.end; ++position) {
    if (read_byte() == 0) return true;
  }
  return fail(walk, name.address, "table name without its 0 terminator");
}

// The payload of a block that check_record_blocks found inside the file.
Payload payload_at(uint64_t address) {
  const uint64_t size = word_at(address - size_word_size);
  return Payload{address, address - size_word_size + size};
}

struct BadData {
  uint64_t record = no_record;
  uint64_t address = 0;
};

BadData first_bad_data(const uint8_t* map, const TableRecords& table, SlotRun run) {
  uint64_t record = run.first_record;
  for (size_t b = run.first_block; b < run.last_block; ++b) {
    const Payload& block = table.index_blocks[b];
    for (uint64_t slot = block.address; slot < block.end; slot += index_slot_size, ++record) {
      // check_record_blocks found every block inside the file, so these reads stay in the map.
      const uint64_t data = mapped_word(map, mapped_word(map, slot));
      const uint64_t end = data - size_word_size + mapped_word(map, data - size_word_size);
      if (data >= end || packed_length(map + data, end - data) == 0) return {record, data};
    }
  }
  return {};
}

// Keys unpack inside their blocks and ascend strictly in index order, and, unless
// `data_measured` (the data are measured apart), data unpack inside theirs. The first record
// that fails, and how, goes to the walk; *failed_record receives its number (0-based).
bool records_decode(Walk& walk, const TableRecords& table, bool data_measured,
                    uint64_t* failed_record) {
  Value previous;
  Value key;
  bool first = true;
  uint64_t record = 0;
  // The RecordEntries lie all over the file: each is fetched a few records ahead of its turn
  // (check_record_blocks found them inside the file, which the map then holds whole).
  const DatabaseFile& f = current_database();
  const uint8_t* const map = f.tail.empty() ? f.map.data : nullptr;
  constexpr uint64_t ahead = 8 * index_slot_size;
  for (const Payload& block : table.index_blocks) {
    for (uint64_t slot = block.address; slot < block.end; slot += index_slot_size, ++record) {
      *failed_record = record;
      if (map != nullptr && slot + ahead < block.end) {
        __builtin_prefetch(map + mapped_word(map, slot + ahead));
      }
      const Payload entry = payload_at(word_at(slot));
      const uint64_t key_at = entry.address + record_entry_key_offset;
      set_position(static_cast<int64_t>(key_at));
      if (!decode_value_before(entry.end, &key)) return fail(walk, key_at, "key does not decode");
      if (!first && compare(previous, key) >= 0) return fail(walk, key_at, "keys out of order");
      if (!data_measured) {
        const Payload data = payload_at(word_at(entry.address));
        set_position(static_cast<int64_t>(data.address));
        if (!value_fits_before(data.end)) {
          return fail(walk, data.address, "record data does not decode");
        }
      }
      previous = std::move(key);
      first = false;
    }
  }
  return true;
}

// A table's keys on this thread and its data on helper threads (when helpers_for allows), with
// the outcome the walk in index order gives: the first record that fails, failing first by its
// key, then by the order, then by its data.
bool table_records_decode(Walk& walk, const TableRecords& table) {
  const unsigned helpers = helpers_for(walk);
  uint64_t failed_record = 0;
  if (helpers == 0 || table.index_blocks.empty()) {
    return records_decode(walk, table, false, &failed_record);
  }
  const DatabaseFile& f = current_database();
  const std::vector<SlotRun> runs = slot_runs(table, runs_per_thread * helpers);
  std::vector<BadData> found(runs.size());
  bool keys_sound = false;
  // This thread walks the keys, then helps with the data.
  on_helpers(
      runs.size(), helpers, [&] { keys_sound = records_decode(walk, table, true, &failed_record); },
      [&](size_t k) { found[k] = first_bad_data(f.map.data, table, runs[k]); });
  for (const BadData& bad : found) {
    if (bad.record == no_record) continue;
    if (!keys_sound && failed_record <= bad.record) return false;
    walk.problem.clear();
    return fail(walk, bad.address, "record data does not decode");
  }
  return keys_sound;
}

bool check_database(Walk& walk) {
  if (walk.file_size < header_size) return fail(walk, walk.file_size, "shorter than the header");
  set_position(0);
  if (read_byte() != magic_byte) return fail(walk, 0, "not a database file (magic byte)");
  if (!check_tables(walk)) return false;
  choose_coverage(walk);
  if (!check_free_list(walk) || !check_record_blocks(walk)) return false;
  // From here on no two blocks overlap, so decoding their contents reads each byte once.
  if (!blocks_tile_file(walk)) return false;
  for (const Payload& name : walk.names) {
    if (!name_terminated(walk, name)) return false;
  }
  for (const TableRecords& table : walk.tables) {
    if (!table_records_decode(walk, table)) return false;
  }
  return true;
}

}  // namespace

IntegrityReport db_integrity_report() {
  StoreState& state = store_state();
  if (state.current_file == -1) return IntegrityReport{false, 0, 0, "no current database", 0};
  DatabaseFile& database = current_database();
  // Inside a batch that keeps its FreeList in memory, the file's list is brought up to date.
  write_back_deferred_free_list();
  const uint64_t position = database.position;
  Walk walk;
  walk.file_size = database.logical_size();
  bool sound = check_database(walk);
  if (walk.coverage_failed) {
    walk = Walk{};
    walk.file_size = database.logical_size();
    walk.may_map_coverage = false;
    sound = check_database(walk);
  }
  database.position = position;
  if (!sound) return IntegrityReport{false, 0, 0, walk.problem, walk.problem_at};
  return IntegrityReport{true, walk.tables.size(), walk.total_records, "", 0};
}

bool db_check_integrity() {
  return db_integrity_report().sound;
}

}  // namespace nw::store
