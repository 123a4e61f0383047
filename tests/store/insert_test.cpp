// Record insertion: the IndexBlock split, where new keys go among the blocks, the directory
// growth, refusal of an equal key, and random insertions and deletions against a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "store/state.h"
#include "support.h"

namespace nw::store::test {
namespace {

class InsertTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    make_database();
    make_table(t_, 50);
  }
  void add_keys(int from, int to) {
    for (int k = from; k <= to; ++k) ASSERT_EQ(db_add_record(k, k, t_), status_ok) << k;
  }
  const Value t_{"Contact Information"};
};

TEST_F(InsertTest, FirstRecordGoesIntoSlotOne) {
  add_keys(1, 1);
  const std::string bytes = db_bytes();
  const DiskTable t = disk_table(bytes, 1);
  EXPECT_EQ(t.record_count, 1u);
  EXPECT_EQ(t.entries, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 151}}));
  // Data block at the end of the 459-byte file (size word 5), the RecordEntry right after it.
  EXPECT_EQ(word_at(bytes, 459), 5u);
  EXPECT_EQ(word_at(bytes, 151), 468u);
  EXPECT_EQ(word_at(bytes, 464), 9u);
  EXPECT_EQ(word_at(bytes, 468), 463u);
  EXPECT_EQ(hex(bytes.substr(472)), "0A");
  EXPECT_EQ(bytes.size(), 473u);
  EXPECT_EQ(selected_positions(), (std::vector<uint32_t>{468}));
}

TEST_F(InsertTest, TheFiftiethRecordSplitsTheBlock25To25) {
  add_keys(1, 49);
  DiskTable t = disk_table(db_bytes(), 1);
  ASSERT_EQ(t.block_count, 1u) << "49 records do not split a 50-slot block";
  const std::string before = db_bytes();

  add_keys(50, 50);
  const std::string bytes = db_bytes();
  t = disk_table(bytes, 1);
  ASSERT_EQ(t.block_count, 2u);
  EXPECT_EQ(t.entries[0], (std::pair<uint32_t, uint32_t>{25, 151}));
  const uint32_t b2 = t.entries[1].second;
  EXPECT_EQ(t.entries[1].first, 25u);
  // The new block is the last one asked for, appended after the record's two blocks.
  EXPECT_EQ(b2, before.size() + 5 + 9 + 4);
  EXPECT_EQ(word_at(bytes, b2 - 4), 228u);
  EXPECT_EQ(bytes.size(), b2 + 224);
  const std::vector<uint32_t> positions = selected_positions();
  ASSERT_EQ(positions.size(), 50u);
  for (int s = 0; s < 25; ++s) EXPECT_EQ(word_at(bytes, b2 + 4 * s), positions[25 + s]);
  EXPECT_EQ(bytes.substr(b2 + 100, 124), std::string(124, '\0'));
  // The old block keeps its moved addresses behind its count.
  EXPECT_EQ(word_at(bytes, 151 + 4 * 25), positions[25]);
  EXPECT_EQ(t.positions, positions);
}

TEST_F(InsertTest, NewKeysGoToThePredecessorsBlock) {
  for (int k = 1; k <= 50; ++k) ASSERT_EQ(db_add_record(2 * k, k, t_), status_ok);
  ASSERT_EQ(disk_table(db_bytes(), 1).entries.size(), 2u);
  struct Step {
    int key;
    uint32_t first_count;
    uint32_t second_count;
    size_t record_number;
  };
  const Step steps[] = {
      {0, 26, 25, 1},      // smallest key: slot 1 of the first block
      {1000, 26, 26, 52},  // largest key: end of the last block
      {51, 27, 26, 27},    // between 50 (last of block 1) and 52 (first of block 2)
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    const std::string before = db_bytes();
    const DiskTable old = disk_table(before, 1);
    ASSERT_EQ(db_add_record(s.key, s.key, t_), status_ok);
    const std::string bytes = db_bytes();
    const DiskTable t = disk_table(bytes, 1);
    EXPECT_EQ(t.entries[0].first, s.first_count);
    EXPECT_EQ(t.entries[1].first, s.second_count);
    EXPECT_EQ(t.positions, selected_positions());
    EXPECT_TRUE(equal(disk_key(bytes, t.positions[s.record_number - 1]), Value(s.key)));
    EXPECT_EQ(db_find_key(s.key, t_), static_cast<int64_t>(s.record_number));
    // The block that did not receive the key is untouched.
    const size_t untouched = s.key == 1000 ? 0 : 1;
    const uint32_t block = old.entries[untouched].second;
    EXPECT_EQ(bytes.substr(block, 4 * old.entries[untouched].first),
              before.substr(block, 4 * old.entries[untouched].first));
  }
}

