// The journal file: its header and records, the checksum chain, and recovery at opening.
//
// Layout (every number little-endian):
//   header, 64 bytes: "NWJRNL01", mode (4), active (4), salt (8), sequence (8), the database's
//     file number (8), size (8: the database's size when the operation or generation began),
//     8 bytes unused, checksum of the 56 bytes before it (8)
//   records from byte 64: kind (1: bytes, 3: commit, 4: barrier), position (4; a commit's size,
//     a barrier's count), length (4), the bytes, chain (8: the checksum of this record's first
//     nine bytes, and in redo mode its bytes too, continuing from the one before; the first
//     continues from the header's seed)
#include "store/journal.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "platform/whole_files.h"
#include "store/format.h"

namespace nw::store {

namespace {

constexpr char journal_magic[8] = {'N', 'W', 'J', 'R', 'N', 'L', '0', '1'};
constexpr uint64_t journal_header_size = 64;
// Header offsets.
constexpr size_t mode_at = 8;
constexpr size_t active_at = 12;
constexpr size_t salt_at = 16;
constexpr size_t sequence_at = 24;
constexpr size_t database_number_at = 32;
constexpr size_t size_at = 40;
constexpr size_t header_checksum_at = 56;  // the checksum covers every byte before it
// Record head offsets: the kind, then the position and the length.
constexpr size_t record_position_at = 1;
constexpr size_t record_length_at = 5;
constexpr uint64_t record_head_size = 9;
constexpr uint64_t chain_size = 8;
constexpr uint8_t kind_bytes = 1;
constexpr uint8_t kind_commit = 3;
constexpr uint8_t kind_barrier = 4;
constexpr uint64_t first_capacity = uint64_t{64} << 10;
// The address range a journal's map may grow into: records of one batch can outgrow the
// database itself, since a byte may be written many times.
constexpr uint64_t journal_reach = uint64_t{1} << 36;

uint64_t load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void store64(uint64_t v, uint8_t* p) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t rotate(uint64_t v, int by) {
  return v << by | v >> (64 - by);
}

uint64_t avalanche(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  return h ^ (h >> 33);
}

uint64_t random_salt() {
  std::random_device random;
  return uint64_t{random()} << 32 ^ random();
}

// The seed of an undo journal's chain: the salt and the operation's number.
uint64_t undo_seed(uint64_t salt, uint64_t sequence) {
  return avalanche(salt ^ rotate(sequence, 17) ^ 0x5555555555555555ULL);
}

void write_header(Journal* journal, uint64_t size) {
  uint8_t header[journal_header_size] = {};
  std::memcpy(header, journal_magic, sizeof journal_magic);
  word_to_bytes(static_cast<uint32_t>(journal->mode), header + mode_at);
  word_to_bytes(journal->active ? 1 : 0, header + active_at);
  store64(journal->salt, header + salt_at);
  store64(journal->sequence, header + sequence_at);
  store64(journal->database_number, header + database_number_at);
  store64(size, header + size_at);
  store64(checksum(0, header, header_checksum_at), header + header_checksum_at);
  platform::store_to_map(journal->file, &journal->map, 0, header, sizeof header);
}

// True when the call succeeded; otherwise its failure is kept as the journal's last.
bool noted(Journal* journal, platform::IoResult result) {
  if (!result) journal->failure = result;
  return static_cast<bool>(result);
}

// The journal grows by written zeros rather than by a size change: its blocks are then allocated
// once, and a later sync of records written over them has no allocation to commit.
bool grow_to(Journal* journal, uint64_t capacity) {
  static constexpr uint8_t zeros[4096] = {};
  for (uint64_t at = journal->capacity; at < capacity;) {
    const size_t run = static_cast<size_t>(std::min<uint64_t>(sizeof zeros, capacity - at));
    if (!noted(journal, platform::write_at(journal->file, at, zeros, run))) return false;
    at += run;
  }
  if (!noted(journal, platform::ensure_mapped(journal->file, capacity, &journal->map))) {
    return false;
  }
  journal->capacity = capacity;
  return true;
}

bool make_room(Journal* journal, uint64_t n) {
  if (journal->end + n <= journal->capacity) return true;
  uint64_t capacity = journal->capacity * 2;
  if (capacity < journal->end + n) capacity = journal->end + n;
  if (capacity > journal_reach) return noted(journal, platform::file_too_large());
  return grow_to(journal, capacity);
}

bool append(Journal* journal, uint8_t kind, uint64_t position, const void* data, size_t n) {
  if (!make_room(journal, record_head_size + n + chain_size)) return false;
  uint8_t head[record_head_size];
  head[0] = kind;
  word_to_bytes(static_cast<uint32_t>(position), head + record_position_at);
  word_to_bytes(static_cast<uint32_t>(n), head + record_length_at);
  const uint64_t at = journal->end;
  platform::store_to_map(journal->file, &journal->map, at, head, sizeof head);
  if (n > 0) platform::store_to_map(journal->file, &journal->map, at + sizeof head, data, n);
  // In undo mode only a process kill can cut a record short, and the page cache keeps every
  // store made before it in order: a chain over the head, stored after the bytes, proves the
  // record whole. A power cut can tear redo records anywhere, so their chain covers the bytes.
  const uint64_t covered = journal->mode == JournalMode::redo ? sizeof head + n : sizeof head;
  const uint64_t chain = checksum(journal->chain, journal->map.data + at, covered);
  uint8_t chain_bytes[chain_size];
  store64(chain, chain_bytes);
  platform::store_to_map(journal->file, &journal->map, at + sizeof head + n, chain_bytes,
                         sizeof chain_bytes);
  journal->chain = chain;
  journal->end = at + sizeof head + n + chain_size;
  return true;
}

// A journal read back from its file for recovery.
struct ReadJournal {
  JournalMode mode;
  bool active;
  uint64_t salt;
  uint64_t sequence;
  uint64_t database_number;
  uint64_t size;
  std::string body;  // everything after the header
};

bool read_journal(const platform::File& file, ReadJournal* out) {
  uint64_t length = 0;
  uint8_t header[journal_header_size];
  if (!platform::file_size(file, &length) || length < journal_header_size ||
      !platform::read_at(file, 0, header, sizeof header)) {
    return false;
  }
  if (std::memcmp(header, journal_magic, sizeof journal_magic) != 0 ||
      load64(header + header_checksum_at) != checksum(0, header, header_checksum_at)) {
    return false;
  }
  const uint32_t mode = word_from_bytes(header + mode_at);
  if (mode != static_cast<uint32_t>(JournalMode::undo) &&
      mode != static_cast<uint32_t>(JournalMode::redo)) {
    return false;
  }
  out->mode = static_cast<JournalMode>(mode);
  out->active = word_from_bytes(header + active_at) != 0;
  out->salt = load64(header + salt_at);
  out->sequence = load64(header + sequence_at);
  out->database_number = load64(header + database_number_at);
  out->size = load64(header + size_at);
  out->body.resize(length - journal_header_size);
  return out->body.empty() ||
         platform::read_at(file, journal_header_size, out->body.data(), out->body.size());
}

struct Record {
  uint8_t kind;
  uint64_t position;
  const uint8_t* bytes;
  size_t length;
};

// The records whose chain holds, from the first up to the first one that is torn, missing or
// belongs to an earlier operation or generation.
std::vector<Record> chained_records(const std::string& body, uint64_t seed, JournalMode mode) {
  std::vector<Record> records;
  const auto* p = reinterpret_cast<const uint8_t*>(body.data());
  uint64_t at = 0;
  uint64_t chain = seed;
  while (at + record_head_size + chain_size <= body.size()) {
    const uint8_t kind = p[at];
    const uint64_t length = word_from_bytes(p + at + record_length_at);
    if ((kind != kind_bytes && kind != kind_commit && kind != kind_barrier) ||
        length > body.size() - at - record_head_size - chain_size) {
      break;
    }
    const uint64_t covered =
        mode == JournalMode::redo ? record_head_size + length : record_head_size;
    const uint64_t expected = checksum(chain, p + at, covered);
    if (load64(p + at + record_head_size + length) != expected) break;
    if (kind != kind_barrier) {
      records.push_back(Record{kind, word_from_bytes(p + at + record_position_at),
                               p + at + record_head_size, length});
    }
    chain = expected;
    at += record_head_size + length + chain_size;
  }
  return records;
}

// Puts back the overwritten bytes of an operation that did not end, last record first, and cuts
// off what it appended.
Recovery undo_operation(const ReadJournal& journal, const platform::File& database,
                        uint64_t database_size) {
  if (!journal.active) return Recovery::none;
  if (database_size < journal.size) return Recovery::ignored;
  const std::vector<Record> records =
      chained_records(journal.body, undo_seed(journal.salt, journal.sequence), journal.mode);
  for (const Record& record : records) {
    if (record.kind != kind_bytes || record.position + record.length > journal.size) {
      return Recovery::ignored;
    }
  }
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    if (!platform::write_at(database, record->position, record->bytes, record->length)) {
      return Recovery::failed;
    }
  }
  if (!platform::set_file_size(database, journal.size) || !platform::sync_file(database)) {
    return Recovery::failed;
  }
  return Recovery::recovered;
}

// Writes every committed operation's bytes into the file, in order, and gives the file the
// size of the last commit. Writing a byte again is harmless, so a file that already holds some
// of them (written after an earlier sync) comes out the same.
Recovery redo_operations(const ReadJournal& journal, const platform::File& database,
                         uint64_t database_size) {
  if (database_size < journal.size) return Recovery::ignored;
  const std::vector<Record> records = chained_records(journal.body, journal.salt, journal.mode);
  size_t committed = 0;
  for (size_t k = 0; k < records.size(); ++k) {
    if (records[k].kind == kind_commit) committed = k + 1;
  }
  if (committed == 0) return Recovery::none;
  for (size_t k = 0; k < committed; ++k) {
    if (records[k].kind == kind_bytes && records[k].position + records[k].length > max_file_size) {
      return Recovery::ignored;
    }
  }
  for (size_t k = 0; k < committed; ++k) {
    const Record& record = records[k];
    if (record.kind == kind_bytes &&
        !platform::write_at(database, record.position, record.bytes, record.length)) {
      return Recovery::failed;
    }
  }
  if (!platform::set_file_size(database, records[committed - 1].position) ||
      !platform::sync_file(database)) {
    return Recovery::failed;
  }
  return Recovery::recovered;
}

}  // namespace

