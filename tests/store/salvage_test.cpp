// Salvage: the records of a damaged file through the index where it holds and by the scan where
// it does not, never a freed record while the FreeList holds, and any bytes without harm.
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <namewell/store.h>
#include "store/pack.h"
#include "store/salvage.h"
#include "store/state.h"
#include "support.h"

namespace nw::store::test {
namespace {

using SalvageTest = StoreTest;

SalvageResult salvage_of(const std::string& bytes) {
  return salvage_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

Value datum(int64_t n) {
  return Value::sequence_of(
      {Value("datum"), Value(n), text_of_length(static_cast<size_t>((n < 0 ? -n : n) % 40))});
}

// Tables "a" (keys 1..120, every tenth deleted) and "b" (keys 1..5), closed; the file's bytes.
std::string two_tables() {
  EXPECT_EQ(db_new_file("t", lock_none, 5, 5), status_ok);
  EXPECT_EQ(db_new_table(Value("a"), 10), status_ok);
  for (int64_t n = 1; n <= 120; ++n) EXPECT_EQ(db_add_record(Value(n), datum(n), Value("a")), 0);
  for (int64_t n = 10; n <= 120; n += 10) {
    db_delete_record(Value(db_find_key(Value(n), Value("a"))), Value("a"));
  }
  EXPECT_EQ(db_new_table(Value("b"), 10), status_ok);
  for (int64_t n = 1; n <= 5; ++n) EXPECT_EQ(db_add_record(Value(n), datum(-n), Value("b")), 0);
  EXPECT_TRUE(db_check_integrity());
  db_close();
  return file_bytes("t.edb");
}

std::vector<int64_t> keys_of(const SalvageResult& result, const Value& table) {
  std::vector<int64_t> keys;
  for (const SalvagedRecord& r : result.records) {
    if (equal(r.table, table)) keys.push_back(r.key.as_integer());
  }
  return keys;
}

std::vector<int64_t> kept_keys_of_a() {
  std::vector<int64_t> keys;
  for (int64_t n = 1; n <= 120; ++n) {
    if (n % 10 != 0) keys.push_back(n);
  }
  return keys;
}

TEST_F(SalvageTest, ASoundFileGivesEveryRecordOfEveryTableAndTouchesNoStoreState) {
  two_tables();
  // Another database is current, with a table selected and an error recorded.
  ASSERT_EQ(db_new_file("other", lock_none, 5, 5), status_ok);
  make_table(Value("x"), 5);
  db_choose_table(Value("missing"));
  const size_t errors = error_list().size();
  const std::string before = file_bytes("t.edb");

  const SalvageResult result = db_salvage_file("t");
  EXPECT_EQ(result.status, status_ok);
  EXPECT_EQ(result.unreadable, 0u);
  EXPECT_EQ(keys_of(result, Value("a")), kept_keys_of_a());
  EXPECT_EQ(keys_of(result, Value("b")), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(result.records.size(), 113u);
  for (const SalvagedRecord& r : result.records) {
    EXPECT_TRUE(equal(r.data, equal(r.table, Value("a")) ? datum(r.key.as_integer())
                                                         : datum(-r.key.as_integer())));
  }
  EXPECT_EQ(file_bytes("t.edb"), before);
  EXPECT_EQ(error_list().size(), errors);
  EXPECT_TRUE(equal(selected_table_name(), Value("x")));
  EXPECT_TRUE(db_check_integrity());
}

// TableHeader slots beyond the table count are unused, whatever their bytes: the integrity check
// ignores them, and so does salvage, even when a slot holds a copy of a live table's header.
TEST_F(SalvageTest, SpareTableHeaderSlotsOfASoundFileAreUnusedWhateverTheirBytes) {
  const std::string bytes = two_tables();
  const SalvageResult clean = salvage_of(bytes);
  const DiskTable b = disk_table(bytes, 2);
  patch_file("t.edb", b.header + 16, bytes.substr(b.header, 16) + std::string(16, '\x5A'));
  ASSERT_EQ(db_open_file("t", lock_none), status_ok);
  const IntegrityReport report = db_integrity_report();
  EXPECT_TRUE(report.sound) << report.problem;
  EXPECT_EQ(report.tables, 2u);
  db_close();

  const SalvageResult result = db_salvage_file("t");
  EXPECT_EQ(result.unreadable, 0u);
  EXPECT_EQ(result.records.size(), clean.records.size());
  EXPECT_EQ(keys_of(result, Value("a")), kept_keys_of_a());
  EXPECT_EQ(keys_of(result, Value("b")), (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

// Bytes that look like a record but lie in a block's spare room (here the FreeList's unused
// entries) are no record of a sound file: it salvages to exactly the records it holds.
TEST_F(SalvageTest, ASoundFileSalvagesToExactlyItsRecordsWhateverItsSpareRoomHolds) {
  std::string bytes = two_tables();
  const SalvageResult clean = salvage_of(bytes);
  const uint32_t list = word_at(bytes, 11);
  const uint32_t count = word_at(bytes, 7);
  const uint32_t spare = list + 8 * count;
  // A RecordEntry of key 0 whose data block (datum 0) follows it, as the store makes them.
  std::string key;
  pack_value_into(Value(int64_t{0}), &key);
  std::string entry = word_bytes(static_cast<uint32_t>(8 + key.size())) +
                      word_bytes(static_cast<uint32_t>(spare + 8 + key.size() + 4)) + key;
  entry += word_bytes(static_cast<uint32_t>(4 + key.size())) + key;
  ASSERT_LE(spare + entry.size(), list - 4 + word_at(bytes, list - 4)) << "no spare room";
  bytes.replace(spare, entry.size(), entry);
  patch_file("t.edb", 0, bytes);
  ASSERT_EQ(db_open_file("t", lock_none), status_ok);
  EXPECT_TRUE(db_check_integrity());
  db_close();

  const SalvageResult result = salvage_of(bytes);
  EXPECT_EQ(result.unreadable, 0u);
  EXPECT_EQ(result.records.size(), clean.records.size());
  EXPECT_EQ(keys_of(result, Value::empty_sequence()), std::vector<int64_t>{});
  EXPECT_EQ(keys_of(result, Value("a")), kept_keys_of_a());
  EXPECT_EQ(keys_of(result, Value("b")), (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

// The empty text names a table like any other: the store makes and selects one, and the
// integrity check accepts it. Its records come through its index, told apart from the scan's
// (which carry the same empty table) by from_index, and a sound file is not scanned for them.
TEST_F(SalvageTest, ATableNamedByTheEmptyTextSalvagesThroughItsIndex) {
  ASSERT_EQ(db_new_file("t", lock_none, 5, 5), status_ok);
  ASSERT_EQ(db_new_table(Value(""), 10), status_ok);
  for (int64_t n = 1; n <= 30; ++n) EXPECT_EQ(db_add_record(Value(n), datum(n), Value("")), 0);
  make_table(Value("b"), 5);
  for (int64_t n = 1; n <= 3; ++n) EXPECT_EQ(db_add_record(Value(n), datum(-n), Value("b")), 0);
  ASSERT_TRUE(db_check_integrity());
  db_close();
  const SalvageResult made = db_salvage_file("t");
  EXPECT_EQ(made.unreadable, 0u);
  EXPECT_EQ(made.records.size(), 33u);
  std::vector<int64_t> expected;
  for (int64_t n = 1; n <= 30; ++n) expected.push_back(n);
  EXPECT_EQ(keys_of(made, Value("")), expected);
  for (const SalvagedRecord& r : made.records) EXPECT_TRUE(r.from_index);

  // A file found by fuzzing: one table of the empty name, whose name block holds bytes after
  // its terminator, and four records.
  std::filesystem::remove("t.edb");
  std::filesystem::copy_file(
      std::filesystem::path(NAMEWELL_STORE_TEST_DATA) / "fuzz" / "empty_table_name.edb", "t.edb");
  ASSERT_EQ(db_open_file("t", lock_none), status_ok);
  const IntegrityReport report = db_integrity_report();
  ASSERT_TRUE(report.sound) << report.problem;
  ASSERT_EQ(report.records, 4u);
  std::vector<SalvagedRecord> stored;
  for (int64_t n = 1; n <= db_table_size(Value("")); ++n) {
    stored.push_back(
        {Value(""), db_record_key(Value(n), Value("")), db_record_data(Value(n), Value("")), true});
  }
  db_close();
  const SalvageResult found = db_salvage_file("t");
  EXPECT_EQ(found.unreadable, 0u);
  ASSERT_EQ(found.records.size(), stored.size());
  for (size_t k = 0; k < stored.size(); ++k) {
    EXPECT_TRUE(found.records[k].from_index);
    EXPECT_TRUE(equal(found.records[k].table, Value("")));
    EXPECT_TRUE(equal(found.records[k].key, stored[k].key));
    EXPECT_TRUE(equal(found.records[k].data, stored[k].data));
  }
}

TEST_F(SalvageTest, TheScanFindsTheRecordsOfALostIndexButNoFreedOne) {
  std::string bytes = two_tables();
  // The TableDirectory pointer names no block: every table is lost to the index.
  bytes.replace(3, 4, word_bytes(0xFFFFFF00));
  const SalvageResult result = salvage_of(bytes);
  // Every record of both tables, though "b" has keys that "a" has too; no freed one.
  std::vector<int64_t> keys = keys_of(result, Value::empty_sequence());
  std::sort(keys.begin(), keys.end());
  std::vector<int64_t> expected = kept_keys_of_a();
  for (int64_t n = 1; n <= 5; ++n) expected.push_back(n);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys, expected);
  for (const SalvagedRecord& r : result.records) {
    const int64_t key = r.key.as_integer();
    EXPECT_FALSE(r.from_index);
    EXPECT_TRUE(equal(r.data, datum(key)) || (key <= 5 && equal(r.data, datum(-key))));
  }
}

TEST_F(SalvageTest, RecordsThatDoNotDecodeAreCountedAndTheRestKept) {
  std::string bytes = two_tables();
  const DiskTable a = disk_table(bytes, 1);
  // The data of the third record of "a": a sequence tag with a count beyond the file.
  const uint32_t data = word_at(bytes, a.positions[2]);
  bytes.replace(data, 5, bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  // The sixth slot names no block at all.
  bytes.replace(a.entries[0].second + 4 * 5, 4, word_bytes(3));
  const SalvageResult result = salvage_of(bytes);
  std::vector<int64_t> expected = kept_keys_of_a();
  expected.erase(expected.begin() + 5);
  expected.erase(expected.begin() + 2);
  std::vector<int64_t> keys = keys_of(result, Value("a"));
  for (int64_t k : keys_of(result, Value::empty_sequence())) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  // The scan finds the record of the broken slot again; the one whose data is broken is lost.
  expected.insert(std::lower_bound(expected.begin(), expected.end(), 6), 6);
  EXPECT_EQ(keys, expected);
  EXPECT_GE(result.unreadable, 1u);
}

TEST_F(SalvageTest, AnyBytesAreSafeAndGiveNoMoreRecordsThanTheyHaveRoomFor) {
  const std::string sound = two_tables();
  std::vector<std::string> inputs = {"",
                                     "M",
                                     std::string(15, 'M'),
                                     std::string(4096, '\0'),
                                     std::string(4096, '\xFF'),
                                     std::string(4096, '\x09')};
  for (size_t n = 0; n < 40; ++n) inputs.push_back(sound.substr(0, n));
  std::mt19937 random(7);
  for (int k = 0; k < 30; ++k) {
    std::string bytes = sound;
    for (int flips = 0; flips < 1 + k; ++flips) {
      bytes[random() % bytes.size()] = static_cast<char>(random());
    }
    inputs.push_back(bytes);
    std::string noise(1 + random() % 20000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    inputs.push_back(noise);
  }
  for (const std::string& bytes : inputs) {
    const SalvageResult result = salvage_of(bytes);
    EXPECT_LE(result.records.size() * 14, bytes.size());
    EXPECT_LE((result.records.size() + result.unreadable) * 18, bytes.size() + 18);
  }
}

TEST_F(SalvageTest, AFileThatCannotBeReadOrIsLockedIsReported) {
  EXPECT_EQ(db_salvage_file("missing.edb").status, status_failed);
  two_tables();
  ASSERT_EQ(db_open_file("t", lock_exclusive), status_ok);
  EXPECT_EQ(db_salvage_file("t").status, status_lock_refused);
  db_close();
  EXPECT_EQ(db_salvage_file("t").status, status_ok);
}

}  // namespace
}  // namespace nw::store::test
