// Packing and unpacking: the encoder, and one decoder over bytes in memory that the file readers
// and the public unpack_value share.
#include "store/pack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "store/byte_io.h"
#include "store/errors.h"
#include "store/state.h"

namespace nw::store {

namespace {

void put_le(std::string* out, uint64_t u, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void pack_whole(int64_t v, std::string* out) {
  if (v >= -small_bias && v <= small_max) {
    out->push_back(static_cast<char>(v + small_bias));
  } else if (v >= -bias16 && v < bias16) {
    out->push_back(static_cast<char>(TAG_INT16));
    put_le(out, static_cast<uint64_t>(v + bias16), int16_bytes);
  } else if (v >= -bias24 && v < bias24) {
    out->push_back(static_cast<char>(TAG_INT24));
    put_le(out, static_cast<uint64_t>(v + bias24), int24_bytes);
  } else {
    out->push_back(static_cast<char>(TAG_INT32));
    put_le(out, static_cast<uint64_t>(v + bias32), int32_bytes);
  }
}

void pack_atom(const Value& x, std::string* out) {
  if (x.is_integer()) {
    pack_whole(x.as_integer(), out);
    return;
  }
  const double f = x.as_float();
  if (f == std::trunc(f) && f >= static_cast<double>(integer_min) &&
      f <= static_cast<double>(integer_max)) {
    pack_whole(static_cast<int64_t>(f), out);
    return;
  }
  const float single = static_cast<float>(f);
  if (static_cast<double>(single) == f) {
    uint32_t bits;
    std::memcpy(&bits, &single, sizeof bits);
    out->push_back(static_cast<char>(TAG_FLOAT32));
    put_le(out, bits, float32_bytes);
  } else {
    uint64_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    out->push_back(static_cast<char>(TAG_FLOAT64));
    put_le(out, bits, float64_bytes);
  }
}

void pack_sequence_head(size_t n, std::string* out) {
  if (n <= seq8_most) {
    out->push_back(static_cast<char>(TAG_SEQ8));
    out->push_back(static_cast<char>(n));
  } else {
    out->push_back(static_cast<char>(TAG_SEQ32));
    put_le(out, n, seq32_count_bytes);
  }
}

// Writes each of the n bytes plus the small bias; true when every one is a character of one
// byte (at most small_max). Through local pointers, so that the loop runs without a branch a
// byte.
bool biased_bytes(const char* from, size_t n, char* to) {
  unsigned all_small = 1;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(from[i]);
    all_small &= static_cast<unsigned>(c <= small_max);
    to[i] = static_cast<char>(c + small_bias);
  }
  return all_small != 0;
}

void pack_byte_text(std::string_view bytes, std::string* out) {
  pack_sequence_head(bytes.size(), out);
  const size_t start = out->size();
  out->resize(start + bytes.size());
  if (biased_bytes(bytes.data(), bytes.size(), out->data() + start)) return;
  // A character of more than one byte: from the first such byte on the rest goes the general
  // way.
  size_t i = 0;
  while (static_cast<unsigned char>(bytes[i]) <= small_max) ++i;
  out->resize(start + i);
  for (char rest : bytes.substr(i)) pack_whole(static_cast<unsigned char>(rest), out);
}

uint64_t little_endian(const uint8_t* p, int bytes) {
  uint64_t u = 0;
  for (int i = 0; i < bytes; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
  return u;
}

// The text of n elements when each of the n bytes is a single-byte integer 0..239 (the common
// case: one byte per character); false otherwise, and then *out is left alone. One pass converts
// and checks at once.
bool plain_text(const uint8_t* p, size_t n, Value* out) {
  bool plain = true;
  Value text = Value::text_filled(n, [p, n, &plain](char* bytes) {
    unsigned all_small = 1;  // a local, so that the writes through bytes cannot touch it
    for (size_t i = 0; i < n; ++i) {
      const auto c = static_cast<uint8_t>(p[i] - small_bias);
      all_small &= c <= small_max;
      bytes[i] = static_cast<char>(c);
    }
    plain = all_small != 0;
  });
  if (plain) *out = std::move(text);
  return plain;
}

// The most elements a sequence with a one-byte head holds.
constexpr size_t most_texts = seq8_most;

// For the sequence with a one-byte head at p whose first `wanted` elements are sequences with
// one-byte heads too (texts): where the last of them ends, their lengths in `lengths`, when the
// only bytes behind the outer head for which `outside` holds are those heads' own (so no text
// element is one; `outside` holds for TAG_SEQ8, which starts every head); 0 otherwise. The heads
// are walked first, then one count runs over the bytes: texts are short and of varying length, and
// a loop per text would cost more in its ends than in its bytes.
template <typename Outside>
size_t short_sequences_end(const uint8_t* p, size_t n, size_t wanted, uint8_t* lengths,
                           Outside outside) {
  size_t heads_outside = 0;
  size_t i = seq8_head_size;
  for (size_t k = 0; k < wanted; ++k) {
    if (n - i < seq8_head_size || p[i] != TAG_SEQ8) return 0;
    const uint8_t length = p[i + 1];
    lengths[k] = length;
    heads_outside += 1 + (outside(length) ? 1 : 0);
    i += seq8_head_size;
    if (n - i < length) return 0;
    i += length;
  }
  // Counted in pieces small enough for a byte-wide count, which keeps the loop in byte lanes.
  constexpr size_t piece = 240;
  size_t outside_count = 0;
  for (size_t j = seq8_head_size; j < i;) {
    const size_t end = std::min(i, j + piece);
    uint8_t in_piece = 0;
    for (; j < end; ++j) in_piece += outside(p[j]) ? 1 : 0;
    outside_count += in_piece;
  }
  return outside_count == heads_outside ? i : 0;
}

// A sequence being decoded and the number of its elements still to come.
struct OpenSequence {
  std::vector<Value> elements;
  uint64_t remaining;
};

// What reading one item did: gave a complete item, opened a sequence whose elements follow, or
// met bytes that hold no packed value or end too early.
enum class Step { item, opened, failed };

// The bytes an atom's tag is followed by; 0 for a small integer, which is its tag byte alone.
size_t atom_width(int tag) {
  switch (tag) {
    case TAG_INT16:
      return int16_bytes;
    case TAG_INT24:
      return int24_bytes;
    case TAG_INT32:
      return int32_bytes;
    case TAG_FLOAT32:
      return float32_bytes;
    case TAG_FLOAT64:
      return float64_bytes;
    default:
      return 0;
  }
}

// The atom of the tag whose atom_width(tag) bytes are at p.
Value atom_value(int tag, const uint8_t* p) {
  switch (tag) {
    case TAG_INT16:
      return Value(static_cast<long long>(little_endian(p, int16_bytes)) - bias16);
    case TAG_INT24:
      return Value(static_cast<long long>(little_endian(p, int24_bytes)) - bias24);
    case TAG_INT32:
      return Value(
          static_cast<double>(static_cast<long long>(little_endian(p, int32_bytes)) - bias32));
    case TAG_FLOAT32: {
      const auto bits = static_cast<uint32_t>(little_endian(p, float32_bytes));
      float single;
      std::memcpy(&single, &bits, sizeof single);
      return Value(static_cast<double>(single));
    }
    case TAG_FLOAT64: {
      const uint64_t bits = little_endian(p, float64_bytes);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return Value(d);
    }
    default:
      return Value(tag - small_bias);
  }
}

// An integer that fits 24 bits, the commonest key, decoded without the general walk: the bytes it
// takes, or 0 when p does not start one.
size_t decode_small_integer(const uint8_t* p, size_t n, Value* out) {
  if (n > 0 && p[0] <= largest_small_tag) {
    *out = Value(p[0] - small_bias);
    return 1;
  }
  if ((n > int16_bytes && p[0] == TAG_INT16) || (n > int24_bytes && p[0] == TAG_INT24)) {
    *out = atom_value(p[0], p + 1);
    return 1 + atom_width(p[0]);
  }
  return 0;
}

// A decoding under way: the bytes, the next one to read, the furthest byte a text that was not
// plain made plain_text read, and the sequences open around the next item.
struct Decoding {
  const uint8_t* p;
  size_t n;
  std::vector<OpenSequence>& open;
  size_t i = 0;
  size_t looked_ahead = 0;
};

// Reads the sequence head whose tag b was just read: an empty sequence or a plain text is a
// complete item at once; any other sequence is opened. Element counts are checked against the
// bytes left (every element takes at least one), so nothing is reserved beyond what the bytes
// could describe.
Step read_sequence_head(Decoding& d, int b, Value* item) {
  const size_t count_bytes = b == TAG_SEQ8 ? seq8_count_bytes : seq32_count_bytes;
  if (d.n - d.i < count_bytes) return Step::failed;
  const uint64_t count = little_endian(d.p + d.i, static_cast<int>(count_bytes));
  d.i += count_bytes;
  if (count > d.n - d.i) return Step::failed;
  if (count == 0) {
    *item = Value::empty_sequence();
    return Step::item;
  }
  if (plain_text(d.p + d.i, count, item)) {
    d.i += count;
    return Step::item;
  }
  d.looked_ahead = std::max<size_t>(d.looked_ahead, d.i + count);
  OpenSequence open{{}, count};
  open.elements.reserve(std::min<uint64_t>(count, 4096));
  d.open.push_back(std::move(open));
  return Step::opened;
}

// Reads the next item into *item, or opens a sequence.
Step read_item(Decoding& d, Value* item) {
  if (d.i >= d.n) return Step::failed;
  const int b = d.p[d.i++];
  if (b >= TAG_SEQ8) return read_sequence_head(d, b, item);
  const size_t width = atom_width(b);
  if (d.n - d.i < width) return Step::failed;
  *item = atom_value(b, d.p + d.i);
  d.i += width;
  return Step::item;
}

// Puts a complete item into the sequences open around it, closing each one it completes; true
// when it completes the whole value, which is then in *item.
bool close_sequences(std::vector<OpenSequence>& open, Value* item) {
  while (!open.empty()) {
    OpenSequence& top = open.back();
    top.elements.push_back(std::move(*item));
    if (--top.remaining > 0) return false;
    *item = Value::sequence_of(std::move(top.elements));
    open.pop_back();
  }
  return true;
}

}  // namespace

// Without recursion: the sequences being decoded are kept on a stack.
size_t decode_packed(const uint8_t* p, size_t n, Value* out, size_t* examined) {
  if (const size_t small = decode_small_integer(p, n, out); small > 0) return small;
  // One stack per thread, kept between calls so that decoding allocates only for the values.
  thread_local std::vector<OpenSequence> stack;
  stack.clear();
  Decoding d{p, n, stack};
  for (;;) {
    Value item;
    const Step step = read_item(d, &item);
    if (step == Step::failed) {
      if (examined != nullptr) *examined = std::max(d.i, d.looked_ahead);
      return 0;
    }
    if (step == Step::item && close_sequences(stack, &item)) {
      *out = std::move(item);
      return d.i;
    }
  }
}

namespace {

// The length of a sequence of short texts (every contact record), or 0 when p does not start one
// (the general walk then decides): every text element then is a small integer, which is what the
// general walk checks element by element, and it gives the same length.
size_t short_texts_length(const uint8_t* p, size_t n) {
  if (n < 2 || p[0] != TAG_SEQ8) return 0;
  uint8_t lengths[most_texts];
  return short_sequences_end(p, n, p[1], lengths, [](uint8_t b) { return b >= TAG_INT16; });
}

// True when each of the n bytes is a small integer by itself (every character of a text). The
// bytes are looked at whole, without a branch for each (texts of details run to hundreds of
// bytes, and the check of a book looks at all of them), so the loop runs on vector registers.
bool all_small_integers(const uint8_t* p, size_t n) {
  uint8_t largest = 0;
  for (size_t k = 0; k < n; ++k) largest = std::max(largest, p[k]);
  return largest < TAG_INT16;
}

// The item whose tag b was just read, as the length walk takes it: an atom, or a sequence of
// small integers only (every text), is complete in one step; any other sequence is opened, its
// element count in *count. *i moves past what was taken.
Step measure_item(const uint8_t* p, size_t n, int b, size_t* i, uint64_t* count) {
  const size_t left = n - *i;
  if (b < TAG_SEQ8) {
    const size_t width = atom_width(b);
    if (left < width) return Step::failed;
    *i += width;
    return Step::item;
  }
  const size_t count_bytes = b == TAG_SEQ8 ? seq8_count_bytes : seq32_count_bytes;
  if (left < count_bytes) return Step::failed;
  *count = little_endian(p + *i, static_cast<int>(count_bytes));
  *i += count_bytes;
  if (*count > n - *i) return Step::failed;
  if (!all_small_integers(p + *i, *count)) return Step::opened;
  *i += *count;
  return Step::item;
}

// One item is complete: it may complete the sequences around it, whose elements still to come
// `remaining` holds. True when it completes the whole value.
bool count_down(std::vector<uint64_t>& remaining) {
  while (!remaining.empty()) {
    if (--remaining.back() > 0) return false;
    remaining.pop_back();
  }
  return true;
}

}  // namespace

// The same walk as decode_packed without building anything: every atom's width and every
// sequence's count checked against the bytes left, in the same order, so it accepts exactly the
// byte strings decode_packed decodes and gives the same length.
size_t packed_length(const uint8_t* p, size_t n) {
  if (const size_t texts = short_texts_length(p, n); texts > 0) return texts;
  thread_local std::vector<uint64_t> remaining;  // elements still to come, per open sequence
  remaining.clear();
  size_t i = 0;
  for (;;) {
    if (i >= n) return 0;
    const int b = p[i++];
    uint64_t count = 0;
    const Step step = measure_item(p, n, b, &i, &count);
    if (step == Step::failed) return 0;
    if (step == Step::opened) {
      remaining.push_back(count);
    } else if (count_down(remaining)) {
      return i;
    }
  }
}

// Packs without recursion: an explicit stack holds the sequences whose elements are being packed.
void pack_value_into(const Value& x, std::string* out) {
  if (x.is_atom()) {
    pack_atom(x, out);
    return;
  }
  struct Open {
    Value sequence;
    size_t next;  // 1-based element to pack next
  };
  std::vector<Open> stack;
  auto open = [&](const Value& sequence) {
    if (sequence.is_byte_text()) {
      pack_byte_text(sequence.text_bytes(), out);
      return;
    }
    pack_sequence_head(sequence.length(), out);
    stack.push_back(Open{sequence, 1});
  };
  open(x);
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next > top.sequence.length()) {
      stack.pop_back();
      continue;
    }
    const Value element = top.sequence.element(top.next++);
    if (element.is_atom()) {
      pack_atom(element, out);
    } else {
      open(element);
    }
  }
}

