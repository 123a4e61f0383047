// Space allocation: first fit from the FreeList with the split and whole-block thresholds,
// appending at the end of the file, merging on release, and the FreeList growing by half; a
// batch that keeps its FreeList in memory ends in the file the moves in the file give.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/byte_io.h"
#include "store/format.h"
#include "store/operation.h"
#include "store/space.h"
#include "store/state.h"
#include "support.h"

namespace nw::store::test {
namespace {

using Entries = std::vector<std::pair<uint32_t, uint32_t>>;

class SpaceTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    make_database();
  }
  // Takes n payload bytes and fills them, as every caller does.
  uint32_t take_filled(uint32_t n, char fill = 'p') {
    OperationScope scope;
    const uint32_t at = take_space(n);
    EXPECT_EQ(current_position(), at) << "positioned at the returned address";
    write_bytes(std::string(n, fill));
    return at;
  }
  uint32_t take(uint32_t n) {
    OperationScope scope;
    return take_space(n);
  }
  void release(uint32_t p) {
    OperationScope scope;
    release_space(p);
  }
};

TEST_F(SpaceTest, TakeAppendsASizedBlockAtTheEndOfAFreshFile) {
  EXPECT_EQ(take(20), 151u);
  const std::string bytes = db_bytes();
  EXPECT_EQ(bytes.size(), 151u) << "the payload is not written by take_space";
  EXPECT_EQ(word_at(bytes, 147), 24u);
}

TEST_F(SpaceTest, ReleaseOfTheOnlyBlockMakesOneEntry) {
  ASSERT_EQ(take_filled(20), 151u);
  release(151);
  const std::string bytes = db_bytes();
  EXPECT_EQ(free_entries(bytes), (Entries{{151, 24}}));
  EXPECT_EQ(word_at(bytes, 11), 107u);
  // Freed bytes are not cleared, and the entry is written where entry 1 lies.
  EXPECT_EQ(bytes.substr(151, 20), std::string(20, 'p'));
  EXPECT_EQ(hex(bytes.substr(107, 8)), hex(word_bytes(151) + word_bytes(24)));
}

