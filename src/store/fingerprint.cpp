// The content fingerprint: word reads over a head and a tail, the mix, and the sums.
#include "store/fingerprint.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace nw::store {

namespace {

static_assert(std::endian::native == std::endian::little,
              "words are read from memory as little-endian values");

uint64_t load_word(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The byte at position (below the content's length).
uint8_t byte_of(const ContentView& content, uint64_t position) {
  if (position < content.head_size) return content.head[position];
  const uint64_t in_tail = position - content.head_size;
  return in_tail < content.tail_size ? content.tail[in_tail] : 0;
}

}  // namespace

uint64_t word_of(const ContentView& content, uint64_t k) {
  const uint64_t start = k * fingerprint_word_size;
  const uint64_t end = start + fingerprint_word_size;
  if (end <= content.head_size && end <= content.length) return load_word(content.head + start);
  const uint64_t tail_end = content.head_size + content.tail_size;
  if (start >= content.head_size && end <= tail_end && end <= content.length) {
    return load_word(content.tail + (start - content.head_size));
  }
  uint64_t word = 0;
  const uint64_t last = std::min(end, content.length);
  for (uint64_t at = start; at < last; ++at) {
    word |= uint64_t{byte_of(content, at)} << (8 * (at - start));
  }
  return word;
}

// The word is offset by a key of its place (an odd multiple of the index plus a constant) and
// the avalanche spreads every bit of the result over the share: two places share an input only
// when their words differ by exactly the keys' difference, so equal words at different places,
// and different words at the same place, give unrelated shares.
uint64_t word_share(uint64_t k, uint64_t word) {
  return avalanche(word ^ (k * 0x9E3779B97F4A7C15ULL + 0xD1B54A32D192ED03ULL));
}

uint64_t length_share(uint64_t length) {
  return avalanche(length ^ 0x6A09E667F3BCC908ULL) * 0xD6E8FEB86659FD93ULL;
}

uint64_t words_share(const ContentView& content, uint64_t first, uint64_t end) {
  end = std::min(end, word_count(content.length));
  uint64_t sum = 0;
  // Words wholly inside the head are read straight from it.
  const uint64_t head_words = std::min(end, std::min(content.head_size, content.length) / 8);
  uint64_t k = first;
  for (; k < head_words; ++k) sum += word_share(k, load_word(content.head + k * 8));
  for (; k < end; ++k) sum += word_share(k, word_of(content, k));
  return sum;
}

uint64_t range_share(const ContentView& content, uint64_t position, uint64_t n) {
  if (n == 0) return 0;
  return words_share(content, position / fingerprint_word_size, word_count(position + n));
}

uint64_t fingerprint_of(const ContentView& content) {
  return words_share(content, 0, word_count(content.length)) + length_share(content.length);
}

}  // namespace nw::store