std::string pack_value(const Value& x) {
  std::string out;
  pack_value_into(x, &out);
  return out;
}

namespace {

// Where the first `wanted` elements of a sequence of `count` elements at p end, when those
// elements are plain texts (their lengths then are in `lengths`); 0 otherwise.
size_t plain_texts_layout(const uint8_t* p, size_t n, size_t count, size_t wanted,
                          uint8_t* lengths) {
  if (count > most_texts || n < 2 || p[0] != TAG_SEQ8 || p[1] != count) return 0;
  return short_sequences_end(p, n, wanted, lengths, [](uint8_t b) {
    return static_cast<uint8_t>(b - small_bias) > small_max;
  });
}

// Writes the n characters of the plain text at `bytes` (each stored plus the small bias).
void copy_plain_text(const uint8_t* bytes, size_t n, char* to) {
  for (size_t j = 0; j < n; ++j) to[j] = static_cast<char>(bytes[j] - small_bias);
}

}  // namespace

bool read_plain_texts(const uint8_t* p, size_t n, size_t count, std::span<std::string> texts) {
  uint8_t lengths[most_texts];
  const size_t wanted = std::min(texts.size(), count);
  if (plain_texts_layout(p, n, count, wanted, lengths) == 0) return false;
  const uint8_t* bytes = p + 2 * seq8_head_size;  // after the outer head and the first text's
  for (size_t k = 0; k < wanted; ++k) {
    texts[k].resize(lengths[k]);
    // Through a local pointer, so that the writes cannot be taken to change the string.
    copy_plain_text(bytes, lengths[k], texts[k].data());
    bytes += lengths[k] + seq8_head_size;
  }
  return true;
}