TEST_F(SpaceTest, TakeFromASingleFreeBlockSplitsTakesWholeOrAppends) {
  struct Case {
    uint32_t n;
    uint32_t result;
    Entries after;
    uint32_t size_word_147;
  };
  const Case cases[] = {
      // 24 >= 8 + 16: cut from the end, 12 bytes stay free.
      {8, 163, {{151, 12}}, 12},
      // 24 < 9 + 16: the whole block, with its full size.
      {9, 151, {}, 24},
      {20, 151, {}, 24},
      // 24 < 21 + 4: no fit, appended after the 171 bytes.
      {21, 175, {{151, 24}}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    TearDown();
    SetUp();
    ASSERT_EQ(take_filled(20), 151u);
    release(151);
    EXPECT_EQ(take(c.n), c.result);
    const std::string bytes = db_bytes();
    EXPECT_EQ(free_entries(bytes), c.after);
    EXPECT_EQ(word_at(bytes, 147), c.size_word_147);
    EXPECT_EQ(word_at(bytes, c.result - 4), c.n == 8 ? 12u : (c.n == 21 ? 25u : 24u));
  }
}

TEST_F(SpaceTest, TakingAWholeBlockMovesTheLaterEntriesDown) {
  const uint32_t a = take_filled(20);
  const uint32_t b = take_filled(20);
  const uint32_t c = take_filled(20);
  const uint32_t d = take_filled(20);
  (void)b;
  (void)d;
  release(a);
  release(c);
  ASSERT_EQ(free_entries(db_bytes()), (Entries{{a, 24}, {c, 24}}));
  EXPECT_EQ(take(10), a);
  const std::string bytes = db_bytes();
  EXPECT_EQ(free_entries(bytes), (Entries{{c, 24}}));
  // The former last entry stays behind the new end of the list.
  EXPECT_EQ(word_at(bytes, 107 + 8), c);
  // First fit in address order: the first entry large enough is used.
  EXPECT_EQ(take(8), c + 12);
  EXPECT_EQ(free_entries(db_bytes()), (Entries{{c, 12}}));
}

TEST_F(SpaceTest, ReleaseMergesWithFreeNeighbours) {
  struct Case {
    const char* what;
    std::vector<int> order;  // blocks released, 0-based among four adjacent blocks
    Entries expected;        // in terms of block addresses below
  };
  // Blocks of 24 bytes at 151, 175, 199, 223; the fourth stays allocated.
  const Case cases[] = {
      {"lower one first", {0, 1}, {{151, 48}}},
      {"upper one first", {1, 0}, {{151, 48}}},
      {"between two free blocks", {0, 2, 1}, {{151, 72}}},
      {"inserted in front", {2, 0}, {{151, 24}, {199, 24}}},
      {"inserted behind", {0, 2}, {{151, 24}, {199, 24}}},
      {"following block only", {2, 1}, {{175, 48}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::vector<uint32_t> blocks;
    for (int i = 0; i < 4; ++i) blocks.push_back(take_filled(20));
    ASSERT_EQ(blocks, (std::vector<uint32_t>{151, 175, 199, 223}));
    for (int i : c.order) release(blocks[i]);
    const std::string bytes = db_bytes();
    EXPECT_EQ(free_entries(bytes), c.expected);
    // Release never rewrites size words.
    for (uint32_t at : blocks) EXPECT_EQ(word_at(bytes, at - 4), 24u);
  }
}

TEST_F(SpaceTest, AFullFreeListMovesToABlockHalfAsLargeAgain) {
  // Eleven adjacent blocks of 24 bytes from 151 on; the odd ones are freed, giving five entries
  // that touch nothing.
  std::vector<uint32_t> blocks;
  for (int i = 0; i < 11; ++i) blocks.push_back(take_filled(20));
  ASSERT_EQ(blocks.back(), 391u);
  for (int i = 0; i < 10; i += 2) release(blocks[i]);
  std::string bytes = db_bytes();
  ASSERT_EQ(free_entries(bytes).size(), 5u);
  ASSERT_EQ(word_at(bytes, 11), 107u) << "five entries fit in 40 bytes";
  ASSERT_EQ(bytes.size(), 411u);

  release(blocks[10]);
  bytes = db_bytes();
  // The new list is appended (no free block holds 64 bytes): size word 64 at 411.
  EXPECT_EQ(word_at(bytes, 11), 415u);
  EXPECT_EQ(word_at(bytes, 411), 64u);
  EXPECT_EQ(bytes.size(), 475u);
  // The freed block is placed, then the old list (size word 44 at 103) is freed and merges
  // with the free block that begins right after it.
  EXPECT_EQ(free_entries(bytes),
            (Entries{{107, 68}, {199, 24}, {247, 24}, {295, 24}, {343, 24}, {391, 24}}));
  EXPECT_EQ(bytes.substr(415 + 48, 12), std::string(12, '\0'));
}

TEST_F(SpaceTest, FourEntriesDoNotMoveTheFreeList) {
  std::vector<uint32_t> blocks;
  for (int i = 0; i < 9; ++i) blocks.push_back(take_filled(20));
  for (int i = 0; i < 8; i += 2) release(blocks[i]);
  ASSERT_EQ(free_entries(db_bytes()).size(), 4u);
  release(blocks[8]);
  const std::string bytes = db_bytes();
  EXPECT_EQ(word_at(bytes, 11), 107u);
  EXPECT_EQ(free_entries(bytes).size(), 5u);
  EXPECT_EQ(free_entries(bytes).back(), (std::pair<uint32_t, uint32_t>{blocks[8], 24}));
}

TEST_F(SpaceTest, TheFreeListKeepsGrowingByHalf) {
  // 20 separated blocks and the outgrown lists: 40, 60, 90, 135, then 202 payload bytes.
  std::vector<uint32_t> blocks;
  for (int i = 0; i < 40; ++i) blocks.push_back(take_filled(20));
  std::vector<uint32_t> payloads;
  for (int i = 0; i < 40; i += 2) {
    release(blocks[i]);
    const std::string bytes = db_bytes();
    const uint32_t list = word_at(bytes, 11);
    const uint32_t payload = word_at(bytes, list - 4) - 4;
    if (payloads.empty() || payloads.back() != payload) payloads.push_back(payload);
    // Entries stay in ascending address order, and touching blocks are always merged.
    const Entries entries = free_entries(bytes);
    ASSERT_LE(8 * entries.size(), payload);
    for (size_t k = 1; k < entries.size(); ++k) {
      ASSERT_LT(entries[k - 1].first + entries[k - 1].second, entries[k].first);
    }
  }
  EXPECT_EQ(payloads, (std::vector<uint32_t>{40, 60, 90, 135, 202}));
}

Value contact_of(int k, int extra) {
  return Value::sequence_of({Value("Ann" + std::to_string(k)),
                             Value(std::string(static_cast<size_t>(extra), '+')), Value("Salem")});
}

// One batch over 300 records of many lengths: replacements that move the data, deletions, new
// records, an operation refused half-way (it took and gave back space), an integrity check (the
// list written back in the middle, then kept in memory again) and more of each; the file as
// db_close leaves it. *kept: the batch kept its FreeList in memory at some point.
std::string file_after_batch(const std::string& name, uint64_t deferral_moves, bool* kept) {
  store_state().free_list_deferral_moves = deferral_moves;
  EXPECT_EQ(db_new_file(name, lock_none, 5, 5), status_ok);
  const Value a("a");
  EXPECT_EQ(db_new_table(a, 8), status_ok);
  for (int k = 1; k <= 300; ++k)
    EXPECT_EQ(db_add_record(Value(k), contact_of(k, k % 23), a), status_ok);
  EXPECT_EQ(db_begin(), status_ok);
  for (int k = 1; k <= 300; k += 3) db_replace_data(Value(k), contact_of(k, 40 + k % 17), a);
  for (int k = 290; k >= 1; k -= 5) db_delete_record(Value(k), a);
  *kept = current_database().deferred_free_list.active;
  {
    // Refused after it took space and gave a block back: every change to the list is undone.
    OperationScope scope;
    take_space(300);
    release_space(selected_positions().front());
    refuse_as_damaged();
  }
  clear_errors();
  for (int k = 400; k < 460; ++k) db_add_record(Value(k), contact_of(k, k % 31), a);
  EXPECT_TRUE(db_check_integrity()) << "in the middle of the batch";
  for (int k = 2; k <= 200; k += 4) db_replace_data(Value(k), contact_of(k, 60 + k % 13), a);
  for (int k = 200; k >= 1; k -= 3) db_delete_record(Value(k), a);
  *kept = *kept || current_database().deferred_free_list.active;
  EXPECT_EQ(db_commit(), status_ok);
  EXPECT_TRUE(db_check_integrity());
  EXPECT_TRUE(error_list().empty());
  db_close();
  store_state().free_list_deferral_moves = StoreState{}.free_list_deferral_moves;
  return file_bytes(name + ".edb");
}

TEST_F(StoreTest, ABatchThatKeepsItsFreeListInMemoryEndsInTheFileTheMovesGive) {
  bool kept = false;
  const std::string moved = file_after_batch("moved", UINT64_MAX, &kept);
  EXPECT_FALSE(kept);
  const std::string in_memory = file_after_batch("in_memory", 0, &kept);
  EXPECT_TRUE(kept);
  ASSERT_EQ(in_memory.size(), moved.size());
  // Every structure at the same place with the same content (a block taken from free space may
  // hold other leftover bytes past what it stores); the FreeList the same entry for entry.
  EXPECT_EQ(free_entries(in_memory), free_entries(moved));
  const DiskTable table = disk_table(moved, 1);
  const DiskTable same = disk_table(in_memory, 1);
  EXPECT_EQ(same.header, table.header);
  EXPECT_EQ(same.record_count, table.record_count);
  EXPECT_EQ(same.directory, table.directory);
  EXPECT_EQ(same.entries, table.entries);
  ASSERT_EQ(same.positions, table.positions);
  for (const uint32_t entry : table.positions) {
    EXPECT_TRUE(equal(disk_key(in_memory, entry), disk_key(moved, entry)));
    EXPECT_TRUE(equal(disk_data(in_memory, entry), disk_data(moved, entry)));
    EXPECT_EQ(word_at(in_memory, entry), word_at(moved, entry)) << "the data block's address";
  }
}

}  // namespace
}  // namespace nw::store::test
