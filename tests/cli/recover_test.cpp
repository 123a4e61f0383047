// namewell recover: a table of damaged files made from one real book, each recovered by the real
// binary; a sound file, a missing file, a file in use and a file that is no database.
//
// The book holds 200 contacts after deletions and after replacements that moved data, so its
// free blocks hold the bytes of deleted contacts, and the sync's table under the same keys. For
// every damaged file: the new file is sound, holds every contact whose RecordEntry and data bytes
// were untouched under its own key, holds nothing that was not in the book (a contact whose data
// bytes were damaged may come back as the file now holds it; a deleted one only when the FreeList
// itself was damaged), and the damaged file is kept byte for byte.
#include <ctime>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <namewell/store.h>

#include "cli/exit_status.h"
#include "contacts/book.h"
#include "contacts/sync_state.h"
#include "run_namewell.h"
#include "stored_book.h"

namespace nw::cli_test {
namespace {

using contacts::Contact;

// Reads four bytes as a little-endian number: 2C 01 00 00 gives 300. The cast through uint8_t
// keeps a byte of 0x80 or more from being sign-extended into the higher bytes. The caller must
// keep at + 4 within the bytes.
uint32_t word_at(const std::string& bytes, size_t at) {
  uint32_t w = 0;
  for (size_t k = 0; k < 4; ++k)
    w |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + k])) << (8 * k);
  return w;
}

// Bytes from start up to (not including) end.
struct Range {
  size_t start;
  size_t end;
};

// An address points just past its block's size word, and that size counts the word itself: address
// 100 with 24 stored at 96 gives the range 96 to 120. A range's start is therefore the size word,
// and the block's content begins at start + 4.
Range block_range(const std::string& bytes, size_t address) {
  return Range{address - 4, address - 4 + word_at(bytes, address - 4)};
}

// The first packed value of the bytes from start.
Value first_value(const std::string& bytes, size_t start, size_t end) {
  Value value;
  // The value's length is not known beforehand, so longer and longer prefixes are tried until one
  // unpacks. Bytes after the value, up to the end of the block, are ignored. When no prefix
  // unpacks, the test fails and an empty Value is returned.
  for (size_t n = 1; start + n <= end; ++n) {
    if (store::unpack_value(std::string_view(bytes).substr(start, n), &value)) return value;
  }
  ADD_FAILURE() << "no value at " << start;
  return value;
}

// Both ranges include their block's size word, so damage to a size word alone already counts as
// damage to the record.
struct StoredRecord {
  Contact contact;
  Range entry;
  Range data;
};

// The contacts of a sound book by key, with the bytes of each one's RecordEntry and data block,
// read from the file's bytes by the format.
std::map<int64_t, StoredRecord> records_of(const std::string& bytes) {
  std::map<int64_t, StoredRecord> records;
  // The word at 3 is the TableDirectory's address, and the first table's header follows that
  // directory's first word. Just this one table is read, so the contacts table must come first in
  // the file, as make_book creates it.
  const size_t header = word_at(bytes, 3) + 4;
  const size_t blocks = word_at(bytes, header + 8);
  const size_t directory = word_at(bytes, header + 12);
  // A directory entry is 8 bytes, a count of slots and then the IndexBlock's address; a slot is
  // the 4-byte address of a RecordEntry. Slot 3 of a block at 1000 is therefore read at 1012.
  for (size_t b = 0; b < blocks; ++b) {
    const size_t count = word_at(bytes, directory + 8 * b);
    const size_t block = word_at(bytes, directory + 8 * b + 4);
    for (size_t k = 0; k < count; ++k) {
      const size_t entry = word_at(bytes, block + 4 * k);
      const Range entry_range = block_range(bytes, entry);
      // A RecordEntry holds the address of its data block and then, 4 bytes on, its packed key.
      const size_t data = word_at(bytes, entry);
      const Range data_range = block_range(bytes, data);
      const Value key = first_value(bytes, entry + 4, entry_range.end);
      const std::optional<Contact> contact =
          contacts::contact_of(first_value(bytes, data, data_range.end));
      EXPECT_TRUE(contact.has_value());
      records[key.as_integer()] =
          StoredRecord{contact.value_or(Contact{}), entry_range, data_range};
    }
  }
  return records;
}

// The header's FreeList words and the FreeList block.
std::vector<Range> free_list_ranges(const std::string& bytes) {
  // Bytes 7 to 14 are two words, and the second, at 11, is the address of the FreeList block.
  // Callers rely on the order: [0] is the header words, [1] the block.
  return {Range{7, 15}, block_range(bytes, word_at(bytes, 11))};
}

