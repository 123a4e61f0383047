// The journal file: its header and records, the checksum chain, and recovery at opening.
//
// Layout (every number little-endian):
//   header, 64 bytes: "NWJRNL03", mode (4), active (4), salt (8), sequence (8), size (8: the
//     database's size when the operation or generation began), fingerprint (8: undo mode, the
//     content's when the operation began), 8 bytes unused, checksum of the 56 bytes before it (8)
//   records from byte 64: kind (1: bytes, 3: commit, 4: barrier), position (4; a commit's size,
//     a barrier's count), length (4), the bytes (a commit's: the fingerprint after it), chain (8:
//     the checksum of this record's first nine bytes, and in redo mode its bytes too, continuing
//     from the one before; the first continues from the header's seed)
//
// Journals of the previous format ("NWJRNL02", the same layout) are read too, with the checksum
// and the content fingerprint that format used, so that a change a build of that format left
// unfinished is rolled back or completed as that build would have: its header and chain checked
// by its own checksum, its binding to the file by its own fingerprint. A journal of any other
// version ("NWJRNL" and two other characters) is never applied nor ignored: recovery reports it
// (Recovery::unreadable) and the file is not opened, since whether it holds a change of this
// file cannot be told.
#include "store/journal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/whole_files.h"
#include "store/fingerprint.h"
#include "store/format.h"

namespace nw::store {

namespace {

constexpr char journal_magic[8] = {'N', 'W', 'J', 'R', 'N', 'L', '0', '3'};
constexpr char previous_magic[8] = {'N', 'W', 'J', 'R', 'N', 'L', '0', '2'};
// What every version's magic starts with.
constexpr size_t magic_family_size = 6;
constexpr uint64_t journal_header_size = 64;
// Header offsets.
constexpr size_t mode_at = 8;
constexpr size_t active_at = 12;
constexpr size_t salt_at = 16;
constexpr size_t sequence_at = 24;
constexpr size_t size_at = 32;
constexpr size_t fingerprint_at = 40;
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

uint64_t random_salt() {
  std::random_device random;
  return uint64_t{random()} << 32 ^ random();
}

// The seed of an undo journal's chain: the salt and the operation's number.
uint64_t undo_seed(uint64_t salt, uint64_t sequence) {
  return avalanche(salt ^ rotate(sequence, 17) ^ 0x5555555555555555ULL);
}

// The previous format's checksum: one chain of the multiply-rotate step of `checksum` over every
// word, the last few bytes packed into one word, and the final avalanche.
uint64_t previous_checksum(uint64_t seed, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t h = seed ^ (0x9E3779B97F4A7C15ULL * (n + 1));
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = rotate(h ^ (word * 0x87C37B91114253D5ULL), 31) * 0x4CF5AD432745937FULL;
  }
  uint64_t last = 0;
  for (size_t i = 0; i < n; ++i) last |= uint64_t{p[i]} << (8 * i);
  h = rotate(h ^ (last * 0x87C37B91114253D5ULL), 31) * 0x4CF5AD432745937FULL;
  return avalanche(h);
}

// A format that journals are read in: its magic, and the checksum and content fingerprint its
// journals were written with.
struct JournalFormat {
  const char* magic;
  uint64_t (*checksum)(uint64_t seed, const void* data, size_t n);
  uint64_t (*word_share)(uint64_t k, uint64_t word);
  uint64_t (*fingerprint)(const ContentView& content);
};
const JournalFormat current_format{journal_magic, checksum, word_share, fingerprint_of};
const JournalFormat previous_format{previous_magic, previous_checksum, previous_word_share,
                                    previous_fingerprint_of};

void write_header(Journal* journal, uint64_t size, uint64_t fingerprint) {
  uint8_t header[journal_header_size] = {};
  std::memcpy(header, journal_magic, sizeof journal_magic);
  word_to_bytes(static_cast<uint32_t>(journal->mode), header + mode_at);
  word_to_bytes(journal->active ? 1 : 0, header + active_at);
  store64(journal->salt, header + salt_at);
  store64(journal->sequence, header + sequence_at);
  store64(size, header + size_at);
  store64(fingerprint, header + fingerprint_at);
  store64(checksum(0, header, header_checksum_at), header + header_checksum_at);
  platform::store_to_map(journal->file, &journal->map, 0, header, sizeof header);
  // Readers that see a store into the database made after this header see the header too.
  std::atomic_thread_fence(std::memory_order_release);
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
  // record whole. A power cut can tear redo records anywhere, so their chain covers the bytes,
  // and so does a creation journal's, whose bytes are the whole file.
  const uint64_t covered = journal->mode == JournalMode::undo ? sizeof head : sizeof head + n;
  const uint64_t chain = checksum(journal->chain, journal->map.data + at, covered);
  uint8_t chain_bytes[chain_size];
  store64(chain, chain_bytes);
  platform::store_to_map(journal->file, &journal->map, at + sizeof head + n, chain_bytes,
                         sizeof chain_bytes);
  journal->chain = chain;
  journal->end = at + sizeof head + n + chain_size;
  // A reader that sees the store this record prepares sees the record too.
  std::atomic_thread_fence(std::memory_order_release);
  return true;
}

// A journal read back from its file for recovery.
struct ReadJournal {
  JournalMode mode;
  bool active;
  uint64_t salt;
  uint64_t sequence;
  uint64_t size;
  uint64_t fingerprint;
  std::string body;  // everything after the header
  const JournalFormat* format = &current_format;
};

// The format whose magic the header has: the current one, the previous one, or none.
const JournalFormat* format_of(const uint8_t* header) {
  for (const JournalFormat* format : {&current_format, &previous_format}) {
    if (std::memcmp(header, format->magic, sizeof journal_magic) == 0) return format;
  }
  return nullptr;
}

// True when the bytes start with the magic of a version this build does not read: "NWJRNL" and
// two digits. (A header torn by a power cut holds zeros where it was not written, never a digit.)
bool other_version(std::string_view bytes) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return bytes.size() >= sizeof journal_magic &&
         bytes.substr(0, magic_family_size) == std::string_view(journal_magic, magic_family_size) &&
         digit(bytes[magic_family_size]) && digit(bytes[magic_family_size + 1]) &&
         format_of(reinterpret_cast<const uint8_t*>(bytes.data())) == nullptr;
}