// Eight bytes at a time through a multiply-rotate step, the last few packed into one word, and
// a final avalanche; the seed and the length enter first, so chained checksums differ by
// position in the chain.
uint64_t checksum(uint64_t seed, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t h = seed ^ (0x9E3779B97F4A7C15ULL * (n + 1));
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = rotate(h ^ (word * 0x87C37B91114253D5ULL), 31) * 0x4CF5AD432745937FULL;
    p += 8;
    n -= 8;
  }
  uint64_t last = 0;
  for (size_t i = 0; i < n; ++i) last |= uint64_t{p[i]} << (8 * i);
  h = rotate(h ^ (last * 0x87C37B91114253D5ULL), 31) * 0x4CF5AD432745937FULL;
  return avalanche(h);
}

std::string journal_path_of(const std::string& database_path) {
  return database_path + "-journal";
}

bool start_journal(Journal* journal, JournalMode mode, uint64_t database_number, uint64_t size) {
  if (!journal->is_open()) {
    if (!noted(journal, platform::create_or_empty_file(journal->path, &journal->file))) {
      return false;
    }
    journal->name_synced = false;
    journal->capacity = 0;
    if (!noted(journal, platform::map_file(journal->file, 0, journal_reach, &journal->map)) ||
        !grow_to(journal, first_capacity)) {
      remove_journal(journal);
      return false;
    }
  }
  journal->mode = mode;
  journal->salt = random_salt();
  journal->sequence = 0;
  journal->database_number = database_number;
  journal->active = false;
  journal->unsynced = false;
  journal->end = journal_header_size;
  journal->chain = mode == JournalMode::redo ? journal->salt : 0;
  write_header(journal, size);
  return true;
}

