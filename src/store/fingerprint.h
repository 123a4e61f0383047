// The fingerprint of a database's content: a 64-bit function of its bytes and their number
// alone, which binds a journal to the content it was written for (journal.h).
//
// The content is read as 8-byte little-endian words at positions 0, 8, 16, ... (the last one
// padded with zeros); the fingerprint is the sum, wrapping modulo 2^64, of mix(word k) * R^k
// over its words plus a mix of its length. mix is a strong avalanche (a bijection) and R an odd
// constant of multiplicative order 2^62, so R^k differs for every place a file can have: each
// term behaves as a random 64-bit value of (k, word), a single changed word always changes the
// sum, and two contents with different bytes or lengths share a fingerprint with a chance of
// about 2^-64. The one weaker case is two words exchanged d places apart: R^d - 1 is divisible
// by 2^(2+v), 2^v the largest power of two dividing d, so the chance is about 2^-(62-v) (at
// worst 2^-34, for words 2 GiB apart).
// Since it is a sum over words, a change of n bytes updates it in O(n): subtract the share of
// the words the change falls into, store, add their new share. Since a word's place enters only
// as the factor R^k, words moved by d places as a whole keep their sum times R^d: the running
// fingerprint (ContentFingerprint) keeps the sum of every 4 KiB chunk, so a move by whole words
// updates each chunk it covers in O(1), whatever the number of bytes moved.
#pragma once

#include <cstdint>
#include <vector>

namespace nw::store {

// Content seen as a head followed by a tail, `length` bytes in all; bytes beyond the head and the
// tail (up to length) read as zeros. A database's content is its map and its tail; a candidate
// for recovery is a file's bytes, zero-extended or cut to the size the journal names.
struct ContentView {
  const uint8_t* head = nullptr;
  uint64_t head_size = 0;
  const uint8_t* tail = nullptr;
  uint64_t tail_size = 0;
  uint64_t length = 0;
};

inline constexpr uint64_t fingerprint_word_size = 8;

// Spreads every bit of h over every bit of the result (a bijection of 64-bit values): the mix
// that the fingerprint's shares and the journal's checksums end with.
inline uint64_t avalanche(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  return h ^ (h >> 33);
}

// The number of words of content `length` bytes long.
inline uint64_t word_count(uint64_t length) {
  return (length + fingerprint_word_size - 1) / fingerprint_word_size;
}

// Word k of the content (zero-padded beyond its length).
uint64_t word_of(const ContentView& content, uint64_t k);
// The share of word k with the given value, and the share of the length.
uint64_t word_share(uint64_t k, uint64_t word);
uint64_t length_share(uint64_t length);
// The share of the words first..end-1 (those inside the content's length only).
uint64_t words_share(const ContentView& content, uint64_t first, uint64_t end);
// The share of the words that bytes position..position+n-1 fall into (n may be 0: none).
uint64_t range_share(const ContentView& content, uint64_t position, uint64_t n);
// The whole fingerprint: one pass over the content.
uint64_t fingerprint_of(const ContentView& content);

// The fingerprint that journals of the previous format (magic NWJRNL02) name: the same sum of
// word shares and the same length share, but each word's share is the avalanche of the word
// offset by a key of its place (k * 0x9E3779B97F4A7C15 + 0xD1B54A32D192ED03). Kept only so that a
// journal left by a build of that format is bound to its file as that build bound it; nothing
// new is ever written with it.
uint64_t previous_word_share(uint64_t k, uint64_t word);
uint64_t previous_fingerprint_of(const ContentView& content);

// The fingerprint of a content that changes, kept up to date by the changes' callers: each store
// is announced before it is made (with the content as it is) and after (with the content as it
// became), and so is each move. It keeps the share of every chunk of 512 words (8 bytes of
// memory per 4 KiB of content), so that moving a range by whole words, as the FreeList's and the
// IndexDirectory's tails move, costs a few word shares per chunk moved and the shares of at most
// two partly moved chunks (the smaller side of each), not the share of every moved word.
// The words appended since the value was last asked for are not yet in the shares: a store into
// them costs nothing, and they are taken once, when the value is asked for (an appended record
// is written piece by piece but read once).
class ContentFingerprint {
 public:
  bool known() const { return known_; }
  // The fingerprint of the content, which every change since compute() was announced for.
  uint64_t value(const ContentView& content);
  // One pass over the content.
  void compute(const ContentView& content);
  // Unknown until the next compute (after a roll-back, whose stores are not announced).
  void forget();

  // A store of n bytes at position, which may lengthen the content (never shorten it).
  void before_store(const ContentView& content, uint64_t position, uint64_t n);
  void after_store(const ContentView& content, uint64_t position, uint64_t n);
  // A move of n bytes from `from` to `to`, both ranges inside the content.
  void before_move(const ContentView& content, uint64_t from, uint64_t to, uint64_t n);
  void after_move(const ContentView& content, uint64_t from, uint64_t to, uint64_t n);

 private:
  // A move by whole words: up (to higher places) or down, by `places`, and the factor (R^places
  // or R^-places) that turns a run's share before the move into its share after.
  struct WordShift {
    bool up;
    uint64_t places;
    uint64_t factor;
  };
  void add_to_chunk(uint64_t chunk, uint64_t delta);
  // Takes the whole words from settled_ to the content's last whole word into the shares.
  void settle(const ContentView& content);
  // The share of the words first..end-1 that are settled.
  uint64_t settled_share(const ContentView& content, uint64_t first, uint64_t end) const;
  uint64_t chunk_part_share(const ContentView& content, uint64_t run_first, uint64_t run_end) const;
  bool move_by_words(const ContentView& content, uint64_t from, uint64_t to, uint64_t n) const;
  void shift_run(const ContentView& content, const WordShift& shift, uint64_t run_first,
                 uint64_t run_end);
  void shift_whole_chunks(const ContentView& content, const WordShift& shift, uint64_t first_chunk,
                          uint64_t end_chunk);

  // A store into at most this many words keeps their values, not their shares, before it.
  static constexpr uint64_t few_words = 8;

  std::vector<uint64_t> chunks_;
  // Before a store or move: the shares of the words it covers, per chunk from pending_first_ on,
  // or (a store into few words) the words themselves from pending_word_ on.
  std::vector<uint64_t> pending_;
  uint64_t pending_first_ = 0;
  uint64_t pending_word_ = 0;
  uint64_t pending_words_[few_words] = {};
  uint64_t pending_count_ = 0;
  // The shares of the words below settled_ (every whole word of the content when the value was
  // last asked for), without the length's.
  uint64_t value_ = 0;
  uint64_t settled_ = 0;
  bool known_ = false;
};

}  // namespace nw::store