// Recovery::needed when the bytes hold a whole header of a format this build reads (and *out
// its fields, body and format), unreadable when they start with the magic of another version,
// ignored otherwise.
Recovery parse_journal(std::string_view bytes, ReadJournal* out) {
  if (other_version(bytes)) return Recovery::unreadable;
  if (bytes.size() < journal_header_size) return Recovery::ignored;
  const auto* header = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint32_t mode = word_from_bytes(header + mode_at);
  const JournalFormat* format = format_of(header);
  if (format == nullptr ||
      load64(header + header_checksum_at) != format->checksum(0, header, header_checksum_at) ||
      mode < static_cast<uint32_t>(JournalMode::undo) ||
      mode > static_cast<uint32_t>(JournalMode::create)) {
    return Recovery::ignored;
  }
  out->mode = static_cast<JournalMode>(mode);
  out->active = word_from_bytes(header + active_at) != 0;
  out->salt = load64(header + salt_at);
  out->sequence = load64(header + sequence_at);
  out->size = load64(header + size_at);
  out->fingerprint = load64(header + fingerprint_at);
  out->body = std::string(bytes.substr(journal_header_size));
  out->format = format;
  return Recovery::needed;
}

// The journal file's first `most` bytes (all of them when it is shorter). False when it cannot
// be read.
platform::IoResult read_journal_bytes(const platform::File& file, uint64_t most,
                                      std::string* bytes) {
  uint64_t length = 0;
  if (const platform::IoResult sized = platform::file_size(file, &length); !sized) return sized;
  bytes->resize(static_cast<size_t>(std::min(length, most)));
  if (bytes->empty()) return {};
  return platform::read_at(file, 0, bytes->data(), bytes->size());
}

// Recovery::needed when the file holds a whole header of this format (and its body is read),
// ignored when it does not, failed when it cannot be read.
Recovery read_journal(const platform::File& file, ReadJournal* out, platform::IoResult* failure) {
  std::string bytes;
  *failure = read_journal_bytes(file, UINT64_MAX, &bytes);
  if (!*failure) return Recovery::failed;
  return parse_journal(bytes, out);
}

// The journal beside a database, read only when it is a regular file of the database's owner:
// Recovery::needed when it was read (whether it applies is judged next), none when there is
// none, refused, ignored or failed otherwise.
Recovery read_journal_beside(const std::string& path, const platform::File& database,
                             ReadJournal* out, platform::IoResult* failure) {
  platform::File file;
  const platform::IoResult opened = platform::open_own_regular_file(path, database, &file);
  if (!opened) {
    *failure = opened;
    if (platform::nothing_named(opened)) return Recovery::none;
    return platform::untrusted_file(opened) ? Recovery::refused : Recovery::failed;
  }
  const Recovery read = read_journal(file, out, failure);
  platform::close_file(&file);
  return read;
}