bool read_plain_texts_joined(const uint8_t* p, size_t n, size_t count, char separator,
                             std::string* joined) {
  uint8_t lengths[most_texts];
  const size_t packed = plain_texts_layout(p, n, count, count, lengths);
  if (packed == 0) return false;
  // Each head of two bytes becomes one separator: the joined texts are shorter than their bytes.
  const size_t start = joined->size();
  const size_t length = packed - seq8_head_size - count * (seq8_head_size - 1);
  // Texts are short, and a loop per text costs more in its ends than in its bytes. So when the
  // bytes read past the last text stay inside the n bytes, each text is copied in whole chunks
  // of 16 (one vector instruction each), into room that ends 16 bytes beyond the joined texts:
  // a chunk that runs past its text writes where the next text and separator go, and they
  // overwrite it.
  constexpr size_t chunk = 16;
  const bool by_chunks = n - packed >= chunk;
  joined->resize(start + length + (by_chunks ? chunk : 0));
  char* to = joined->data() + start;
  const uint8_t* bytes = p + 2 * seq8_head_size;  // after the outer head and the first text's
  for (size_t k = 0; k < count; ++k) {
    if (by_chunks) {
      for (size_t j = 0; j < lengths[k]; j += chunk) copy_plain_text(bytes + j, chunk, to + j);
    } else {
      copy_plain_text(bytes, lengths[k], to);
    }
    to += lengths[k];
    *to++ = separator;
    bytes += lengths[k] + seq8_head_size;
  }
  joined->resize(start + length);
  return true;
}