// The records' ranges are offsets into these very bytes, so the two must come from the same
// reading of the file.
struct Book {
  std::string bytes;
  std::map<int64_t, StoredRecord> records;
  std::vector<Contact> deleted;
};

// The number makes each contact's names unique, so a contact found in a recovered file can be
// traced back by its content alone, whatever key it has.
Contact numbered_contact(int n, const std::string& tag) {
  return make_contact("First" + std::to_string(n), "Last" + std::to_string(n), tag);
}

// 220 contacts added as the address book adds them, every eleventh deleted and every seventh
// given longer data (which moves it), then 20 more: the later ones take freed space.
Book make_book(const std::string& path) {
  Book book;
  const Value table(contacts::table_name);
  EXPECT_EQ(store::db_new_file(path, store::lock_exclusive, contacts::new_file_table_slots,
                               contacts::new_file_free_slots),
            store::status_ok);
  EXPECT_EQ(store::db_new_table(table, contacts::new_table_record_slots), store::status_ok);
  for (int n = 1; n <= 200; ++n) {
    EXPECT_EQ(store::db_add_record(Value(n), contacts::record_of(numbered_contact(n, "t")), table),
              store::status_ok);
  }
  // Deletes 18 contacts, keys 11 to 198, which leaves 182. Deleting takes a record number rather
  // than a key, so the number is looked up first.
  for (int n = 11; n <= 200; n += 11) {
    book.deleted.push_back(numbered_contact(n, "t"));
    store::db_delete_record(Value(store::db_find_key(Value(n), table)), table);
  }
  for (int n = 7; n <= 200; n += 7) {
    // Keys 77 and 154 are multiples of both 7 and 11; they were deleted above and have no record
    // left to replace.
    if (n % 11 == 0) continue;
    store::db_replace_data(Value(store::db_find_key(Value(n), table)),
                           contacts::record_of(numbered_contact(n, "a longer tag")), table);
  }
  // Eighteen additions bring the 182 back to 200, the size checked next and again by the test.
  for (int n = 201; n <= 218; ++n) {
    store::db_add_record(Value(n), contacts::record_of(numbered_contact(n, "late")), table);
  }
  EXPECT_EQ(store::db_table_size(table), 200);
  // The sync's table beside it, under the contacts' own keys.
  const Value sync_table(contacts::sync_table_name);
  EXPECT_EQ(store::db_new_table(sync_table, 50), store::status_ok);
  // The map is a snapshot read before the first addition, so the records added to the sync's table
  // do not disturb the loop.
  for (const auto& [key, record] : records_of(read_file(path))) {
    const Value entry = Value::sequence_of(
        {Value("uid-" + std::to_string(key)), Value(std::to_string(key) + ".vcf"), Value("h")});
    EXPECT_EQ(store::db_add_record(Value(key), entry, sync_table), store::status_ok);
  }
  EXPECT_TRUE(store::db_check_integrity());
  store::db_close();
  book.bytes = read_file(path);
  // Read again after the last change, so that the ranges hold for the final bytes even if blocks
  // moved while the sync's table was filled.
  book.records = records_of(book.bytes);
  return book;
}

struct Damage {
  std::string what;
  std::string bytes;
};

// A range that reaches past the end of a truncated file counts as touched. This test must come
// first, as compare throws when its start lies beyond the string's end.
bool touched(const std::string& original, const std::string& damaged, Range range) {
  if (range.end > damaged.size()) return true;
  return original.compare(range.start, range.end - range.start, damaged, range.start,
                          range.end - range.start) != 0;
}

// Inverting all eight bits guarantees that the byte differs from the original: 0x00 becomes 0xFF
// and 0x41 becomes 0xBE.
std::string flipped(std::string bytes, size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
  return bytes;
}

// Stops at the end of the file, so its length stays the same. Where the bytes were already zero
// the result equals the original.
std::string zeroed(std::string bytes, size_t at, size_t n) {
  for (size_t k = at; k < at + n && k < bytes.size(); ++k) bytes[k] = 0;
  return bytes;
}

