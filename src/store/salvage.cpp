// Salvage: the records of a damaged database file, read from a copy of its bytes in memory.
//
// Two ways to a record, in this order of trust:
// 1. The index: the TableDirectory, each table's IndexDirectory and IndexBlocks, their slots in
//    use. Every slot that leads to a RecordEntry whose key and data decode inside their blocks
//    gives a record, as far as the structures above it can be read.
// 2. The scan, unless the index held whole and the FreeList is damaged, or the file is sound
//    (index and FreeList whole, and their blocks, the records and the free blocks tiling the
//    file, so that no byte is left where a lost record could be): every position of
//    the file is tried as the address of a RecordEntry that is exactly as the store makes one
//    (its key fills the block but for the slack that free space may leave, its data block lies
//    inside the file and its data decode there). Positions inside free blocks that the FreeList
//    still names are skipped: freed blocks keep their bytes, and a deleted record must not
//    come back.
// Kept records never share a byte of their blocks, and a key is kept once per table for the
// index. The scan cannot tell a record's table, and tables may share keys, so it keeps every
// record it finds and leaves the choice among equal keys to the caller. The decoder reads at most a
// small multiple of the file's size in all, so no bytes make the salvage slow or its memory large.
#include "store/salvage.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/whole_files.h"
#include "store/format.h"
#include "store/pack.h"

namespace nw::store {

namespace {

constexpr uint64_t first_address = header_size + size_word_size;
// A RecordEntry is made for its key; one taken from free space may be larger by less than the
// smallest remainder a free block is split for (11 bytes).
constexpr uint64_t most_key_slack = smallest_free_remainder - 1;
// Data blocks get spare bytes when moved and may be reused for shorter data; the scan takes a
// data block with at most this many bytes after its data.
constexpr uint64_t most_data_slack = 32;
// The smallest record: an IndexBlock slot, a RecordEntry of a one-byte key and a one-byte datum,
// each block with its size word.
constexpr uint64_t smallest_record_bytes =
    index_slot_size + (size_word_size + record_entry_key_offset + 1) + (size_word_size + 1);

// Bytes from start up to (not including) end.
struct Extent {
  uint64_t start;
  uint64_t end;
};

// Extents that do not overlap, for "does this block touch any of them" in O(log n).
class ExtentSet {
 public:
  bool overlaps(Extent e) const {
    auto next = extents_.upper_bound(e.start);
    if (next != extents_.end() && next->first < e.end) return true;
    if (next == extents_.begin()) return false;
    return std::prev(next)->second > e.start;
  }
  void add(Extent e) { extents_[e.start] = e.end; }

