#include "store/pack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "store/byte_io.h"
#include "store/state.h"

namespace nw::store {

namespace {

constexpr int64_t bias16 = 32768;
constexpr int64_t bias24 = 8388608;
constexpr int64_t bias32 = 2147483648LL;
constexpr int small_bias = 9;
constexpr int small_max = 239;

void put_le(std::string* out, uint64_t u, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void pack_whole(int64_t v, std::string* out) {
  if (v >= -small_bias && v <= small_max) {
    out->push_back(static_cast<char>(v + small_bias));
  } else if (v >= -bias16 && v < bias16) {
    out->push_back(static_cast<char>(TAG_INT16));
    put_le(out, static_cast<uint64_t>(v + bias16), 2);
  } else if (v >= -bias24 && v < bias24) {
    out->push_back(static_cast<char>(TAG_INT24));
    put_le(out, static_cast<uint64_t>(v + bias24), 3);
  } else {
    out->push_back(static_cast<char>(TAG_INT32));
    put_le(out, static_cast<uint64_t>(v + bias32), 4);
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
    put_le(out, bits, 4);
  } else {
    uint64_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    out->push_back(static_cast<char>(TAG_FLOAT64));
    put_le(out, bits, 8);
  }
}

void pack_sequence_head(size_t n, std::string* out) {
  if (n <= 255) {
    out->push_back(static_cast<char>(TAG_SEQ8));
    out->push_back(static_cast<char>(n));
  } else {
    out->push_back(static_cast<char>(TAG_SEQ32));
    put_le(out, n, 4);
  }
}

void pack_byte_text(std::string_view bytes, std::string* out) {
  pack_sequence_head(bytes.size(), out);
  for (char c : bytes) pack_whole(static_cast<unsigned char>(c), out);
}

// Bytes between the current position and end (never beyond the end of the file).
uint64_t left_before(uint64_t end) {
  const uint64_t position = current_database().position;
  return position < end ? std::min(bytes_left(), end - position) : 0;
}

uint64_t read_le(int bytes) {
  uint64_t u = 0;
  for (int i = 0; i < bytes; ++i) u |= static_cast<uint64_t>(read_byte()) << (8 * i);
  return u;
}

// A sequence being decoded and the number of its elements still to come.
struct OpenSequence {
  Value sequence;
  uint64_t remaining;
};

}  // namespace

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

bool decode_value_before(uint64_t end, Value* out) {
  static std::vector<OpenSequence> stack;
  stack.clear();
  auto have = [end](uint64_t n) { return left_before(end) >= n; };
  auto fail = [&]() {
    stack.clear();
    return false;
  };
  for (;;) {
    if (!have(1)) return fail();
    const int b = read_byte();
    Value item;
    bool complete = true;
    if (b <= 248) {
      item = Value(b - small_bias);
    } else if (b == TAG_INT16) {
      if (!have(2)) return fail();
      item = Value(static_cast<long long>(read_le(2)) - bias16);
    } else if (b == TAG_INT24) {
      if (!have(3)) return fail();
      item = Value(static_cast<long long>(read_le(3)) - bias24);
    } else if (b == TAG_INT32) {
      if (!have(4)) return fail();
      item = Value(static_cast<double>(static_cast<long long>(read_word()) - bias32));
    } else if (b == TAG_FLOAT32) {
      if (!have(4)) return fail();
      const auto bits = static_cast<uint32_t>(read_le(4));
      float single;
      std::memcpy(&single, &bits, sizeof single);
      item = Value(static_cast<double>(single));
    } else if (b == TAG_FLOAT64) {
      if (!have(8)) return fail();
      const uint64_t bits = read_le(8);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      item = Value(d);
    } else {
      const int count_bytes = b == TAG_SEQ8 ? 1 : 4;
      if (!have(count_bytes)) return fail();
      const uint64_t n = read_le(count_bytes);
      // Every element takes at least one byte, so a count beyond the rest of the file is damage.
      if (n > left_before(end)) return fail();
      if (n > 0) {
        stack.push_back(OpenSequence{Value::empty_sequence(), n});
        complete = false;
      } else {
        item = Value::empty_sequence();
      }
    }
    while (complete) {
      if (stack.empty()) {
        *out = std::move(item);
        return true;
      }
      OpenSequence& top = stack.back();
      top.sequence.append(std::move(item));
      if (--top.remaining > 0) break;
      item = std::move(top.sequence);
      stack.pop_back();
    }
  }
}

bool unpack_value(Value* out) {
  const uint32_t start = current_position();
  if (decode_value_before(current_database().logical_size(), out)) return true;
  record_error(906, "damaged packed value", "unpack_value", Value::sequence_of({Value(start)}));
  return false;
}

}  // namespace nw::store