struct Record {
  uint8_t kind;
  uint64_t position;
  const uint8_t* bytes;
  size_t length;
};

// The records whose chain holds, from the first up to the first one that is torn, missing or
// belongs to an earlier operation or generation.
std::vector<Record> chained_records(const ReadJournal& journal, uint64_t seed) {
  const std::string& body = journal.body;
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
        journal.mode == JournalMode::undo ? record_head_size : record_head_size + length;
    const uint64_t expected = journal.format->checksum(chain, p + at, covered);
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

// What applying a journal does: the records' bytes written in this order (a later one wins where
// two overlap), then the file given `size` bytes; its content then has `fingerprint`.
struct Application {
  std::vector<Record> writes;
  uint64_t size = 0;
  uint64_t fingerprint = 0;
  bool creation = false;  // the file must be a part of the content on its way (create mode)
  const JournalFormat* format = &current_format;  // whose fingerprint names the content
};

// Undo mode: the operation that did not end is undone by writing back every recorded byte, last
// record first (so the earliest record of a byte, its value when the operation began, wins), and
// cutting off what it appended. Recovery::needed with the application, or none or ignored.
Recovery plan_undo(const ReadJournal& journal, uint64_t database_size, Application* out) {
  if (!journal.active) return Recovery::none;
  if (database_size < journal.size || journal.size > max_file_size) return Recovery::ignored;
  const std::vector<Record> records =
      chained_records(journal, undo_seed(journal.salt, journal.sequence));
  for (const Record& record : records) {
    if (record.kind != kind_bytes || record.position + record.length > journal.size) {
      return Recovery::ignored;
    }
  }
  out->writes.assign(records.rbegin(), records.rend());
  out->size = journal.size;
  out->fingerprint = journal.fingerprint;
  out->format = journal.format;
  return Recovery::needed;
}

// Redo mode: every committed operation's bytes are written in order and the file gets the size
// of the last commit. Writing a byte again is harmless, so a file that already holds some of
// them (written after an earlier sync) comes out the same. Create mode is the same, over a file
// that started from nothing.
Recovery plan_redo(const ReadJournal& journal, uint64_t database_size, Application* out) {
  if (database_size < journal.size) return Recovery::ignored;
  const std::vector<Record> records = chained_records(journal, journal.salt);
  size_t committed = 0;
  for (size_t k = 0; k < records.size(); ++k) {
    if (records[k].kind == kind_commit) committed = k + 1;
  }
  if (committed == 0) return Recovery::none;
  const Record& commit = records[committed - 1];
  if (commit.length != sizeof(uint64_t)) return Recovery::ignored;
  for (size_t k = 0; k + 1 < committed; ++k) {
    if (records[k].kind != kind_bytes) continue;
    if (records[k].position + records[k].length > max_file_size) return Recovery::ignored;
    out->writes.push_back(records[k]);
  }
  out->size = commit.position;
  out->fingerprint = load64(commit.bytes);
  out->creation = journal.mode == JournalMode::create;
  out->format = journal.format;
  return Recovery::needed;
}

// For each word a record touches, its value in the candidate.
using Words = std::unordered_map<uint64_t, uint64_t>;

// Puts a record's bytes (those below the content's length) over the words of the candidate.
void overlay(const ContentView& base, const Record& record, Words* words) {
  const uint64_t end = std::min<uint64_t>(record.position + record.length, base.length);
  for (uint64_t at = record.position; at < end;) {
    const uint64_t k = at / fingerprint_word_size;
    const uint64_t word_end = std::min(end, (k + 1) * fingerprint_word_size);
    const auto [word, fresh] = words->try_emplace(k, 0);
    if (fresh) word->second = word_of(base, k);
    for (; at < word_end; ++at) {
      const unsigned shift = 8 * static_cast<unsigned>(at % fingerprint_word_size);
      const uint64_t byte = record.bytes[at - record.position];
      word->second = (word->second & ~(uint64_t{0xFF} << shift)) | byte << shift;
    }
  }
}

Words candidate_words(const ContentView& base, const Application& application) {
  Words words;
  for (const Record& record : application.writes) overlay(base, record, &words);
  return words;
}

// The fingerprint of the file the application would leave: the base's (the file as it is, cut
// or zero-extended to the application's size) with the share of every word the records touch
// replaced by its share in the candidate. One pass over the file, and one over the records.
uint64_t candidate_fingerprint(const ContentView& base, const Words& words,
                               const JournalFormat& format) {
  uint64_t fingerprint = format.fingerprint(base);
  for (const auto& [k, word] : words) {
    fingerprint += format.word_share(k, word) - format.word_share(k, word_of(base, k));
  }
  return fingerprint;
}

// True when every byte of the file is zero or the candidate's byte at its place: what a file cut
// short anywhere on its way to the candidate holds.
bool on_its_way(const ContentView& file, const Words& words) {
  for (uint64_t k = 0; k < word_count(file.length); ++k) {
    const uint64_t word = word_of(file, k);
    if (word == 0) continue;
    const auto candidate = words.find(k);
    const uint64_t wanted = candidate == words.end() ? 0 : candidate->second;
    for (unsigned shift = 0; shift < 64; shift += 8) {
      const uint64_t byte = word >> shift & 0xFF;
      if (byte != 0 && byte != (wanted >> shift & 0xFF)) return false;
    }
  }
  return true;
}

// True when the application leaves exactly the content the journal names (and, for a creation,
// the file of `size` bytes at data is on its way there).
bool leaves_named_content(const Application& application, const uint8_t* data, uint64_t size) {
  if (application.creation && size > application.size) return false;
  const ContentView base{data, std::min(size, application.size), nullptr, 0, application.size};
  const Words words = candidate_words(base, application);
  return candidate_fingerprint(base, words, *application.format) == application.fingerprint &&
         (!application.creation || on_its_way(ContentView{data, size, nullptr, 0, size}, words));
}

// Recovery::needed when the application leaves exactly the content the journal names, ignored
// when it does not, failed when the file cannot be read. Nothing is written: the file is read
// through a copy-on-write map.
Recovery judge(const Application& application, const platform::File& database,
               uint64_t database_size, platform::IoResult* failure) {
  if (application.creation && database_size > application.size) return Recovery::ignored;
  const uint64_t size = std::min(database_size, max_file_size);
  platform::FileMap map;
  *failure = platform::map_file_copy_on_write(database, size, max_file_size, &map);
  if (!*failure) return Recovery::failed;
  const bool matches = leaves_named_content(application, map.data, size);
  platform::unmap_file(&map);
  return matches ? Recovery::needed : Recovery::ignored;
}

// The plan of a journal read back, for a database of `size` bytes.
Recovery plan(const ReadJournal& journal, uint64_t size, Application* application) {
  return journal.mode == JournalMode::undo ? plan_undo(journal, size, application)
                                           : plan_redo(journal, size, application);
}

platform::IoResult apply(const Application& application, const platform::File& database) {
  for (const Record& record : application.writes) {
    const platform::IoResult written =
        platform::write_at(database, record.position, record.bytes, record.length);
    if (!written) return written;
  }
  if (const platform::IoResult sized = platform::set_file_size(database, application.size);
      !sized) {
    return sized;
  }
  return platform::sync_file(database);
}

// How long a recovery waits for readers' copies before it leaves the journal for them.
constexpr int copy_wait_milliseconds = 200;

// The journal of a change recovery has completed, while a reader copies the file: a reader that
// read it before its copy must find it changed after, so it is not removed but given a header
// that holds nothing to apply (undo mode, no operation under way, a new salt). The next writer's
// opening removes it. Where the header cannot be written, the journal goes as usual.
bool keep_for_copying_readers(const std::string& path, const platform::File& database) {
  if (platform::copies_end_within(database, copy_wait_milliseconds)) return false;
  Journal journal;
  journal.path = path;
  if (!platform::open_for_update(path, &journal.file)) return false;
  journal.mode = JournalMode::undo;
  journal.salt = random_salt();
  uint8_t header[journal_header_size] = {};
  std::memcpy(header, journal_magic, sizeof journal_magic);
  word_to_bytes(static_cast<uint32_t>(JournalMode::undo), header + mode_at);
  store64(journal.salt, header + salt_at);
  store64(checksum(0, header, header_checksum_at), header + header_checksum_at);
  const bool written =
      static_cast<bool>(platform::write_at(journal.file, 0, header, sizeof header));
  platform::close_file(&journal.file);
  return written;
}

}  // namespace

