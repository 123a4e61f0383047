// The content fingerprint: the running value, kept through stores and moves of every shape (within
// one chunk and across many, by whole words and not, up and down, into the tail and across its
// start), always equals one pass over the content; and what it tells apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "store/fingerprint.h"

namespace nw::store::test {
namespace {

// A content as the store sees it: a head of fixed size (the map) and a tail that grows.
struct Content {
  std::vector<uint8_t> head;
  std::string tail;

  ContentView view() const {
    return ContentView{head.data(), head.size(), reinterpret_cast<const uint8_t*>(tail.data()),
                       tail.size(), head.size() + tail.size()};
  }
  uint8_t* at(uint64_t position) {
    return position < head.size()
               ? head.data() + position
               : reinterpret_cast<uint8_t*>(tail.data()) + (position - head.size());
  }
  void store(uint64_t position, const std::vector<uint8_t>& bytes) {
    const uint64_t end = position + bytes.size();
    if (end > head.size() + tail.size()) tail.resize(end - head.size());
    for (size_t i = 0; i < bytes.size(); ++i) *at(position + i) = bytes[i];
  }
};

std::vector<uint8_t> random_bytes(std::mt19937_64& random, size_t n) {
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

Content random_content(std::mt19937_64& random, size_t head, size_t tail) {
  Content content{random_bytes(random, head), {}};
  const std::vector<uint8_t> bytes = random_bytes(random, tail);
  content.tail.assign(bytes.begin(), bytes.end());
  return content;
}

struct Move {
  uint64_t from;
  uint64_t to;
  uint64_t n;
};

TEST(FingerprintTest, MovesKeepTheRunningValueEqualToOnePass) {
  // 40,003 bytes: about ten chunks of 4 KiB, the last word partial.
  const Move moves[] = {
      {8, 16, 30000},       // up one word across many chunks, from an aligned start
      {1003, 1011, 37000},  // up one word, misaligned ends
      {1011, 1003, 37000},  // down one word
      {5, 13, 12},          // a few words only
      {4097, 4105, 4087},   // within one chunk but two partly covered ones
      {100, 612, 20000},    // up 64 words
      {612, 100, 20000},    // down 64 words
      {100, 620, 20000},    // up 65 words: as a store
      {3, 7, 30000},        // by half a word: as a store
      {0, 8, 39995},        // from the start to the last byte
      {8, 0, 39995},       {4096, 4104, 8192},  // chunk-aligned source
      {4088, 4096, 8192},                       // chunk-aligned destination
  };
  std::mt19937_64 random(1);
  for (const Move& move : moves) {
    SCOPED_TRACE(testing::Message() << move.from << " -> " << move.to << ", " << move.n);
    Content content = random_content(random, 40003, 0);
    ContentFingerprint running;
    running.compute(content.view());
    running.before_move(content.view(), move.from, move.to, move.n);
    std::memmove(content.at(move.to), content.at(move.from), move.n);
    running.after_move(content.view(), move.from, move.to, move.n);
    EXPECT_EQ(running.value(content.view()), fingerprint_of(content.view()));
  }
}

TEST(FingerprintTest, StoresIntoTheHeadAndTheTailKeepTheRunningValueEqualToOnePass) {
  std::mt19937_64 random(2);
  Content content = random_content(random, 9001, 13);
  ContentFingerprint running;
  running.compute(content.view());
  for (int step = 0; step < 300; ++step) {
    const uint64_t length = content.head.size() + content.tail.size();
    // Mostly small stores anywhere; now and then a long one or an append past the end.
    const size_t n = step % 10 == 0 ? 1 + random() % 9000 : 1 + random() % 20;
    const uint64_t position = step % 7 == 0 ? length : random() % (length + 1);
    const std::vector<uint8_t> bytes = random_bytes(random, n);
    running.before_store(content.view(), position, n);
    content.store(position, bytes);
    running.after_store(content.view(), position, n);
    ASSERT_EQ(running.value(content.view()), fingerprint_of(content.view())) << "step " << step;
  }
}

// The value is asked for only now and then, as the write path asks for it once an operation:
// appends, stores across the last asked-for end and moves that reach the words appended since
// (by whole words and not) must all be taken into it.
TEST(FingerprintTest, ChangesBetweenTheValuesAskedForAreAllTakenIntoTheNext) {
  std::mt19937_64 random(4);
  Content content = random_content(random, 20001, 5);
  ContentFingerprint running;
  running.compute(content.view());
  for (int step = 0; step < 600; ++step) {
    const uint64_t length = content.head.size() + content.tail.size();
    const int kind = static_cast<int>(random() % 4);
    if (kind == 0) {
      // An append of a record's size, or of one or a few bytes.
      const std::vector<uint8_t> bytes = random_bytes(random, 1 + random() % 90);
      running.before_store(content.view(), length, bytes.size());
      content.store(length, bytes);
      running.after_store(content.view(), length, bytes.size());
    } else if (kind == 1) {
      // A small store near the end, often across it.
      const uint64_t position = length - std::min<uint64_t>(length, random() % 64);
      const std::vector<uint8_t> bytes = random_bytes(random, 1 + random() % 24);
      running.before_store(content.view(), position, bytes.size());
      content.store(position, bytes);
      running.after_store(content.view(), position, bytes.size());
    } else {
      // A list's tail moved up or down by one entry (8 bytes) or by half of one, ending near
      // the end of the content.
      const uint64_t distance = kind == 2 ? 8 : 4;
      const uint64_t n = 1 + random() % std::min<uint64_t>(6000, length - distance - 1);
      const uint64_t low = length - distance - n - random() % 16 % (length - distance - n + 1);
      const bool up = random() % 2 == 0;
      const uint64_t from = up ? low : low + distance;
      const uint64_t to = up ? low + distance : low;
      std::vector<uint8_t> moved(n);
      for (uint64_t i = 0; i < n; ++i) moved[i] = *content.at(from + i);
      running.before_move(content.view(), from, to, n);
      content.store(to, moved);
      running.after_move(content.view(), from, to, n);
    }
    if (step % 13 == 12) {
      ASSERT_EQ(running.value(content.view()), fingerprint_of(content.view())) << "step " << step;
    }
  }
  EXPECT_EQ(running.value(content.view()), fingerprint_of(content.view()));
}

TEST(FingerprintTest, TellsApartChangedWordsSwappedWordsAndLengths) {
  std::mt19937_64 random(3);
  const Content original = random_content(random, 4096, 0);
  const uint64_t f = fingerprint_of(original.view());

  Content changed = original;
  changed.head[1000] ^= 0x80;
  EXPECT_NE(fingerprint_of(changed.view()), f);

  Content swapped = original;
  std::swap_ranges(swapped.head.begin() + 16, swapped.head.begin() + 24,
                   swapped.head.begin() + 800);
  EXPECT_NE(fingerprint_of(swapped.view()), f);

  // A word whose top bits differ at two places (a difference a plain polynomial of the words
  // would lose).
  Content top_bits = original;
  top_bits.head[7] ^= 0x80;
  top_bits.head[15] ^= 0x80;
  EXPECT_NE(fingerprint_of(top_bits.view()), f);

  Content longer = original;
  longer.tail.push_back('\0');
  EXPECT_NE(fingerprint_of(longer.view()), f);
}

}  // namespace
}  // namespace nw::store::test
