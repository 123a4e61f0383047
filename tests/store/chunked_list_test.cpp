// The chunked list behind the record positions and the FreeList mirror, and the mirror itself,
// against plain vectors: random insertions, removals and changes across many chunks (chunks that
// split and chunks that empty), with lookups in order and at random, and both searches of the
// mirror, checked after each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "store/chunked_list.h"
#include "store/free_list_mirror.h"

namespace nw::store::test {
namespace {

// Small chunks, so that a few hundred items already split and empty chunks often.
using SmallList = ChunkedList<uint32_t, 8>;

void expect_same(const SmallList& list, const std::vector<uint32_t>& model, int step) {
  ASSERT_EQ(list.size(), model.size()) << step;
  for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list.at(i), model[i]) << step << " " << i;
  ASSERT_EQ(list.to_vector(), model) << step;
}

TEST(ChunkedList, RandomChangesMatchAPlainList) {
  std::mt19937 random(11);
  std::vector<uint32_t> model(300);
  for (uint32_t k = 0; k < model.size(); ++k) model[k] = k * 7;
  SmallList list(model);
  for (int step = 0; step < 4000; ++step) {
    const unsigned action = random() % 5;
    // Insertions outweigh removals early and the other way round later, so the list both grows
    // to many chunks and shrinks to none.
    const bool grow = step < 2000 ? action < 3 : action < 2;
    if (grow || model.empty()) {
      const size_t i = random() % (model.size() + 1);
      const auto item = static_cast<uint32_t>(random());
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(i), item);
      list.insert(i, item);
    } else if (action == 4) {
      const size_t i = random() % model.size();
      model[i] = static_cast<uint32_t>(random());
      list.set(i, model[i]);
    } else {
      const size_t i = random() % model.size();
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
      list.erase(i);
    }
    if (!model.empty()) {
      const size_t probe = random() % model.size();
      ASSERT_EQ(list.at(probe), model[probe]) << step;
    }
    if (step % 97 == 0) expect_same(list, model, step);
  }
  while (!model.empty()) {
    model.pop_back();
    list.erase(list.size() - 1);
  }
  expect_same(list, model, -1);
  EXPECT_EQ(list.chunk_count(), 0u);
}

TEST(ChunkedList, ChangesSayWhichChunkAndWhetherChunksRegrouped) {
  SmallList list;
  EXPECT_TRUE(list.insert(0, 1).regrouped);  // the first chunk
  for (uint32_t k = 2; k <= 8; ++k) EXPECT_FALSE(list.insert(list.size(), k).regrouped);
  const SmallList::Change split = list.insert(list.size(), 9);  // the ninth item splits
  EXPECT_TRUE(split.regrouped);
  EXPECT_EQ(list.chunk_count(), 2u);
  EXPECT_EQ(list.items_before(1), 4u);
  EXPECT_EQ(list.set(8, 90).chunk, 1u);
  EXPECT_EQ(list.at(8), 90u);
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(list.erase(0).regrouped);
  EXPECT_TRUE(list.erase(0).regrouped);  // the emptied first chunk goes
  EXPECT_EQ(list.chunk_count(), 1u);
  EXPECT_EQ(list.to_vector(), (std::vector<uint32_t>{5, 6, 7, 8, 90}));
}

size_t model_first_fit(const std::vector<FreeEntry>& model, uint64_t wanted) {
  for (size_t i = 0; i < model.size(); ++i) {
    if (model[i].size >= wanted) return i;
  }
  return model.size();
}

size_t model_first_above(const std::vector<FreeEntry>& model, uint64_t address) {
  for (size_t i = 0; i < model.size(); ++i) {
    if (model[i].address > address) return i;
  }
  return model.size();
}

TEST(FreeListMirror, RandomChangesMatchAPlainList) {
  std::mt19937 random(5);
  std::vector<FreeEntry> model;
  // Addresses 1000 apart leave room for new entries between any two.
  for (uint32_t k = 0; k < 1500; ++k) model.push_back(FreeEntry{1000000 + k * 1000, 8 + k % 97});
  FreeListMirror mirror;
  mirror.assign(model);
  for (int step = 0; step < 6000; ++step) {
    const unsigned action = random() % 4;
    if (action == 0 || model.empty()) {
      const size_t i = model.empty() ? 0 : random() % (model.size() + 1);
      const uint32_t low = i == 0 ? 1000 : model[i - 1].address;
      const uint32_t high = i == model.size() ? low + 2000 : model[i].address;
      if (high - low < 2) continue;
      const FreeEntry entry{low + 1 + static_cast<uint32_t>(random() % (high - low - 1)),
                            static_cast<uint32_t>(4 + random() % 5000)};
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(i), entry);
      mirror.insert(i, entry);
    } else if (action == 1) {
      const size_t i = random() % model.size();
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
      mirror.erase(i);
    } else {
      const size_t i = random() % model.size();
      model[i].size = static_cast<uint32_t>(4 + random() % 5000);
      mirror.set(i, model[i]);
    }
    ASSERT_EQ(mirror.size(), model.size()) << step;
    for (int probe = 0; probe < 4; ++probe) {
      const uint64_t wanted = random() % 5200;
      ASSERT_EQ(mirror.first_fit(wanted), model_first_fit(model, wanted)) << step;
      const uint64_t address = 900000 + random() % 3000000;
      ASSERT_EQ(mirror.first_above(address), model_first_above(model, address)) << step;
    }
    if (step % 500 == 0) {
      for (size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(mirror.at(i).address, model[i].address) << step;
        ASSERT_EQ(mirror.at(i).size, model[i].size) << step;
      }
    }
  }
}

TEST(FreeListMirror, EmptyAndSingleEntryLists) {
  FreeListMirror mirror;
  mirror.assign({});
  EXPECT_EQ(mirror.first_fit(1), 0u);
  EXPECT_EQ(mirror.first_above(5), 0u);
  mirror.insert(0, FreeEntry{100, 24});
  EXPECT_EQ(mirror.first_fit(24), 0u);
  EXPECT_EQ(mirror.first_fit(25), 1u);
  EXPECT_EQ(mirror.first_above(99), 0u);
  EXPECT_EQ(mirror.first_above(100), 1u);
  mirror.erase(0);
  EXPECT_EQ(mirror.size(), 0u);
  EXPECT_EQ(mirror.first_fit(1), 0u);
}

}  // namespace
}  // namespace nw::store::test