// Each damage is made from a fresh copy of the sound bytes, so damages never add up. With a
// FreeList block of at least 24 bytes the table has 137 entries, plus six for each entry of the
// IndexDirectory.
std::vector<Damage> damages_of(const Book& book) {
  const std::string& b = book.bytes;
  std::vector<Damage> damages;
  auto add = [&damages](std::string what, std::string bytes) {
    damages.push_back(Damage{std::move(what), std::move(bytes)});
  };
  // 14 and 15 lie on either side of the end of the 15-byte file header; the last length loses just
  // one byte.
  for (size_t length : {size_t{1}, size_t{14}, size_t{15}, size_t{19}, size_t{100}, size_t{147},
                        size_t{459}, b.size() - 1}) {
    add("truncated to " + std::to_string(length), b.substr(0, length));
  }
  // Cuts at 1/24 to 23/24 of the file. Multiplying before dividing keeps the steps even: a file of
  // 24100 bytes is cut at 1004, 2008 and so on.
  for (size_t k = 1; k < 24; ++k) {
    const size_t length = b.size() * k / 24;
    add("truncated to " + std::to_string(length), b.substr(0, length));
  }
  for (size_t at = 0; at < 15; ++at) add("header byte " + std::to_string(at), flipped(b, at));
  const size_t table_directory = word_at(b, 3);
  // Twenty bytes take in the directory's first word and the first 16 bytes of the table's header,
  // ending with the IndexDirectory's address at header + 12.
  for (size_t at = 0; at < 20; ++at) {
    add("TableDirectory byte " + std::to_string(at), flipped(b, table_directory + at));
  }
  const size_t header = table_directory + 4;
  const size_t directory = word_at(b, header + 12);
  for (size_t entry = 0; entry < word_at(b, header + 8); ++entry) {
    // Byte 0 is the lowest of the slot count; bytes 4 and 5 are the two lowest of the block's
    // address.
    for (size_t at : {size_t{0}, size_t{4}, size_t{5}}) {
      add("IndexDirectory entry " + std::to_string(entry) + " byte " + std::to_string(at),
          flipped(b, directory + 8 * entry + at));
    }
    const size_t block = word_at(b, directory + 8 * entry + 4);
    add("IndexBlock " + std::to_string(entry) + " size word", flipped(b, block - 4));
    add("IndexBlock " + std::to_string(entry) + " first slot", flipped(b, block));
    // Skips slots 0 and 1 and clears the 24 bytes of the next six, 2 to 7. The RecordEntries they
    // pointed to stay untouched, so those contacts must still be recovered.
    add("IndexBlock " + std::to_string(entry) + " slots zeroed", zeroed(b, block + 8, 24));
  }
  const Range free_list = free_list_ranges(b)[1];
  // A step of 3 over 4-byte words strikes a different byte of each in turn: offset 0 is byte 0 of
  // the first word, 3 its byte 3, 6 byte 2 of the second, 9 byte 1 of the third.
  for (size_t at = free_list.start; at < free_list.start + 24 && at < free_list.end; at += 3) {
    add("FreeList byte " + std::to_string(at - free_list.start), flipped(b, at));
  }
  int n = 0;
  for (const auto& [key, record] : book.records) {
    // Takes the records at positions 0, 25 and so on to 175 in key order: eight of the 200, with
    // six damages each.
    if (n++ % 25 != 0) continue;
    const std::string of = " of record " + std::to_string(key);
    // Counted from the size word at the range's start, the data pointer is at 4 and the key at 8;
    // in the data block the packed value begins at 4.
    add("RecordEntry size word" + of, flipped(b, record.entry.start));
    add("data pointer" + of, flipped(b, record.entry.start + 4));
    add("key" + of, flipped(b, record.entry.start + 8));
    add("data size word" + of, flipped(b, record.data.start));
    add("data tag" + of, flipped(b, record.data.start + 4));
    add("data text" + of, flipped(b, record.data.start + 8));
  }
  // Twelve evenly spaced places past the 15-byte header, wherever they fall, so one stretch may
  // cross from one block into another.
  for (size_t k = 0; k < 12; ++k) {
    const size_t at = 15 + (b.size() - 15) * k / 12;
    add("64 bytes zeroed at " + std::to_string(at), zeroed(b, at, 64));
  }
  for (size_t k = 0; k < 3; ++k) {
    const size_t at = 15 + (b.size() - 15) * k / 3;
    add("1024 bytes zeroed at " + std::to_string(at), zeroed(b, at, 1024));
  }
  return damages;
}

class Recover : public CommandLineTest {};

