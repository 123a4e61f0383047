// The content fingerprint: word reads over a head and a tail, the mix, the place factors R^k, the
// sums, and the running fingerprint with its chunk shares.
#include "store/fingerprint.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace nw::store {

namespace {

static_assert(std::endian::native == std::endian::little,
              "words are read from memory as little-endian values");

// R is 5 modulo 8, so its powers R^0 .. R^(2^62 - 1) are all different modulo 2^64.
constexpr uint64_t place_factor = 0x9E3779B97F4A7C15ULL;
static_assert(place_factor % 8 == 5);

constexpr uint64_t inverse_of(uint64_t odd) {
  uint64_t x = odd;  // correct to 3 bits; each step doubles them
  for (int step = 0; step < 5; ++step) x *= 2 - odd * x;
  return x;
}
constexpr uint64_t place_factor_inverse = inverse_of(place_factor);
static_assert(place_factor * place_factor_inverse == 1);

constexpr uint64_t chunk_words = 512;
constexpr unsigned power_bits = 10;
constexpr uint64_t power_mask = (uint64_t{1} << power_bits) - 1;

// R^(i << shift) for i below 2^power_bits.
constexpr std::array<uint64_t, 1 << power_bits> powers_at(unsigned shift) {
  uint64_t step = place_factor;
  for (unsigned s = 0; s < shift; ++s) step *= step;
  std::array<uint64_t, 1 << power_bits> table{};
  uint64_t power = 1;
  for (uint64_t& entry : table) {
    entry = power;
    power *= step;
  }
  return table;
}
constexpr auto powers_low = powers_at(0);
constexpr auto powers_middle = powers_at(power_bits);
constexpr auto powers_high = powers_at(2 * power_bits);

// R^k: three table entries for every place below 2^30 words (8 GiB, beyond any file).
uint64_t power(uint64_t k) {
  uint64_t result = powers_low[k & power_mask] * powers_middle[(k >> power_bits) & power_mask] *
                    powers_high[(k >> (2 * power_bits)) & power_mask];
  uint64_t step = powers_high[1] * powers_high[power_mask];  // R^(2^30)
  for (uint64_t rest = k >> (3 * power_bits); rest != 0; rest >>= 1, step *= step) {
    if (rest & 1) result *= step;
  }
  return result;
}

uint64_t inverse_power(uint64_t e) {
  uint64_t result = 1;
  for (; e > 0; --e) result *= place_factor_inverse;
  return result;
}

uint64_t mix(uint64_t word) {
  return avalanche(word ^ 0xD1B54A32D192ED03ULL);
}

uint64_t load_word(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The share of `count` whole words read from p, the first at place k: four running sums, so that
// the multiplications of neighbouring words overlap.
uint64_t span_share(const uint8_t* p, uint64_t k, uint64_t count) {
  constexpr uint64_t lanes = 4;
  const uint64_t factor_lanes = powers_low[lanes];
  uint64_t p0 = power(k);
  uint64_t p1 = p0 * place_factor;
  uint64_t p2 = p1 * place_factor;
  uint64_t p3 = p2 * place_factor;
  uint64_t s0 = 0;
  uint64_t s1 = 0;
  uint64_t s2 = 0;
  uint64_t s3 = 0;
  uint64_t i = 0;
  for (; i + lanes <= count; i += lanes, p += lanes * fingerprint_word_size) {
    s0 += mix(load_word(p)) * p0;
    s1 += mix(load_word(p + 8)) * p1;
    s2 += mix(load_word(p + 16)) * p2;
    s3 += mix(load_word(p + 24)) * p3;
    p0 *= factor_lanes;
    p1 *= factor_lanes;
    p2 *= factor_lanes;
    p3 *= factor_lanes;
  }
  for (; i < count; ++i, p += fingerprint_word_size) {
    s0 += mix(load_word(p)) * p0;
    p0 *= place_factor;
  }
  return s0 + s1 + s2 + s3;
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

uint64_t word_share(uint64_t k, uint64_t word) {
  return mix(word) * power(k);
}

uint64_t length_share(uint64_t length) {
  return avalanche(length ^ 0x6A09E667F3BCC908ULL) * 0xD6E8FEB86659FD93ULL;
}

uint64_t words_share(const ContentView& content, uint64_t first, uint64_t end) {
  end = std::min(end, word_count(content.length));
  uint64_t sum = 0;
  uint64_t k = first;
  // A few words (most stores): one place factor, stepped.
  constexpr uint64_t few_words = 8;
  if (k < end && end - k <= few_words) {
    for (uint64_t p = power(k); k < end; ++k, p *= place_factor) {
      sum += mix(word_of(content, k)) * p;
    }
    return sum;
  }
  // Words wholly inside the head, then those wholly inside the tail, are read straight from it.
  const uint64_t head_words = std::min(end, std::min(content.head_size, content.length) / 8);
  if (k < head_words) {
    sum += span_share(content.head + k * 8, k, head_words - k);
    k = head_words;
  }
  const uint64_t tail_first = (content.head_size + 7) / 8;
  for (; k < end && k < tail_first; ++k) sum += word_share(k, word_of(content, k));
  const uint64_t tail_end =
      std::min(end, std::min(content.head_size + content.tail_size, content.length) / 8);
  if (k < tail_end) {
    sum += span_share(content.tail + (k * 8 - content.head_size), k, tail_end - k);
    k = tail_end;
  }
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

uint64_t previous_word_share(uint64_t k, uint64_t word) {
  return avalanche(word ^ (k * 0x9E3779B97F4A7C15ULL + 0xD1B54A32D192ED03ULL));
}

uint64_t previous_fingerprint_of(const ContentView& content) {
  uint64_t sum = length_share(content.length);
  for (uint64_t k = 0; k < word_count(content.length); ++k) {
    sum += previous_word_share(k, word_of(content, k));
  }
  return sum;
}

void ContentFingerprint::compute(const ContentView& content) {
  settled_ = content.length / fingerprint_word_size;
  chunks_.assign((settled_ + chunk_words - 1) / chunk_words, 0);
  value_ = 0;
  for (uint64_t j = 0; j < chunks_.size(); ++j) {
    chunks_[j] = words_share(content, j * chunk_words, std::min((j + 1) * chunk_words, settled_));
    value_ += chunks_[j];
  }
  known_ = true;
}

void ContentFingerprint::forget() {
  known_ = false;
  std::vector<uint64_t>().swap(chunks_);
}

void ContentFingerprint::settle(const ContentView& content) {
  const uint64_t end = content.length / fingerprint_word_size;
  if (end <= settled_) return;
  chunks_.resize((end + chunk_words - 1) / chunk_words, 0);
  for (uint64_t j = settled_ / chunk_words; j * chunk_words < end; ++j) {
    add_to_chunk(j, words_share(content, std::max(settled_, j * chunk_words),
                                std::min(end, (j + 1) * chunk_words)));
  }
  settled_ = end;
}

uint64_t ContentFingerprint::value(const ContentView& content) {
  settle(content);
  // A last word cut short by the end is read zero-padded; it is never kept in a chunk, since an
  // append changes it.
  const uint64_t last = content.length % fingerprint_word_size == 0
                            ? 0
                            : word_share(settled_, word_of(content, settled_));
  return value_ + last + length_share(content.length);
}

uint64_t ContentFingerprint::settled_share(const ContentView& content, uint64_t first,
                                           uint64_t end) const {
  return first < settled_ ? words_share(content, first, std::min(end, settled_)) : 0;
}

void ContentFingerprint::add_to_chunk(uint64_t chunk, uint64_t delta) {
  chunks_[chunk] += delta;
  value_ += delta;
}

void ContentFingerprint::before_store(const ContentView& content, uint64_t position, uint64_t n) {
  pending_.clear();
  pending_count_ = 0;
  const uint64_t first = position / fingerprint_word_size;
  const uint64_t end = std::min(word_count(position + n), settled_);
  if (n == 0 || first >= end) return;
  if (end - first <= few_words) {
    pending_word_ = first;
    pending_count_ = end - first;
    for (uint64_t k = first; k < end; ++k) pending_words_[k - first] = word_of(content, k);
    return;
  }
  pending_first_ = first / chunk_words;
  for (uint64_t j = pending_first_; j * chunk_words < end; ++j) {
    pending_.push_back(words_share(content, std::max(first, j * chunk_words),
                                   std::min(end, (j + 1) * chunk_words)));
  }
}

void ContentFingerprint::after_store(const ContentView& content, uint64_t position, uint64_t n) {
  if (pending_count_ > 0) {
    // One place factor, stepped, for the old and the new value of each word.
    uint64_t p = power(pending_word_);
    for (uint64_t i = 0; i < pending_count_; ++i, p *= place_factor) {
      const uint64_t k = pending_word_ + i;
      add_to_chunk(k / chunk_words, (mix(word_of(content, k)) - mix(pending_words_[i])) * p);
    }
    return;
  }
  if (pending_.empty()) return;
  const uint64_t first = position / fingerprint_word_size;
  const uint64_t end = std::min(word_count(position + n), settled_);
  for (uint64_t j = pending_first_; j * chunk_words < end; ++j) {
    const uint64_t share = words_share(content, std::max(first, j * chunk_words),
                                       std::min(end, (j + 1) * chunk_words));
    add_to_chunk(j, share - pending_[j - pending_first_]);
  }
}

// The share of the words first..end-1, all inside one chunk: the chunk's own share when they are
// the whole of it, otherwise the words themselves or the chunk's share less the other words,
// whichever reads fewer.
uint64_t ContentFingerprint::chunk_part_share(const ContentView& content, uint64_t run_first,
                                              uint64_t run_end) const {
  const uint64_t chunk = run_first / chunk_words;
  const uint64_t first = chunk * chunk_words;
  const uint64_t end = std::min((chunk + 1) * chunk_words, settled_);
  if (2 * (run_end - run_first) <= end - first) return words_share(content, run_first, run_end);
  return chunks_[chunk] - words_share(content, first, run_first) -
         words_share(content, run_end, end);
}

// Moves by whole words of a few places, across more words than they move by, take the fast way.
bool ContentFingerprint::move_by_words(const ContentView& content, uint64_t from, uint64_t to,
                                       uint64_t n) const {
  constexpr uint64_t largest_places = 64;
  const uint64_t distance = from > to ? from - to : to - from;
  if (distance == 0 || distance % fingerprint_word_size != 0 ||
      distance / fingerprint_word_size > largest_places || from + n > content.length ||
      to + n > content.length) {
    return false;
  }
  const uint64_t whole_first = word_count(to);
  const uint64_t whole_end = (to + n) / fingerprint_word_size;
  return whole_end > whole_first + 2 * distance / fingerprint_word_size;
}

// A move by e whole places: every word wholly inside the destination holds, afterwards, the word
// e places before it (after it for a move down), so the share of a run of them becomes R^e (or
// R^-e) times the share the run shifted by e had before, which is the run's own share less the e
// words at one end plus the e words beyond its other end. Chunks wholly covered take their own
// share and the e words at each of their two edges (an edge is shared by neighbouring chunks, so
// each is read once); at most two chunks are covered in part; the destination's partly covered
// words at its two ends are stored as any store.
void ContentFingerprint::before_move(const ContentView& content, uint64_t from, uint64_t to,
                                     uint64_t n) {
  // The chunks' shifts need every word the move reads or writes in the shares.
  if (std::max(from, to) + n > settled_ * fingerprint_word_size) settle(content);
  if (!move_by_words(content, from, to, n)) {
    before_store(content, to, n);
    return;
  }
  const bool up = to > from;
  const uint64_t e = (up ? to - from : from - to) / fingerprint_word_size;
  const WordShift shift{up, e, up ? power(e) : inverse_power(e)};
  const uint64_t whole_first = word_count(to);
  const uint64_t whole_end = (to + n) / fingerprint_word_size;
  const uint64_t chunks_first = (whole_first + chunk_words - 1) / chunk_words;
  const uint64_t chunks_end = whole_end / chunk_words;
  if (chunks_first >= chunks_end) {
    // No chunk wholly covered: one run, or two in neighbouring chunks.
    const uint64_t middle = std::min(whole_end, (whole_first / chunk_words + 1) * chunk_words);
    shift_run(content, shift, whole_first, middle);
    shift_run(content, shift, middle, whole_end);
  } else {
    shift_run(content, shift, whole_first, chunks_first * chunk_words);
    shift_whole_chunks(content, shift, chunks_first, chunks_end);
    shift_run(content, shift, chunks_end * chunk_words, whole_end);
  }
  pending_.assign(2, 0);
  if (whole_first * fingerprint_word_size > to) {
    pending_[0] = settled_share(content, whole_first - 1, whole_first);
  }
  if (whole_end * fingerprint_word_size < to + n) {
    pending_[1] = settled_share(content, whole_end, whole_end + 1);
  }
}

// The words run_first..run_end-1, inside one chunk, shifted.
void ContentFingerprint::shift_run(const ContentView& content, const WordShift& shift,
                                   uint64_t run_first, uint64_t run_end) {
  if (run_first >= run_end) return;
  const uint64_t e = shift.places;
  const uint64_t before = chunk_part_share(content, run_first, run_end);
  uint64_t source = 0;
  if (run_end - run_first <= 2 * e) {
    source = shift.up ? words_share(content, run_first - e, run_end - e)
                      : words_share(content, run_first + e, run_end + e);
  } else if (shift.up) {
    source = before - words_share(content, run_end - e, run_end) +
             words_share(content, run_first - e, run_first);
  } else {
    source = before - words_share(content, run_first, run_first + e) +
             words_share(content, run_end, run_end + e);
  }
  add_to_chunk(run_first / chunk_words, source * shift.factor - before);
}

// The chunks first_chunk..end_chunk-1, each wholly covered, shifted. Their edges lie 512 places
// apart, so the edges' place factors step by R^512.
void ContentFingerprint::shift_whole_chunks(const ContentView& content, const WordShift& shift,
                                            uint64_t first_chunk, uint64_t end_chunk) {
  const uint64_t back = shift.up ? shift.places : 0;
  uint64_t edge_power = power(first_chunk * chunk_words - back);
  // The e words that leave chunk j's run at its first edge, or enter it there.
  const auto next_edge = [&](uint64_t j) {
    const uint64_t start = j * chunk_words - back;
    uint64_t sum = 0;
    uint64_t p = edge_power;
    for (uint64_t i = 0; i < shift.places; ++i, p *= place_factor) {
      sum += mix(word_of(content, start + i)) * p;
    }
    edge_power *= powers_low[chunk_words];
    return sum;
  };
  uint64_t first_edge = next_edge(first_chunk);
  for (uint64_t j = first_chunk; j < end_chunk; ++j) {
    const uint64_t end_edge = next_edge(j + 1);
    const uint64_t before = chunks_[j];
    const uint64_t source =
        shift.up ? before - end_edge + first_edge : before - first_edge + end_edge;
    add_to_chunk(j, source * shift.factor - before);
    first_edge = end_edge;
  }
}

void ContentFingerprint::after_move(const ContentView& content, uint64_t from, uint64_t to,
                                    uint64_t n) {
  if (!move_by_words(content, from, to, n)) {
    after_store(content, to, n);
    return;
  }
  const uint64_t whole_first = word_count(to);
  const uint64_t whole_end = (to + n) / fingerprint_word_size;
  if (whole_first * fingerprint_word_size > to && whole_first - 1 < settled_) {
    const uint64_t k = whole_first - 1;
    add_to_chunk(k / chunk_words, settled_share(content, k, k + 1) - pending_[0]);
  }
  if (whole_end * fingerprint_word_size < to + n && whole_end < settled_) {
    add_to_chunk(whole_end / chunk_words,
                 settled_share(content, whole_end, whole_end + 1) - pending_[1]);
  }
}

}  // namespace nw::store