 private:
  std::map<uint64_t, uint64_t> extents_;
};

struct TableKeyLess {
  bool operator()(const std::pair<Value, Value>& a, const std::pair<Value, Value>& b) const {
    const int tables = compare(a.first, b.first);
    return tables != 0 ? tables < 0 : compare(a.second, b.second) < 0;
  }
};

struct Salvage {
  const uint8_t* bytes;
  uint64_t size;
  uint64_t decode_budget;   // bytes the decoder may still read
  ExtentSet kept{};         // every block of every kept record, size words included
  ExtentSet free_blocks{};  // the free blocks the FreeList names
  std::set<std::pair<Value, Value>, TableKeyLess> table_keys{};
  std::unordered_set<uint64_t> entries_reached{};  // RecordEntry addresses the index led to
  std::vector<Extent> blocks{};  // every block read: the index's, the FreeList's, the records'
  bool index_whole = true;
  bool free_list_whole = true;
  uint64_t slots_left;   // IndexBlock slots the walk may still visit
  uint64_t counted = 0;  // records the tables count
  SalvageResult result{status_ok, {}, 0};
};

std::optional<uint64_t> word_at(const Salvage& s, uint64_t at) {
  if (at + word_size > s.size) return std::nullopt;
  return word_from_bytes(s.bytes + at);
}

// The payload of the block at address, when the block lies inside the file after the header.
std::optional<Extent> block_at(const Salvage& s, uint64_t address) {
  if (address < first_address) return std::nullopt;
  const std::optional<uint64_t> size = word_at(s, address - size_word_size);
  if (!size || *size < size_word_size) return std::nullopt;
  const uint64_t end = address - size_word_size + *size;
  if (end > s.size) return std::nullopt;
  return Extent{address, end};
}

Extent whole_block(Extent payload) {
  return Extent{payload.start - size_word_size, payload.end};
}

// Decodes one value from the start of the payload; the bytes it took, or 0.
uint64_t decode_in(Salvage& s, Extent payload, Value* out) {
  const uint64_t n = std::min(payload.end - payload.start, s.decode_budget);
  if (n == 0) return 0;
  size_t examined = 0;
  const size_t used = decode_packed(s.bytes + payload.start, n, out, &examined);
  s.decode_budget -= used > 0 ? used : std::min<uint64_t>(examined + 1, n);
  return used;
}

enum class Found { record, unreadable, nothing };

// How far a RecordEntry is believed: a slot the index counts (its counts all agree), a slot of
// an index whose counts do not agree (it may reach stale slots that name freed RecordEntries,
// so the free blocks are believed over it while the FreeList reads whole), or a position of the
// scan (which must look exactly as the store makes a RecordEntry).
enum class Source { counted_slot, doubtful_slot, scan };

// A record read, with the bytes its size words, key and data take (not the slack after them:
// damage to a size word must not make a record seem to cover its neighbours).
struct FoundRecord {
  Extent entry;
  Extent data;
  Extent entry_block;  // the whole blocks, slack included, for the test of a sound file
  Extent data_block;
  Value key;
  Value value;
};

bool overlap(Extent a, Extent b) {
  return a.start < b.end && b.start < a.end;
}

// The record whose RecordEntry is at address: a record, a RecordEntry whose contents cannot be
// read, or (for the scan) no RecordEntry at all.
Found read_record(Salvage& s, uint64_t address, Source source, FoundRecord* record) {
  const bool scanned = source == Source::scan;
  const Found not_readable = scanned ? Found::nothing : Found::unreadable;
  const std::optional<Extent> entry = block_at(s, address);
  if (!entry || entry->end - entry->start <= record_entry_key_offset) return not_readable;
  const std::optional<Extent> data = block_at(s, *word_at(s, address));
  if (!data || data->end == data->start) return not_readable;
  if (overlap(whole_block(*entry), whole_block(*data))) return not_readable;
  const bool check_free = scanned || (source == Source::doubtful_slot && s.free_list_whole);
  if (check_free &&
      (s.free_blocks.overlaps(whole_block(*entry)) || s.free_blocks.overlaps(whole_block(*data)))) {
    return not_readable;
  }
  const Extent key_bytes{address + record_entry_key_offset, entry->end};
  const uint64_t key_length = decode_in(s, key_bytes, &record->key);
  if (key_length == 0) return not_readable;
  if (scanned && key_bytes.end - key_bytes.start - key_length > most_key_slack) {
    return Found::nothing;
  }
  const uint64_t data_length = decode_in(s, *data, &record->value);
  if (data_length == 0) return Found::unreadable;
  if (scanned && data->end - data->start - data_length > most_data_slack) return Found::nothing;
  record->entry_block = whole_block(*entry);
  record->data_block = whole_block(*data);
  record->entry = Extent{address - size_word_size, key_bytes.start + key_length};
  record->data = Extent{data->start - size_word_size, data->start + data_length};
  return Found::record;
}

// How a record was reached: through the index of a table whose name reads (the record is known
// to be that table's), through the index of a table whose name does not read, or by the scan.
enum class Reached { named_index, unnamed_index, scan };

// Keeps the record unless its bytes overlap a kept record's or (for the index) its key is taken
// in its table. table is the empty sequence unless the record was reached by a named index.
bool keep(Salvage& s, FoundRecord record, const Value& table, Reached reached) {
  if (s.kept.overlaps(record.entry) || s.kept.overlaps(record.data)) return false;
  if (reached != Reached::scan && s.table_keys.contains({table, record.key})) return false;
  s.kept.add(record.entry);
  s.kept.add(record.data);
  s.blocks.push_back(record.entry_block);
  s.blocks.push_back(record.data_block);
  s.table_keys.emplace(table, record.key);
  s.result.records.push_back(SalvagedRecord{table, std::move(record.key), std::move(record.value),
                                            reached == Reached::named_index});
  return true;
}

// Marks the FreeList's valid entries as free blocks; notes whether the whole list reads well.
void read_free_list(Salvage& s) {
  const std::optional<uint64_t> count = word_at(s, free_count_at);
  const std::optional<uint64_t> list = word_at(s, free_list_pointer_at);
  const std::optional<Extent> block = list ? block_at(s, *list) : std::nullopt;
  if (!count || !block) {
    s.free_list_whole = false;
    return;
  }
  s.blocks.push_back(whole_block(*block));
  const uint64_t capacity = (block->end - block->start) / free_entry_size;
  if (*count > capacity) s.free_list_whole = false;
  uint64_t previous_end = 0;
  for (uint64_t k = 0; k < std::min(*count, capacity); ++k) {
    const uint64_t at = block->start + k * free_entry_size;
    const uint64_t address = *word_at(s, at);
    const uint64_t size = *word_at(s, at + word_size);
    const uint64_t start = address - size_word_size;
    if (address < first_address || size < size_word_size || start + size > s.size) {
      s.free_list_whole = false;
      continue;
    }
    if (start <= previous_end && k > 0) s.free_list_whole = false;
    s.free_blocks.add(Extent{start, start + size});
    s.blocks.push_back(Extent{start, start + size});
    previous_end = start + size;
  }
}

// The table's name as its stored string, or nothing when it cannot be read (its block lies
// outside the file or holds no 0 terminator). A name that reads may be the empty text: the store
// makes and selects a table of that name like any other, and the integrity check accepts it.
std::optional<Value> table_name(Salvage& s, uint64_t pointer) {
  const std::optional<Extent> block = block_at(s, pointer);
  if (!block) return std::nullopt;
  s.blocks.push_back(whole_block(*block));
  const uint8_t* start = s.bytes + block->start;
  const uint8_t* end = s.bytes + block->end;
  const uint8_t* zero = std::find(start, end, uint8_t{0});
  if (zero == end) return std::nullopt;
  return Value(std::string(start, zero));
}

// The records of one IndexBlock's slots in use, appended to *found in index order; the count
// of records the directory gives the block.
uint64_t read_index_block(Salvage& s, uint64_t count, uint64_t block_address, Source source,
                          bool credible, std::vector<FoundRecord>* found) {
  const std::optional<Extent> block = block_at(s, block_address);
  if (!block) return std::min(count, s.size / smallest_record_bytes);
  s.blocks.push_back(whole_block(*block));
  const uint64_t capacity = (block->end - block->start) / index_slot_size;
  const uint64_t slots = std::min({count, capacity, s.slots_left});
  s.slots_left -= slots;
  for (uint64_t k = 0; k < slots; ++k) {
    const uint64_t entry = *word_at(s, block->start + k * index_slot_size);
    if (!s.entries_reached.insert(entry).second) continue;
    FoundRecord record;
    if (read_record(s, entry, source, &record) == Found::record) {
      found->push_back(std::move(record));
    } else {
      s.index_whole = false;
      if (credible) ++s.result.unreadable;
    }
  }
  return slots;
}

// True when the IndexDirectory's entries fit it and their blocks, and add up to the table's
// record count: then every slot they count is believed.
bool counts_agree(const Salvage& s, Extent directory, uint64_t blocks, uint64_t records) {
  const uint64_t capacity = (directory.end - directory.start) / directory_entry_size;
  if (blocks < 1 || blocks + 1 > capacity) return false;
  uint64_t sum = 0;
  for (uint64_t k = 0; k < blocks; ++k) {
    const uint64_t at = directory.start + k * directory_entry_size;
    const uint64_t count = *word_at(s, at);
    const std::optional<Extent> block = block_at(s, *word_at(s, at + word_size));
    if (!block || (count + 1) * index_slot_size > block->end - block->start) return false;
    sum += count;
    if (sum > records) return false;
  }
  return sum == records;
}

// Keeps a table's records, those whose keys stand in ascending order with their neighbours'
// first: a key that damage changed then does not push out the record it now equals.
void keep_in_key_order(Salvage& s, std::vector<FoundRecord> found, const Value& table,
                       bool credible) {
  std::vector<bool> in_order(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    in_order[i] = (i == 0 || compare(found[i - 1].key, found[i].key) < 0) &&
                  (i + 1 == found.size() || compare(found[i].key, found[i + 1].key) < 0);
    if (!in_order[i]) s.index_whole = false;
  }
  for (const bool ordered : {true, false}) {
    for (size_t i = 0; i < found.size(); ++i) {
      const Reached reached = credible ? Reached::named_index : Reached::unnamed_index;
      if (in_order[i] != ordered || keep(s, std::move(found[i]), table, reached)) continue;
      s.index_whole = false;
      if (credible) ++s.result.unreadable;
    }
  }
}

// The records of one table through its IndexDirectory. Only a table whose name still reads is
// believed about the records it lacks: a TableHeader read from damaged bytes counts nothing.
void read_table(Salvage& s, uint64_t header) {
  const uint64_t name = *word_at(s, header + name_pointer_offset);
  const uint64_t records = *word_at(s, header + record_count_offset);
  const uint64_t blocks = *word_at(s, header + index_block_count_offset);
  const uint64_t directory_address = *word_at(s, header + index_directory_pointer_offset);
  const std::optional<Value> stored_name = table_name(s, name);
  const bool credible = stored_name.has_value();
  const Value table = stored_name.value_or(Value::empty_sequence());
  const uint64_t most_records = s.size / smallest_record_bytes;
  const std::optional<Extent> directory = block_at(s, directory_address);
  if (!directory) {
    s.index_whole = false;
    if (credible) s.counted += std::min(records, most_records);
    return;
  }
  s.blocks.push_back(whole_block(*directory));
  const bool agree = counts_agree(s, *directory, blocks, records);
  if (!credible || !agree) s.index_whole = false;
  const Source source = agree ? Source::counted_slot : Source::doubtful_slot;
  const uint64_t capacity = (directory->end - directory->start) / directory_entry_size;
  std::vector<FoundRecord> found;
  uint64_t directory_sum = 0;
  for (uint64_t k = 0; k < std::min(blocks, capacity); ++k) {
    const uint64_t at = directory->start + k * directory_entry_size;
    directory_sum +=
        read_index_block(s, *word_at(s, at), *word_at(s, at + word_size), source, credible, &found);
  }
  keep_in_key_order(s, std::move(found), table, credible);
  if (credible) s.counted += std::min({records, directory_sum, most_records});
}

// Every table of the TableDirectory. Slots beyond the table count are unused whatever their
// bytes, as the integrity check holds them, so a sound file salvages whole. Bytes there that are
// not zero may still be a table whose count damage lowered: they make the scan run, which finds
// such a table's records without believing its TableHeader.
void read_tables(Salvage& s) {
  const std::optional<uint64_t> pointer = word_at(s, table_directory_pointer_at);
  const std::optional<Extent> directory = pointer ? block_at(s, *pointer) : std::nullopt;
  if (!directory || directory->end - directory->start < word_size) {
    s.index_whole = false;
    return;
  }
  s.blocks.push_back(whole_block(*directory));
  const uint64_t count = *word_at(s, directory->start);
  const uint64_t slots = (directory->end - directory->start - word_size) / table_header_size;
  if (count > slots) s.index_whole = false;
  const uint64_t tables = std::min(count, slots);
  const uint64_t first_header = directory->start + word_size;
  const uint8_t* spare = s.bytes + first_header + tables * table_header_size;
  const uint8_t* spare_end = s.bytes + first_header + slots * table_header_size;
  if (std::any_of(spare, spare_end, [](uint8_t b) { return b != 0; })) s.index_whole = false;
  for (uint64_t t = 0; t < tables; ++t) read_table(s, first_header + t * table_header_size);
}

// True when the blocks read cover every byte after the header once: then no record can lie
// outside them, and bytes inside them (a block's spare room) are no record's.
bool blocks_tile_file(Salvage& s) {
  std::sort(s.blocks.begin(), s.blocks.end(),
            [](const Extent& a, const Extent& b) { return a.start < b.start; });
  uint64_t next = header_size;
  for (const Extent& block : s.blocks) {
    if (block.start != next) return false;
    next = block.end;
  }
  return next == s.size;
}

// Every position outside the kept and the free blocks, tried as a RecordEntry's address; after a
// record found, the scan goes on after its RecordEntry.
void scan_for_records(Salvage& s) {
  const Value unknown_table = Value::empty_sequence();
  uint64_t address = first_address;
  while (address + record_entry_key_offset < s.size && s.decode_budget > 0) {
    const uint64_t size = *word_at(s, address - size_word_size);
    const bool may_be_entry =
        size > size_word_size + record_entry_key_offset &&
        address - size_word_size + size <= s.size &&
        !s.kept.overlaps(Extent{address - size_word_size, address + record_entry_key_offset + 1}) &&
        !s.entries_reached.contains(address);
    FoundRecord record;
    const Found found =
        may_be_entry ? read_record(s, address, Source::scan, &record) : Found::nothing;
    if (found == Found::record) {
      const uint64_t end = record.entry.end;
      if (keep(s, std::move(record), unknown_table, Reached::scan)) {
        address = end + size_word_size;
        continue;
      }
    }
    // A RecordEntry made as the store makes one whose data could not be read.
    if (found == Found::unreadable) ++s.result.unreadable;
    ++address;
  }
}

}  // namespace

SalvageResult salvage_bytes(const uint8_t* bytes, size_t n) {
  const uint64_t size = std::min<uint64_t>(n, max_file_size);
  Salvage s{.bytes = bytes,
            .size = size,
            .decode_budget = 4 * size + 65536,
            .slots_left = size / index_slot_size};
  if (size < header_size) return s.result;
  read_free_list(s);
  read_tables(s);
  if (!s.index_whole || (s.free_list_whole && !blocks_tile_file(s))) scan_for_records(s);
  const uint64_t accounted = s.result.records.size() + s.result.unreadable;
  if (s.counted > accounted) s.result.unreadable += s.counted - accounted;
  // No more records than the file has room for, whatever the damaged counts say.
  const uint64_t room = size / smallest_record_bytes;
  const uint64_t found = s.result.records.size();
  s.result.unreadable = std::min(s.result.unreadable, room > found ? room - found : 0);
  return s.result;
}

SalvageResult db_salvage_file(const std::string& path) {
  std::string bytes;
  const platform::IoResult read =
      platform::read_file_shared(db_file_name(path), max_file_size, &bytes);
  if (read) return salvage_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (platform::locked_by_another(read)) return SalvageResult{status_lock_refused, {}, 0};
  return SalvageResult{status_failed, {}, 0};
}

}  // namespace nw::store