TEST_F(InsertTest, TheDirectoryMovesTo120And180Bytes) {
  std::vector<uint32_t> sizes;
  std::string bytes = db_bytes();
  DiskTable t = disk_table(bytes, 1);
  uint32_t directory = t.directory;
  int key = 0;
  while (t.block_count < 15) {
    ASSERT_LT(key, 5000);
    ASSERT_EQ(db_add_record(++key, 0, t_), status_ok);
    bytes = db_bytes();
    t = disk_table(bytes, 1);
    if (t.directory != directory) {
      sizes.push_back(word_at(bytes, t.directory - 4) - 4);
      // Moved when the split brought it to 10 and to 15 entries; the old block is freed.
      EXPECT_EQ(t.block_count, sizes.size() == 1 ? 10u : 15u);
      const auto free = free_entries(bytes);
      EXPECT_TRUE(std::any_of(free.begin(), free.end(), [&](const auto& e) {
        return e.first <= directory && directory < e.first + e.second;
      }));
      EXPECT_EQ(bytes.substr(t.directory + 8 * t.block_count,
                             word_at(bytes, t.directory - 4) - 4 - 8 * t.block_count),
                std::string(word_at(bytes, t.directory - 4) - 4 - 8 * t.block_count, '\0'));
      directory = t.directory;
    }
  }
  EXPECT_EQ(sizes, (std::vector<uint32_t>{120, 180}));
  EXPECT_EQ(t.positions, selected_positions());
  EXPECT_EQ(t.record_count, static_cast<uint32_t>(key));
}

TEST_F(InsertTest, AnEqualKeyIsRefusedButTheTableIsSelected) {
  add_keys(1, 3);
  make_table(Value("other"), 50);
  ASSERT_TRUE(equal(selected_table_name(), Value("other")));
  const std::string before = db_bytes();
  EXPECT_EQ(db_add_record(2.0, Value("new"), t_), status_exists);
  EXPECT_EQ(db_bytes(), before);
  EXPECT_TRUE(equal(selected_table_name(), t_));
  EXPECT_EQ(db_table_size(t_), 3);
  EXPECT_TRUE(equal(db_record_data(2, t_), Value(2)));
  EXPECT_TRUE(error_list().empty());
}

// Checks the file and record_positions against the sorted keys of the model.
void expect_matches_model(const std::vector<int>& model) {
  const std::string bytes = file_bytes("t.edb");
  const DiskTable t = disk_table(bytes, 1);
  ASSERT_EQ(t.record_count, model.size());
  uint32_t sum = 0;
  for (const auto& [count, block] : t.entries) {
    sum += count;
    ASSERT_LE(4 * count, word_at(bytes, block - 4) - 8) << "a spare slot in every block";
  }
  ASSERT_EQ(sum, model.size());
  ASSERT_LE(8 * t.block_count, word_at(bytes, t.directory - 4) - 8);
  ASSERT_GE(t.block_count, 1u);
  ASSERT_EQ(t.positions, selected_positions());
  for (size_t i = 0; i < model.size(); ++i) {
    ASSERT_TRUE(equal(disk_key(bytes, t.positions[i]), Value(model[i]))) << i;
    ASSERT_TRUE(equal(disk_data(bytes, t.positions[i]), Value(-model[i]))) << i;
  }
}

TEST_F(InsertTest, RandomInsertionsAndDeletionsMatchASortedModel) {
  std::mt19937 random(20261222);
  std::vector<int> model;
  for (int step = 0; step < 700; ++step) {
    const int key = static_cast<int>(random() % 1000);
    const auto at = std::lower_bound(model.begin(), model.end(), key);
    const bool present = at != model.end() && *at == key;
    ASSERT_EQ(db_add_record(key, -key, t_), present ? status_exists : status_ok) << key;
    if (!present) model.insert(at, key);
    expect_matches_model(model);
    if (HasFatalFailure()) return;
  }
  for (int step = 0; step < 500 && !model.empty(); ++step) {
    const size_t n = random() % model.size();
    db_delete_record(static_cast<int>(n + 1), t_);
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(n));
    expect_matches_model(model);
    if (HasFatalFailure()) return;
    // Now and then a key goes back in, into space that deletions freed.
    if (step % 3 == 0) {
      const int key = static_cast<int>(random() % 1000);
      const auto at = std::lower_bound(model.begin(), model.end(), key);
      if (at == model.end() || *at != key) {
        ASSERT_EQ(db_add_record(key, -key, t_), status_ok);
        model.insert(at, key);
      }
    }
  }
  EXPECT_TRUE(error_list().empty());
  // The file reopened gives the same table.
  const std::vector<uint32_t> positions = selected_positions();
  reset_store_state();
  ASSERT_EQ(db_open_file("t", lock_none), status_ok);
  ASSERT_EQ(db_choose_table(t_), status_ok);
  EXPECT_EQ(selected_positions(), positions);
}

}  // namespace
}  // namespace nw::store::test