TEST_F(Recover, BringsBackEveryIntactContactFromATableOfDamagedFiles) {
  const Book original = make_book(home + "/book.edb");
  ASSERT_EQ(original.records.size(), 200u);
  std::remove((home + "/book.edb").c_str());
  const std::regex said(
      "Recovered ([0-9]+) contacts; ([0-9]+) records could not be read(?: \\([^)]*\\))?; the "
      "damaged file is kept "
      "as (.*/(contacts\\.edb\\.damaged-[0-9]{8}-[0-9]{6}(-[0-9]+)?))\\.\n");
  size_t intact_total = 0;
  size_t intact_recovered = 0;
  size_t damaged_files = 0;
  size_t resurrected = 0;
  for (const Damage& damage : damages_of(original)) {
    SCOPED_TRACE(damage.what);
    for (const std::string& name : folder_entries(home)) std::remove((home + "/" + name).c_str());
    write_file(book(), damage.bytes);
    const Outcome outcome = run({"recover"});
    if (outcome.out == book() + " is sound; nothing to recover.\n") {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(read_file(book()), damage.bytes);
      EXPECT_EQ(folder_entries(home), std::vector<std::string>{"contacts.edb"});
      continue;
    }
    ++damaged_files;
    std::smatch match;
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    ASSERT_TRUE(std::regex_match(outcome.out, match, said)) << outcome.out;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(read_file(match[3]), damage.bytes);
    EXPECT_EQ(folder_entries(home), (std::vector<std::string>{"contacts.edb", match[4]}));
    EXPECT_EQ(run({"check"}).status, 0);

    const std::map<int64_t, StoredRecord> recovered = records_of(read_file(book()));
    EXPECT_EQ(std::to_string(recovered.size()), match[1].str());
    const bool free_list_touched =
        touched(original.bytes, damage.bytes, free_list_ranges(original.bytes)[0]) ||
        touched(original.bytes, damage.bytes, free_list_ranges(original.bytes)[1]);
    for (const auto& [key, record] : original.records) {
      const bool intact = !touched(original.bytes, damage.bytes, record.entry) &&
                          !touched(original.bytes, damage.bytes, record.data);
      if (!intact) continue;
      ++intact_total;
      const auto found = recovered.find(key);
      if (found != recovered.end() && found->second.contact == record.contact) {
        ++intact_recovered;
      } else {
        ADD_FAILURE() << "intact contact " << key << " not recovered";
      }
    }
    for (const auto& [key, record] : recovered) {
      const auto same_key = original.records.find(key);
      if (same_key != original.records.end() && same_key->second.contact == record.contact) {
        continue;
      }
      if (std::find(original.deleted.begin(), original.deleted.end(), record.contact) !=
          original.deleted.end()) {
        ++resurrected;
        EXPECT_TRUE(free_list_touched) << "deleted contact back under key " << key;
        continue;
      }
      // Otherwise only a contact whose own bytes were damaged, as the file now holds it.
      const bool damaged_record = same_key != original.records.end() &&
                                  (touched(original.bytes, damage.bytes, same_key->second.entry) ||
                                   touched(original.bytes, damage.bytes, same_key->second.data));
      bool from_damaged_bytes = damaged_record;
      for (const auto& [k, r] : original.records) {
        if (r.contact == record.contact) from_damaged_bytes = true;  // under a damaged key
      }
      EXPECT_TRUE(from_damaged_bytes) << "contact under key " << key << " was not in the book";
    }
  }
  EXPECT_GT(damaged_files, 100u);
  const double share = intact_total == 0 ? 1.0 : double(intact_recovered) / double(intact_total);
  std::cout << "recover: " << damaged_files << " damaged files, " << intact_recovered << " of "
            << intact_total << " intact contacts recovered (" << share * 100 << " %), "
            << resurrected << " deleted contacts back\n";
  RecordProperty("intact_share", std::to_string(share));
}

