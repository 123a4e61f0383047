// The store's in-memory mirrors against plain models: the selected table's RecordPositions (its
// directory, the first keys and the key samples that key search fills in as it reads) under
// insertion, deletion, roll-back and reselection, and the FreeList's summary by address under
// entries that come, go and change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "store/byte_io.h"
#include "store/free_list_mirror.h"
#include "store/operation.h"
#include "store/state.h"
#include "support.h"

namespace nw::store::test {
namespace {

// db_find_key's answer for key in a sorted model of the table's keys.
int64_t model_answer(const std::vector<int>& model, int key) {
  const auto at = std::lower_bound(model.begin(), model.end(), key);
  const auto place = static_cast<int64_t>(at - model.begin()) + 1;
  return at != model.end() && *at == key ? place : -place;
}

TEST_F(StoreTest, KeySearchAndPositionsFollowChangesRollBacksAndReselection) {
  const Value t{"T"};
  const Value other{"U"};
  make_database();
  make_table(t, 50);
  make_table(other, 50);
  add_records(other, {{1, Value("one")}});
  std::mt19937 random(16);
  std::vector<int> model;
  const auto expect_searches_match = [&](int step) {
    for (int probe = 0; probe < 8; ++probe) {
      const int key = static_cast<int>(random() % 6000);
      ASSERT_EQ(db_find_key(key, t), model_answer(model, key)) << step << " key " << key;
    }
    ASSERT_EQ(db_table_size(t), static_cast<int64_t>(model.size())) << step;
  };
  for (int step = 0; step < 6000; ++step) {
    const unsigned action = random() % 16;
    const int key = static_cast<int>(random() % 6000);
    if (action < 9 || model.empty()) {
      const bool present = model_answer(model, key) > 0;
      ASSERT_EQ(db_add_record(key, -key, t), present ? status_exists : status_ok) << step;
      if (!present) model.insert(std::lower_bound(model.begin(), model.end(), key), key);
    } else if (action < 13) {
      const size_t n = random() % model.size();
      db_delete_record(static_cast<int>(n + 1), t);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(n));
    } else if (action == 13) {
      // An insertion or deletion inside an operation that is then refused: the file and the
      // mirrors go back to what they were.
      OperationScope scope;
      if (random() % 2 == 0 && model_answer(model, key) < 0) {
        ASSERT_EQ(db_add_record(key, -key, t), status_ok);
      } else {
        db_delete_record(static_cast<int>(random() % model.size() + 1), t);
      }
      refuse_as_damaged();
      ASSERT_EQ(scope.finish(), Refusal::damaged);
    } else {
      // Another table and back: the cached directory, first keys and samples are taken again.
      ASSERT_EQ(db_choose_table(other), status_ok);
      ASSERT_TRUE(equal(db_record_data(1, other), Value("one")));
    }
    expect_searches_match(step);
    if (HasFatalFailure()) return;
    if (step % 500 == 0) {
      const DiskTable disk = disk_table(db_bytes(), 1);
      ASSERT_EQ(selected_positions(), disk.positions) << step;
    }
  }
  EXPECT_GT(disk_table(db_bytes(), 1).block_count, 10u) << "the searches ran over many blocks";
  EXPECT_TRUE(error_list().empty());
  ASSERT_TRUE(db_check_integrity());
  // A fresh load learns everything again and answers the same.
  reset_store_state();
  ASSERT_EQ(db_open_file("t", lock_none), status_ok);
  ASSERT_EQ(db_choose_table(t), status_ok);
  expect_searches_match(-1);
}

// The summary's contract with space allocation: counts per bucket are exact, no bucket before
// the one first_bucket_fitting names holds an entry that large, and a bucket read in vain and
// given its exact largest size is not named again for that size.
TEST(FreeListMirror, BucketsFollowAPlainListOfEntries) {
  constexpr uint64_t bucket = FreeListMirror::bucket_bytes;
  std::mt19937 random(4);
  std::vector<FreeEntry> model;
  FreeListMirror mirror;
  mirror.clear(20 * bucket);
  const auto find_model = [&](uint32_t address) {
    return std::lower_bound(model.begin(), model.end(), address,
                            [](const FreeEntry& e, uint32_t a) { return e.address < a; });
  };
  for (int step = 0; step < 20000; ++step) {
    const unsigned action = random() % 3;
    // Addresses reach past the first 20 buckets, so that the summary grows.
    const auto address = static_cast<uint32_t>(16 + random() % (40 * bucket));
    const auto at = find_model(address);
    const bool present = at != model.end() && at->address == address;
    if (action == 0 && !present) {
      const FreeEntry entry{address, static_cast<uint32_t>(12 + random() % 4000)};
      model.insert(at, entry);
      mirror.add(entry);
    } else if (action == 1 && !model.empty()) {
      const auto gone = model.begin() + static_cast<std::ptrdiff_t>(random() % model.size());
      mirror.remove(*gone);
      model.erase(gone);
    } else if (!model.empty()) {
      FreeEntry& changed = model[random() % model.size()];
      const FreeEntry to{changed.address, static_cast<uint32_t>(12 + random() % 4000)};
      mirror.change(changed, to);
      changed = to;
    }
    ASSERT_EQ(mirror.size(), model.size());
    const auto probe = static_cast<uint32_t>(random() % (41 * bucket));
    const size_t b = mirror.bucket_of(probe);
    const auto first = find_model(static_cast<uint32_t>(b * bucket));
    const auto end = find_model(static_cast<uint32_t>((b + 1) * bucket));
    ASSERT_EQ(mirror.entries_before(b), static_cast<size_t>(first - model.begin())) << step;
    ASSERT_EQ(mirror.entries_in(b), static_cast<size_t>(end - first)) << step;

    const uint64_t wanted = 12 + random() % 4100;
    const auto fit = std::find_if(model.begin(), model.end(),
                                  [wanted](const FreeEntry& e) { return e.size >= wanted; });
    for (;;) {
      const size_t named = mirror.first_bucket_fitting(wanted);
      if (named == FreeListMirror::npos) {
        ASSERT_EQ(fit, model.end()) << step;
        break;
      }
      if (fit != model.end()) {
        ASSERT_LE(named, mirror.bucket_of(fit->address)) << step;
      }
      if (fit != model.end() && named == mirror.bucket_of(fit->address)) break;
      uint32_t largest = 0;
      for (const FreeEntry& e : model) {
        if (mirror.bucket_of(e.address) == named) largest = std::max(largest, e.size);
      }
      ASSERT_LT(largest, wanted) << step;
      mirror.set_largest(named, largest);
    }
  }
}

}  // namespace
}  // namespace nw::store::test