// Eight bytes at a time through a multiply-rotate step, the last few packed into one word, and
// a final avalanche; the seed and the length enter first, so chained checksums differ by
// position in the chain. Runs of 32 bytes go through four such chains side by side (a record of
// moved bytes is long), which are folded into the first at the end.
uint64_t checksum(uint64_t seed, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  const auto step = [](uint64_t h, const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    return rotate(h ^ (word * 0x87C37B91114253D5ULL), 31) * 0x4CF5AD432745937FULL;
  };
  uint64_t h = seed ^ (0x9E3779B97F4A7C15ULL * (n + 1));
  if (n >= 32) {
    uint64_t h1 = h ^ 0x243F6A8885A308D3ULL;
    uint64_t h2 = h ^ 0x13198A2E03707344ULL;
    uint64_t h3 = h ^ 0xA4093822299F31D0ULL;
    for (; n >= 32; p += 32, n -= 32) {
      h = step(h, p);
      h1 = step(h1, p + 8);
      h2 = step(h2, p + 16);
      h3 = step(h3, p + 24);
    }
    h = rotate(h ^ avalanche(h1), 17) ^ rotate(avalanche(h2), 29) ^ avalanche(h3);
  }
  for (; n >= 8; p += 8, n -= 8) h = step(h, p);
  uint64_t last = 0;
  for (size_t i = 0; i < n; ++i) last |= uint64_t{p[i]} << (8 * i);
  h = rotate(h ^ (last * 0x87C37B91114253D5ULL), 31) * 0x4CF5AD432745937FULL;
  return avalanche(h);
}