TEST_F(Recover, LeavesASoundFileAsItIs) {
  run({"add", "--first", "Ann", "--last", "Lee"});
  const std::string before = read_file(book());
  const Outcome outcome = run({"recover"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, book() + " is sound; nothing to recover.\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(read_file(book()), before);
  EXPECT_EQ(folder_entries(home), std::vector<std::string>{"contacts.edb"});
}

TEST_F(Recover, RefusesWhatItCannotRecoverAndChangesNothing) {
  const Outcome missing = run({"-f", home + "/none.edb", "recover"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "namewell: no address book at " + home + "/none.edb\n");
  EXPECT_TRUE(folder_entries(home).empty());

  const Outcome operand = run({"recover", "now"});
  EXPECT_EQ(operand.status, 2);
  EXPECT_EQ(operand.err, "namewell: recover takes no operand: \"now\" (see namewell --help)\n");

  write_file(book(), "just some text, no address book\n");
  const Outcome foreign = run({"recover"});
  EXPECT_EQ(foreign.status, cli::exit_failed);
  EXPECT_EQ(foreign.err, "namewell: " + book() + " is not a database file; nothing to recover\n");
  EXPECT_EQ(read_file(book()), "just some text, no address book\n");
  EXPECT_EQ(folder_entries(home), std::vector<std::string>{"contacts.edb"});

  // A damaged file whose lock another program holds is not touched.
  run({"-f", home + "/held.edb", "add", "--first", "Ann", "--last", "Lee"});
  std::string damaged = read_file(home + "/held.edb");
  damaged[3] = static_cast<char>(damaged[3] ^ 0xFF);
  write_file(home + "/held.edb", damaged);
  ASSERT_EQ(store::db_open_file(home + "/held.edb", store::lock_exclusive), store::status_ok);
  const Outcome in_use = run({"-f", home + "/held.edb", "recover"});
  store::db_close();
  EXPECT_EQ(in_use.status, cli::exit_refused);
  EXPECT_EQ(in_use.err, "namewell: " + home + "/held.edb is in use by another program\n");
  EXPECT_EQ(read_file(home + "/held.edb"), damaged);
}

// A record of the contacts table that no longer reads as a contact is not brought back, but
// its names, while they read, are said; one without readable names is counted.
TEST_F(Recover, NamesTheContactsItCouldNotBringBack) {
  const Value table(contacts::table_name);
  ASSERT_EQ(store::db_new_file(book(), store::lock_exclusive, contacts::new_file_table_slots,
                               contacts::new_file_free_slots),
            store::status_ok);
  ASSERT_EQ(store::db_new_table(table, contacts::new_table_record_slots), store::status_ok);
  ASSERT_EQ(store::db_add_record(Value(1), contacts::record_of(make_contact("Ann", "Lee")), table),
            store::status_ok);
  // A contact whose later fields were lost: its two names still read.
  ASSERT_EQ(store::db_add_record(Value(2), Value::sequence_of({"Bo", "Ek", 7}), table),
            store::status_ok);
  ASSERT_EQ(store::db_add_record(Value(3), Value(12), table), store::status_ok);
  store::db_close();
  std::string damaged = read_file(book());
  ASSERT_EQ(damaged[27], '\x03');  // the table's record count
  damaged[27] = '\x04';            // a record more than the table holds
  write_file(book(), damaged);
  const Outcome outcome = run({"recover"});
  EXPECT_EQ(outcome.status, cli::exit_ok) << outcome.err;
  EXPECT_TRUE(
      outcome.out.starts_with("Recovered 1 contacts; 2 records could not be read (Bo Ek "
                              "and 1 without a name); the damaged file is kept as "))
      << outcome.out;
  EXPECT_EQ(stored_contacts(book()), std::vector<contacts::Contact>{make_contact("Ann", "Lee")});
}

// The damaged file's kept name is never one that exists: a number is added to it.
TEST_F(Recover, NeverReplacesAKeptFile) {
  run({"add", "--first", "Ann", "--last", "Lee"});
  std::string damaged = read_file(book());
  damaged[3] = static_cast<char>(damaged[3] ^ 0xFF);
  write_file(book(), damaged);
  // Names for this second and the next few, in the folder already.
  std::vector<std::string> taken;
  const std::time_t now = std::time(nullptr);
  // The kept name carries the local time to the second, and the test cannot know in which second
  // recover will run. Taking the names from now to now + 4 makes a clash sure if it picks its name
  // within that time.
  for (int s = 0; s < 5; ++s) {
    const std::time_t then = now + s;
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&then));
    taken.push_back(book() + ".damaged-" + stamp);
    write_file(taken.back(), "kept before");
  }
  const Outcome outcome = run({"recover"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("Recovered 1 contacts; 0 records could not be read; the damaged "
                             "file is kept as " +
                             book() + ".damaged-"),
            std::string::npos)
      << outcome.out;
  // The first number added to a taken name is 2.
  EXPECT_NE(outcome.out.find("-2.\n"), std::string::npos) << outcome.out;
  for (const std::string& name : taken) EXPECT_EQ(read_file(name), "kept before");
  EXPECT_EQ(stored_contacts(book()), std::vector<contacts::Contact>{make_contact("Ann", "Lee")});
  store::db_close();
  // The five names taken beforehand, the recovered book and the newly kept damaged file.
  EXPECT_EQ(folder_entries(home).size(), 7u);
}

}  // namespace
}  // namespace nw::cli_test
