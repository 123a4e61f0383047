// The integrity check: sound files made by the store pass (fresh, with tables, after long runs of
// random additions, deletions and replacements), every single damaged byte or word of a small
// real file is reported, and the check itself changes neither the file nor the store's state.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <namewell/store.h>
#include "store/state.h"
#include "support.h"

namespace nw::store::test {
namespace {

// Builds t.edb through the store's own calls, then asks db_check_integrity or db_integrity_report
// for a verdict on it. The fixture's helper drops the store's state and opens the file again; it
// also expects that open to succeed, so a damaged file must get through db_open_file and be caught
// by the check itself. The damage tests start from a saved copy of a sound file, overwrite a few
// bytes in place, look for a refusal and put the saved bytes back. Since every round works on the
// same t.edb, a patch left behind would spoil the verdicts after it.
class IntegrityTest : public StoreTest {
 protected:
  // Reopens t.edb as the current database and runs the check on it.
  bool reopened_file_is_sound() {
    // Must come before the open, so that the verdict rests on a new reading of the file and not on
    // what the store remembers of the database it had open.
    reset_store_state();
    EXPECT_EQ(db_open_file("t", lock_none), status_ok);
    return db_check_integrity();
  }
};

// The two exact sizes also pin the layout that the fixed offsets in the damage table count on: 147
// bytes without a table, 312 more for one table with 50-slot blocks.
TEST_F(IntegrityTest, FreshFilesAreSound) {
  make_database();
  EXPECT_EQ(db_bytes().size(), 147u);
  EXPECT_TRUE(db_check_integrity());
  make_table("Contact Information", 50);
  EXPECT_EQ(db_bytes().size(), 459u);
  EXPECT_TRUE(db_check_integrity());
  EXPECT_TRUE(reopened_file_is_sound());
}

// The base fixture opens no database, so the check has nothing to look at and must answer false.
TEST_F(IntegrityTest, NoCurrentDatabaseIsNotSound) {
  EXPECT_FALSE(db_check_integrity());
}

TEST_F(IntegrityTest, MovedTableDirectoryAndFreeListAreSound) {
  make_database(1, 2);
  // Seven tables are more than the small directory asked for above can hold, so it has to move and
  // leaves its old blocks to the FreeList; the word at 7 is the free count.
  for (int t = 1; t <= 7; ++t) make_table(Value("table " + std::to_string(t)), 2);
  EXPECT_GT(word_at(db_bytes(), 7), 0u) << "the outgrown directories were freed";
  EXPECT_TRUE(db_check_integrity());
  EXPECT_TRUE(reopened_file_is_sound());
}

// Long runs of random changes through the public interface, in two tables whose small blocks
// split and whose directories and FreeList move many times.
TEST_F(IntegrityTest, FilesStaySoundThroughRandomChanges) {
  make_database(2, 2);
  const Value tables[] = {Value("small"), Value("large")};
  make_table(tables[0], 2);
  make_table(tables[1], 50);
  // The fixed seed makes a failing step number repeatable, as std::mt19937 gives the same sequence
  // everywhere.
  std::mt19937 random(8);
  for (int step = 1; step <= 1500; ++step) {
    const Value& table = tables[random() % 2];
    const int64_t size = db_table_size(table);
    const auto choice = random() % 10;
    // Half of the steps add, three in ten delete and two in ten replace. An empty table always
    // gets an addition, because the other branches take random() % size, which is undefined for a
    // size of 0.
    if (choice < 5 || size == 0) {
      // One key in three is text and the rest are numbers, so both kinds are sorted together in
      // one table.
      const Value key = random() % 3 == 0 ? Value("k" + std::to_string(random() % 500))
                                          : Value(static_cast<int>(random() % 1000));
      // The status is ignored on purpose: keys repeat within these small ranges, and an equal key
      // is refused without a change to the file or an entry in the error list.
      db_add_record(key, text_of_length(random() % 40), table);
    } else if (choice < 8) {
      // Record numbers start at 1, so the remainder 0 to size - 1 is moved up to 1 to size.
      db_delete_record(Value(static_cast<long long>(1 + random() % size)), table);
    } else {
      db_replace_data(Value(static_cast<long long>(1 + random() % size)),
                      text_of_length(random() % 80), table);
    }
    if (step % 50 == 0) {
      // Checked 30 times in the run; stopping at the first failure narrows the cause to the last
      // 50 steps.
      ASSERT_TRUE(db_check_integrity()) << "after step " << step;
    }
  }
  EXPECT_TRUE(error_list().empty());
  EXPECT_TRUE(reopened_file_is_sound());
}

TEST_F(IntegrityTest, CheckWritesNothingAndKeepsTheSelection) {
  make_database();
  make_table("T", 50);
  add_records("T", {{1, "one"}, {2, "two"}});
  db_delete_record(1, "T");
  const std::string before = db_bytes();
  EXPECT_TRUE(db_check_integrity());
  // Changes the free count while the database stays open. The FreeList of a new file has 40 bytes,
  // from 107 to 147, which is room for 5 entries of 8 bytes, so 9 cannot be right.
  patch_file("t.edb", 7, word_bytes(9));
  EXPECT_FALSE(db_check_integrity());
  patch_file("t.edb", 7, word_bytes(word_at(before, 7)));
  // With the one patched word put back, any other difference would have been written by the check.
  EXPECT_EQ(db_bytes(), before);
  EXPECT_TRUE(equal(selected_table_name(), Value("T")));
  EXPECT_EQ(selected_positions().size(), 1u);
  EXPECT_TRUE(error_list().empty());
  // Deleting record 1 moved key 2 up to record number 1, so the selection must still lead to its
  // data.
  EXPECT_TRUE(equal(db_record_data(1, "T"), Value("two")));
}

// One change to a sound file; the position may depend on where the store put things.
struct Damage {
  const char* what;
  // Works out, from the sound bytes, where to write and what; it leaves the writing to the test.
  // The bytes replace as many old ones, so nothing else in the file shifts.
  std::function<std::pair<uint32_t, std::string>(const std::string& bytes)> patch;
};

// A small real file: table "T" with keys 10 and 30 left of 10, 20, 30, 40 (the blocks of 20
// and 40 are two free blocks), so every kind of structure is present.
class DamagedIntegrityTest : public IntegrityTest {
 protected:
  void SetUp() override {
    IntegrityTest::SetUp();
    make_database();
    make_table("T", 50);
    add_records("T", {{10, "ten"}, {20, "twenty"}, {30, "thirty"}, {40, "forty"}});
    // The higher number goes first: deleting record 2 before it would turn key 40 into record 3.
    // Key 30's blocks stay between the two freed stretches, which keeps them from merging into
    // one.
    db_delete_record(4, "T");
    db_delete_record(2, "T");
    sound_ = db_bytes();
    ASSERT_EQ(free_entries(sound_).size(), 2u);
    ASSERT_TRUE(db_check_integrity());
  }
  // The file before any damage: patches are computed from it and undone from it.
  std::string sound_;
};

std::pair<uint32_t, std::string> word(uint32_t position, uint32_t w) {
  return {position, word_bytes(w)};
}

// Takes an int so that values above 127, such as 254 and 255, can be written plainly and narrowed
// here.
std::pair<uint32_t, std::string> byte(uint32_t position, int b) {
  return {position, std::string(1, static_cast<char>(b))};
}

uint32_t header_of(const std::string& b) {
  return disk_table(b, 1).header;
}
// Positions follow key order, so this is the RecordEntry of key 10 and the next function gives
// that of key 30. An entry starts with its data pointer, and its key begins 4 bytes later.
uint32_t first_entry(const std::string& b) {
  return disk_table(b, 1).positions[0];
}
uint32_t second_entry(const std::string& b) {
  return disk_table(b, 1).positions[1];
}
uint32_t index_block(const std::string& b) {
  return disk_table(b, 1).entries[0].second;
}

// Fixed offsets work for the structures a new file always has: header words at 3, 7 and 11, the
// TableDirectory at 19 and the FreeList at 107, each with its size word 4 bytes before it.
// Whatever the store placed later is looked up in the sound bytes. In the out-of-order case a
// small whole number is stored as one byte, the number plus 9 (key 1 is 0A), so 9 + 31 turns key
// 10 into 31, which is above the following 30.
const Damage damages[] = {
    {"TableDirectory pointer beyond the file",
     [](const std::string& b) { return word(3, static_cast<uint32_t>(b.size()) + 8); }},
    {"TableDirectory pointer inside the header", [](const std::string&) { return word(3, 2); }},
    {"free count of four billion", [](const std::string&) { return word(7, 0xFFFFFFFF); }},
    {"free count above the FreeList's capacity", [](const std::string&) { return word(7, 6); }},
    {"free count one too small leaves a block unaccounted",
     [](const std::string&) { return word(7, 1); }},
    {"FreeList pointer 0", [](const std::string&) { return word(11, 0); }},
    {"FreeList size word below 4", [](const std::string&) { return word(103, 2); }},
    {"TableDirectory size word too small for its table",
     [](const std::string&) { return word(15, 16); }},
    {"table count one too large", [](const std::string&) { return word(19, 2); }},
    {"table count of four billion", [](const std::string&) { return word(19, 0xFFFFFFFF); }},
    {"name pointer into the middle of the IndexBlock",
     [](const std::string& b) { return word(header_of(b), index_block(b) + 8); }},
    {"name without its 0 byte",
     [](const std::string& b) { return byte(word_at(b, header_of(b)) + 1, 'x'); }},
    {"record count one too large", [](const std::string& b) { return word(header_of(b) + 4, 3); }},
    {"record count of four billion",
     [](const std::string& b) { return word(header_of(b) + 4, 0xFFFFFFFF); }},
    {"index block count 0", [](const std::string& b) { return word(header_of(b) + 8, 0); }},
    {"index block count above the directory's spare entry",
     [](const std::string& b) { return word(header_of(b) + 8, 10); }},
    {"IndexDirectory pointer off by 4",
     [](const std::string& b) {
       // Four bytes further on, the IndexBlock's address would be read as its record count, and
       // the real count, 2, as the directory's size word.
       return word(header_of(b) + 12, word_at(b, header_of(b) + 12) + 4);
     }},
    {"directory entry count of four billion",
     [](const std::string& b) { return word(disk_table(b, 1).directory, 0xFFFFFFFF); }},
    {"directory entry count above the IndexBlock's capacity",
     [](const std::string& b) { return word(disk_table(b, 1).directory, 50); }},
    {"IndexBlock address off by one",
     [](const std::string& b) { return word(disk_table(b, 1).directory + 4, index_block(b) + 1); }},
    {"IndexBlock slot naming the other record",
     [](const std::string& b) { return word(index_block(b), second_entry(b)); }},
    {"IndexBlock slot naming a free block",
     [](const std::string& b) { return word(index_block(b) + 4, free_entries(b)[0].first); }},
    {"keys out of order", [](const std::string& b) { return byte(first_entry(b) + 4, 9 + 31); }},
    {"RecordEntry data pointer beyond the file",
     [](const std::string& b) { return word(first_entry(b), static_cast<uint32_t>(b.size())); }},
    {"RecordEntry data pointer 0", [](const std::string& b) { return word(first_entry(b), 0); }},
    {"RecordEntry size word one larger",
     [](const std::string& b) {
       // A size word counts its own 4 bytes: key 10's entry has 4 + 4 + 1 = 9, and 10 would claim
       // the byte after it.
       return word(first_entry(b) - 4, word_at(b, first_entry(b) - 4) + 1);
     }},
    {"key running beyond its RecordEntry",
     [](const std::string& b) { return byte(second_entry(b) + 4, 254); }},
    {"data with a count beyond its block",
     [](const std::string& b) { return byte(word_at(b, first_entry(b)) + 1, 200); }},
    {"data of a 4-byte sequence count of four billion",
     [](const std::string& b) { return byte(word_at(b, second_entry(b)), 255); }},
    {"data block size word one smaller",
     [](const std::string& b) {
       // The data block is reached through the first word of the RecordEntry; one byte less leaves
       // the block's last byte outside it.
       const uint32_t data = word_at(b, first_entry(b));
       return word(data - 4, word_at(b, data - 4) - 1);
     }},
    {"free block one byte larger, overlapping the next block",
     [](const std::string& b) { return word(111, free_entries(b)[0].second + 1); }},
    {"free blocks out of order",
     [](const std::string& b) { return word(107, free_entries(b)[1].first + 100); }},
    {"free entry with a size of four billion",
     [](const std::string&) { return word(111, 0xFFFFFFFF); }},
    {"free entry inside the header", [](const std::string&) { return word(107, 3); }},
};

TEST_F(DamagedIntegrityTest, EverySingleDamageIsReported) {
  // A missed damage is only recorded, so the remaining cases still run, but a failed restore ends
  // the test because later cases would then hold two damages.
  for (const Damage& damage : damages) {
    const auto [position, bytes] = damage.patch(sound_);
    patch_file("t.edb", position, bytes);
    EXPECT_FALSE(reopened_file_is_sound()) << damage.what;
    patch_file("t.edb", position, sound_.substr(position, bytes.size()));
    ASSERT_EQ(db_bytes(), sound_) << damage.what;
  }
}

TEST_F(DamagedIntegrityTest, TouchingFreeBlocksAreReported) {
  // The first free block grown to end where the second begins: they should have been merged.
  const auto free = free_entries(sound_);
  // A block begins 4 bytes before its address and its size counts from there. Both ends carry the
  // same 4, so the difference of the addresses is the size that reaches exactly to the second
  // block.
  const uint32_t touching = free[1].first - free[0].first;
  patch_file("t.edb", 111, word_bytes(touching));
  EXPECT_FALSE(reopened_file_is_sound());
}

TEST_F(DamagedIntegrityTest, ShortenedAndLengthenedFilesAreReported) {
  // One byte short, one 0 byte too many, a header cut inside its last pointer (the word at 11
  // needs 15 bytes), and a single byte.
  for (const std::string& bytes : {sound_.substr(0, sound_.size() - 1), sound_ + '\0',
                                   sound_.substr(0, 14), std::string(1, 'M')}) {
    reset_store_state();
    {
      // The inner scope closes the stream, so the bytes are in the file before it is opened again.
      std::ofstream out("t.edb", std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    EXPECT_FALSE(reopened_file_is_sound()) << bytes.size() << " bytes";
  }
}

// Blocks that do not tile the file are named by the first problem in file order, whether the
// check followed them in a map of covered bytes (small blocks, as in a book) or as a list of
// extents (a file with a block much larger than the rest).
TEST_F(IntegrityTest, OverlapsAndGapsAreNamedWhereTheyLie) {
  // Size 0 adds no large record; 3000 adds one whose data dwarfs the other blocks. Both rounds
  // must name the same problems.
  for (const size_t large : {size_t{0}, size_t{3000}}) {
    SCOPED_TRACE(large);
    reset_store_state();
    std::remove("t.edb");
    make_database();
    make_table("T", 50);
    add_records("T", {{10, "ten"}, {20, "twenty"}, {30, "thirty"}});
    if (large > 0) add_records("T", {{40, Value(std::string(large, 'x'))}});
    db_delete_record(2, "T");
    const std::string sound = db_bytes();
    ASSERT_TRUE(db_integrity_report().sound);

    const uint32_t data = word_at(sound, disk_table(sound, 1).positions[0]);
    const uint32_t data_size = word_at(sound, data - 4);
    patch_file("t.edb", data - 4, word_bytes(data_size - 1));
    reset_store_state();
    ASSERT_EQ(db_open_file("t", lock_none), status_ok);
    IntegrityReport report = db_integrity_report();
    EXPECT_EQ(report.problem, "bytes in no block and not free");
    // A block of size 10 starting at 100 and cut to 9 covers 100 to 108, so the first uncovered
    // byte is 109: start + size - 1.
    EXPECT_EQ(report.offset, data - 4 + data_size - 1);
    patch_file("t.edb", data - 4, word_bytes(data_size));

    const auto [free_address, free_size] = free_entries(sound).at(0);
    // The free block now claims the first byte of the block after it. The overlap therefore begins
    // at the free block's true end, its address - 4 + its size, and that is the offset expected
    // below.
    patch_file("t.edb", 111, word_bytes(free_size + 1));
    // The reset and new open make the report describe the patched file, not the state from the
    // previous case.
    reset_store_state();
    ASSERT_EQ(db_open_file("t", lock_none), status_ok);
    report = db_integrity_report();
    EXPECT_EQ(report.problem, "blocks overlap");
    EXPECT_EQ(report.offset, free_address - 4 + free_size);
    patch_file("t.edb", 111, word_bytes(free_size));
    ASSERT_EQ(db_bytes(), sound);
  }
}

// A file of several MB is checked on helper threads where the machine has them (its records'
// blocks and data in runs of the index side by side); the report is the one the walk in index
// order gives: the first damaged record, by its key before its data. Two shapes: large records
// (the blocks listed as extents) and small ones (a map of covered bytes).
TEST_F(IntegrityTest, LargeFilesReportTheFirstDamageInIndexOrder) {
  struct Shape {
    int records;
    size_t data_bytes;
  };
  for (const Shape shape : {Shape{4200, 2100}, Shape{130000, 48}}) {
    SCOPED_TRACE(shape.records);
    reset_store_state();
    std::remove("t.edb");
    make_database();
    make_table("T", 50);
    ASSERT_EQ(db_begin(), status_ok);
    for (int k = 1; k <= shape.records; ++k) {
      db_add_record(Value(1000 + k), text_of_length(shape.data_bytes), "T");
    }
    ASSERT_EQ(db_commit(), status_ok);
    const std::string sound = db_bytes();
    ASSERT_GT(sound.size(), size_t{8} << 20);
    const DiskTable table = disk_table(sound, 1);
    reset_store_state();
    ASSERT_EQ(db_open_file("t", lock_none), status_ok);
    IntegrityReport report = db_integrity_report();
    ASSERT_TRUE(report.sound) << report.problem;
    EXPECT_EQ(report.records, static_cast<uint64_t>(shape.records));

    // Record k's IndexBlock slot, RecordEntry, key and data (k 0-based).
    const auto slot_of = [&](size_t k) {
      size_t before = 0;
      for (const auto& [count, block] : table.entries) {
        if (k < before + count) return static_cast<uint32_t>(block + 4 * (k - before));
        before += count;
      }
      return uint32_t{0};
    };
    const auto entry_of = [&](size_t k) { return table.positions[k]; };
    const auto data_of = [&](size_t k) { return word_at(sound, entry_of(k)); };
    const size_t n = table.positions.size();
    const size_t early = n / 5;
    const size_t late = n - 3;
    // The key of record k - 2 put in record k's place (keys are of one length): out of order.
    const size_t key_length = pack_value(Value(1001)).size();
    const auto key_out_of_order = [&](size_t k) {
      return std::pair{entry_of(k) + 4, sound.substr(entry_of(k - 2) + 4, key_length)};
    };
    // A sequence of four billion elements.
    const auto data_undecodable = [&](size_t k) {
      return std::pair{data_of(k), std::string(5, '\xff')};
    };
    struct Case {
      const char* what;
      std::vector<std::pair<uint32_t, std::string>> patches;
      const char* problem;
      uint32_t offset;
    };
    const Case cases[] = {
        {"a slot beyond the file, late and early",
         {{slot_of(late), word_bytes(static_cast<uint32_t>(sound.size()) + 8)},
          {slot_of(early), word_bytes(static_cast<uint32_t>(sound.size()) + 8)}},
         "RecordEntry outside the file",
         slot_of(early)},
        {"a data pointer 0",
         {{entry_of(late), word_bytes(0)}},
         "record data outside the file",
         entry_of(late)},
        {"data that do not decode",
         {data_undecodable(late)},
         "record data does not decode",
         data_of(late)},
        {"undecodable data before keys out of order",
         {data_undecodable(early), key_out_of_order(late)},
         "record data does not decode",
         data_of(early)},
        {"keys out of order before undecodable data",
         {key_out_of_order(early), data_undecodable(late)},
         "keys out of order",
         entry_of(early) + 4},
        {"keys out of order and undecodable data in one record",
         {key_out_of_order(late), data_undecodable(late)},
         "keys out of order",
         entry_of(late) + 4},
    };
    for (const Case& c : cases) {
      for (const auto& [position, bytes] : c.patches) patch_file("t.edb", position, bytes);
      reset_store_state();
      ASSERT_EQ(db_open_file("t", lock_none), status_ok);
      report = db_integrity_report();
      EXPECT_FALSE(report.sound) << c.what;
      EXPECT_EQ(report.problem, c.problem) << c.what;
      EXPECT_EQ(report.offset, c.offset) << c.what;
      for (const auto& [position, bytes] : c.patches) {
        patch_file("t.edb", position, sound.substr(position, bytes.size()));
      }
    }
    ASSERT_EQ(db_bytes(), sound);
  }
}

}  // namespace
}  // namespace nw::store::test