std::string journal_path_of(const std::string& database_path) {
  return database_path + "-journal";
}

// Whatever has the journal's name (a journal left alone at opening, or anything put there since)
// goes by its name; the new file is made exclusively, so no link is ever followed.
bool create_journal_file(Journal* journal) {
  if (journal->read_only || !noted(journal, platform::remove_file(journal->path))) return false;
  return noted(journal, platform::create_new_file(journal->path, &journal->file));
}

bool start_journal(Journal* journal, JournalMode mode, uint64_t size) {
  if (!journal->is_open()) {
    if (!create_journal_file(journal)) return false;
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
  journal->active = false;
  journal->unsynced = false;
  journal->end = journal_header_size;
  journal->chain = mode == JournalMode::undo ? 0 : journal->salt;
  write_header(journal, size, 0);
  return true;
}

// The pieces go in as records and a commit with the fingerprint of the whole content, computed
// like a candidate's over a file of nothing but zeros.
bool start_creation_journal(Journal* journal, uint64_t size, const std::vector<Piece>& pieces) {
  if (!start_journal(journal, JournalMode::create, 0)) return false;
  Application application;
  application.size = size;
  for (const Piece& piece : pieces) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(piece.bytes.data());
    application.writes.push_back(Record{kind_bytes, piece.position, bytes, piece.bytes.size()});
  }
  const ContentView zeros{nullptr, 0, nullptr, 0, size};
  const uint64_t fingerprint =
      candidate_fingerprint(zeros, candidate_words(zeros, application), current_format);
  bool written = true;
  for (const Record& record : application.writes) {
    written = written && append_record(journal, record.position, record.bytes, record.length);
  }
  if (written && append_commit(journal, size, fingerprint)) return true;
  remove_journal(journal);
  return false;
}

void activate_undo(Journal* journal, uint64_t size, uint64_t fingerprint) {
  ++journal->sequence;
  journal->active = true;
  journal->end = journal_header_size;
  journal->chain = undo_seed(journal->salt, journal->sequence);
  write_header(journal, size, fingerprint);
}

void end_undo(Journal* journal) {
  journal->active = false;
  write_header(journal, 0, 0);
}

bool append_record(Journal* journal, uint64_t position, const void* data, size_t n) {
  return append(journal, kind_bytes, position, data, n);
}