void activate_undo(Journal* journal, uint64_t size) {
  ++journal->sequence;
  journal->active = true;
  journal->end = journal_header_size;
  journal->chain = undo_seed(journal->salt, journal->sequence);
  write_header(journal, size);
}

void end_undo(Journal* journal) {
  journal->active = false;
  write_header(journal, 0);
}

bool append_record(Journal* journal, uint64_t position, const void* data, size_t n) {
  return append(journal, kind_bytes, position, data, n);
}

bool append_commit(Journal* journal, uint64_t size) {
  if (!append(journal, kind_commit, size, nullptr, 0)) return false;
  journal->unsynced = true;
  return true;
}

JournalMark journal_mark(const Journal& journal) {
  return JournalMark{journal.end, journal.chain};
}

// In undo mode a barrier follows at once: records of the dropped part that lie beyond it (their
// heads equal to those that come next, by chance) can then never be taken for current ones.
bool drop_records_after(Journal* journal, const JournalMark& mark) {
  journal->end = mark.end;
  journal->chain = mark.chain;
  if (journal->mode == JournalMode::redo) return true;
  return append(journal, kind_barrier, ++journal->barriers, nullptr, 0);
}

void restart_redo(Journal* journal, uint64_t size) {
  journal->salt = random_salt();
  journal->end = journal_header_size;
  journal->chain = journal->salt;
  journal->unsynced = false;
  write_header(journal, size);
}

bool sync_journal(Journal* journal) {
  if (!noted(journal, platform::sync_file(journal->file, &journal->map))) return false;
  if (!journal->name_synced) {
    if (!noted(journal, platform::sync_folder_of(journal->path))) return false;
    journal->name_synced = true;
  }
  journal->unsynced = false;
  return true;
}

bool remove_journal(Journal* journal) {
  platform::unmap_file(&journal->map);
  platform::close_file(&journal->file);
  journal->capacity = 0;
  journal->active = false;
  return static_cast<bool>(platform::remove_file(journal->path));
}

Recovery recover_database(const std::string& database_path, const platform::File& database) {
  const std::string path = journal_path_of(database_path);
  platform::File file;
  if (!platform::open_for_update(path, &file)) return Recovery::none;
  ReadJournal journal;
  uint64_t number = 0;
  uint64_t size = 0;
  const bool read = read_journal(file, &journal);
  platform::close_file(&file);
  if (!read || !platform::file_number(database, &number) || number != journal.database_number ||
      !platform::file_size(database, &size)) {
    return Recovery::ignored;
  }
  const Recovery recovery = journal.mode == JournalMode::undo
                                ? undo_operation(journal, database, size)
                                : redo_operations(journal, database, size);
  if (recovery == Recovery::ignored || recovery == Recovery::failed) return recovery;
  // Applied (or holding nothing to apply): the journal's work is done. Its removal reaches
  // stable storage before the file changes again, so it can never be applied a second time.
  if (!platform::remove_file(path) || !platform::sync_folder_of(path)) return Recovery::failed;
  return recovery;
}

}  // namespace nw::store