bool decode_value_before(uint64_t end, Value* out) {
  DatabaseFile& f = current_database();
  const uint64_t start = f.position;
  end = std::min(end, f.logical_size());
  if (start >= end) return false;
  // A packed value decodes the same from any buffer that holds all of it, so each case reads in
  // place when it can: a batch can collect megabytes in the tail, and copying them for every
  // probe of a search would make a batch quadratic.
  size_t used = 0;
  if (start >= f.size) {
    const auto* tail = reinterpret_cast<const uint8_t*>(f.tail.data()) + (start - f.size);
    used = decode_packed(tail, end - start, out);
  } else {
    used = decode_packed(f.map.data + start, std::min(end, f.size) - start, out);
    if (used == 0 && end > f.size) {
      // The value reaches into bytes the running operation appended: decode a joined copy.
      const std::string copied = read_bytes(end - start);
      used = decode_packed(reinterpret_cast<const uint8_t*>(copied.data()), copied.size(), out);
    }
  }
  f.position = start + used;
  return used > 0;
}

bool value_fits_before(uint64_t end) {
  DatabaseFile& f = current_database();
  const uint64_t start = f.position;
  end = std::min(end, f.logical_size());
  if (start >= end) return false;
  size_t used = 0;
  if (end <= f.size) {
    used = packed_length(f.map.data + start, end - start);
  } else {
    const std::string copied = read_bytes(end - start);
    used = packed_length(reinterpret_cast<const uint8_t*>(copied.data()), copied.size());
  }
  f.position = start + used;
  return used > 0;
}

bool unpack_value_here(Value* out) {
  const uint32_t start = current_position();
  if (decode_value_before(current_database().logical_size(), out)) return true;
  record_error(damaged_packed_value, "unpack_value", Value::sequence_of({Value(start)}));
  return false;
}

bool unpack_value(std::string_view bytes, Value* out) {
  Value decoded;
  const size_t used =
      decode_packed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &decoded);
  if (used == 0 || used != bytes.size()) return false;
  *out = std::move(decoded);
  return true;
}

}  // namespace nw::store