bool append_commit(Journal* journal, uint64_t size, uint64_t fingerprint) {
  uint8_t bytes[sizeof fingerprint];
  store64(fingerprint, bytes);
  if (!append(journal, kind_commit, size, bytes, sizeof bytes)) return false;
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
  write_header(journal, size, 0);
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

void close_journal_file(Journal* journal) {
  platform::unmap_file(&journal->map);
  platform::close_file(&journal->file);
  journal->capacity = 0;
  journal->active = false;
}

bool remove_journal(Journal* journal) {
  close_journal_file(journal);
  return static_cast<bool>(platform::remove_file(journal->path));
}

// A journal is applied (or, holding nothing to apply, removed) only after the judgement; its
// removal reaches stable storage before the file changes again, so it is never applied twice.
Recovery recover_database(const std::string& database_path, const platform::File& database,
                          RecoveryWork work, platform::IoResult* failure) {
  const std::string path = journal_path_of(database_path);
  ReadJournal journal;
  const Recovery read = read_journal_beside(path, database, &journal, failure);
  if (read != Recovery::needed) return read;
  uint64_t size = 0;
  if (*failure = platform::file_size(database, &size); !*failure) return Recovery::failed;
  Application application;
  Recovery verdict = plan(journal, size, &application);
  if (verdict == Recovery::needed) verdict = judge(application, database, size, failure);
  if (work == RecoveryWork::check || verdict == Recovery::ignored || verdict == Recovery::failed) {
    return verdict;
  }
  if (verdict == Recovery::needed) {
    if (*failure = apply(application, database); !*failure) return Recovery::failed;
  }
  if (!keep_for_copying_readers(path, database)) {
    if (*failure = platform::remove_file(path); !*failure) return Recovery::failed;
    if (*failure = platform::sync_folder_of(path); !*failure) return Recovery::failed;
  }
  return verdict == Recovery::needed ? Recovery::recovered : Recovery::none;
}

std::string journal_left_by_another_name(const std::string& database_path,
                                         const platform::File& database) {
  const size_t slash = database_path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "." : database_path.substr(0, slash);
  const std::string prefix = slash == std::string::npos ? "" : folder + database_path[slash];
  const std::string own = journal_path_of(database_path);
  constexpr std::string_view suffix = "-journal";
  std::vector<std::string> names;
  if (!platform::regular_files_in(folder, &names)) return "";
  uint64_t size = 0;
  if (!platform::file_size(database, &size)) return "";
  for (const std::string& name : names) {
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    std::string path = prefix + name;
    if (path == own || platform::file_exists(path.substr(0, path.size() - suffix.size()))) {
      continue;
    }
    ReadJournal journal;
    Application application;
    platform::IoResult failure;
    if (read_journal_beside(path, database, &journal, &failure) == Recovery::needed &&
        plan(journal, size, &application) == Recovery::needed &&
        judge(application, database, size, &failure) == Recovery::needed) {
      return path;
    }
  }
  return "";
}

JournalView view_journal(const std::string& database_path, const platform::File& database,
                         bool whole) {
  JournalView view;
  platform::File file;
  const platform::IoResult opened =
      platform::open_own_regular_file(journal_path_of(database_path), database, &file);
  if (!opened) {
    view.found = platform::nothing_named(opened)    ? Recovery::none
                 : platform::untrusted_file(opened) ? Recovery::refused
                                                    : Recovery::failed;
    return view;
  }
  const uint64_t most = whole ? UINT64_MAX : journal_header_size;
  view.found = read_journal_bytes(file, most, &view.bytes) ? Recovery::needed : Recovery::failed;
  platform::close_file(&file);
  return view;
}

bool same_journal(const JournalView& before, const JournalView& after) {
  return before.found == after.found &&
         std::string_view(after.bytes).substr(0, journal_header_size) == before.bytes;
}

Recovery apply_to_copy(const JournalView& view, platform::FileMap* copy, uint64_t* size,
                       uint64_t* room) {
  ReadJournal journal;
  Application application;
  if (view.found == Recovery::needed && other_version(view.bytes)) return Recovery::unreadable;
  if (view.found != Recovery::needed || parse_journal(view.bytes, &journal) != Recovery::needed ||
      plan(journal, *size, &application) != Recovery::needed ||
      !leaves_named_content(application, copy->data, *size)) {
    return Recovery::none;
  }
  uint64_t needed = application.size;
  for (const Record& record : application.writes) {
    needed = std::max<uint64_t>(needed, record.position + record.length);
  }
  if (needed > copy->reach) {
    *room = needed;
    return Recovery::failed;
  }
  if (application.size < *size) {
    std::memset(copy->data + application.size, 0, *size - application.size);
  }
  for (const Record& record : application.writes) {
    std::memcpy(copy->data + record.position, record.bytes, record.length);
  }
  if (needed > application.size) {
    std::memset(copy->data + application.size, 0, needed - application.size);
  }
  *size = application.size;
  return Recovery::recovered;
}

}  // namespace nw::store
