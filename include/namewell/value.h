// The dynamic Value that the record store and the address book store, compare and exchange.
//
// A Value is exactly one of three kinds: an integer (-1073741824 to 1073741823, the 31-bit
// range), a float (an IEEE 754 double) or a sequence of Values numbered from 1. A text is a
// sequence whose elements are integers 0 to 255; it is not a kind of its own.
//
// Guarantees:
// - Value semantics. Copies share a sequence's storage; the first change through one holder
//   copies it, so a change is never seen by another holder.
// - A sequence made only of the integers 0 to 255 is stored as one byte per element, and a text
//   of up to 14 bytes inside the Value itself; this is invisible to callers except through the
//   speed of texts.
// - compare() is a total order: every number before every sequence, numbers by numeric value
//   (an integer equals the float of the same value), sequences element by element with the
//   shorter first on a tie. It walks both values in place, stops at the first difference and does
//   not allocate (except for a small stack beyond 32 levels of nesting). NaN is placed after
//   every other number and equal to itself, which keeps the order total and consistent.
// - Deeply nested values are copied, compared and destroyed without recursion, so nesting depth
//   is limited only by memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace nw {

inline constexpr int64_t integer_min = -1073741824;
inline constexpr int64_t integer_max = 1073741823;

struct SequenceStorage;

class Value {
 public:
  enum class Kind : uint8_t { integer, floating, sequence };

  // The integer 0.
  Value() noexcept { set_integer(0); }
  // Whole numbers: an integer inside the range, otherwise the float of the exact value.
  Value(int v) : Value(static_cast<long long>(v)) {}
  Value(long v) : Value(static_cast<long long>(v)) {}
  Value(long long v);
  Value(unsigned v) : Value(static_cast<long long>(v)) {}
  Value(unsigned long v) : Value(static_cast<unsigned long long>(v)) {}
  Value(unsigned long long v);
  // A float, whatever its value.
  Value(double v) noexcept { set_float(v); }
  // A text: one element per byte.
  Value(const char* text) : Value(std::string_view(text)) {}
  Value(std::string_view text);
  Value(const std::string& text) : Value(std::string_view(text)) {}

  Value(const Value& other) noexcept;
  Value(Value&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.set_integer(0);
  }
  Value& operator=(const Value& other) noexcept;
  Value& operator=(Value&& other) noexcept {
    if (this == &other) return *this;
    release();
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.set_integer(0);
    return *this;
  }
  ~Value() { release(); }

  // A sequence holding the given elements in order: sequence_of({1, "ab", 2.5}).
  static Value sequence_of(std::initializer_list<Value> elements);
  static Value sequence_of(std::vector<Value> elements);
  // A sequence of n elements, each the integer 0.
  static Value zeros(size_t n);
  // The empty sequence (also the empty text).
  static Value empty_sequence() noexcept;
  // A text holding the given bytes.
  static Value text(const uint8_t* bytes, size_t n);
  // A text of n bytes that fill(char* bytes) writes in place.
  template <typename Fill>
  static Value text_filled(size_t n, Fill fill);

  Kind kind() const noexcept { return static_cast<Kind>(raw_[kind_at]); }
  bool is_integer() const noexcept { return kind() == Kind::integer; }
  bool is_float() const noexcept { return kind() == Kind::floating; }
  bool is_atom() const noexcept { return kind() != Kind::sequence; }
  bool is_sequence() const noexcept { return kind() == Kind::sequence; }

  // The number held by an integer or a float. Only for atoms.
  int32_t as_integer() const noexcept { return load<int32_t>(); }
  double as_float() const noexcept { return load<double>(); }
  double as_double() const noexcept { return is_integer() ? as_integer() : as_float(); }

  // Sequences only.
  size_t length() const noexcept;
  // Element k, 1 <= k <= length().
  Value element(size_t k) const;
  // Replaces element k, 1 <= k <= length(); copies shared storage first.
  void set_element(size_t k, Value v);
  void append(Value v);
  void prepend(Value v);

  // True when the sequence is a text held one byte per element; then text_bytes() views it.
  bool is_byte_text() const noexcept;
  std::string_view text_bytes() const noexcept;

 private:
  friend int compare(const Value& a, const Value& b) noexcept;

  // The 16 bytes of a Value: a number or a storage pointer in the first 8, or a text of up to
  // 14 bytes held in place (no storage, nothing shared); the text's length, or `in_storage`, in
  // byte 14; the kind in byte 15. The fields are read and written with memcpy, which compiles
  // to plain loads and stores.
  static constexpr size_t inline_capacity = 14;
  static constexpr size_t length_at = 14;
  static constexpr size_t kind_at = 15;
  static constexpr uint8_t in_storage = 255;

  explicit Value(SequenceStorage* storage) noexcept { set_storage(storage); }
  template <typename T>
  T load() const noexcept {
    T v;
    std::memcpy(&v, raw_, sizeof v);
    return v;
  }
  template <typename T>
  void store(T v) noexcept {
    std::memcpy(raw_, &v, sizeof v);
  }
  void set_kind(Kind kind) noexcept { raw_[kind_at] = static_cast<unsigned char>(kind); }
  void set_integer(int32_t v) noexcept {
    store(v);
    set_kind(Kind::integer);
  }
  void set_float(double v) noexcept {
    store(v);
    set_kind(Kind::floating);
  }
  void set_storage(SequenceStorage* storage) noexcept {
    store(storage);
    raw_[length_at] = in_storage;
    set_kind(Kind::sequence);
  }
  // A text of n <= inline_capacity bytes held in place, its bytes not yet written.
  char* set_inline_text(size_t n) noexcept {
    raw_[length_at] = static_cast<unsigned char>(n);
    set_kind(Kind::sequence);
    return reinterpret_cast<char*>(raw_);
  }
  bool holds_storage() const noexcept { return is_sequence() && raw_[length_at] == in_storage; }
  bool holds_inline_text() const noexcept { return is_sequence() && raw_[length_at] != in_storage; }
  SequenceStorage* storage() const noexcept { return load<SequenceStorage*>(); }
  SequenceStorage& unshared();
  void release() noexcept {
    if (holds_storage()) release_storage();
  }
  void release_storage() noexcept;

  alignas(8) unsigned char raw_[16];
};

// The storage of a sequence: one byte per element while every element is an integer 0 to 255,
// otherwise a vector of Values. Shared between holders through the reference count.
struct SequenceStorage {
  uint32_t refs = 1;
  bool as_bytes = true;
  std::string bytes;
  std::vector<Value> items;

  size_t size() const noexcept { return as_bytes ? bytes.size() : items.size(); }
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size) noexcept;
  void push_back(Value v);
  void widen();  // moves the byte form into items
};

template <typename Fill>
Value Value::text_filled(size_t n, Fill fill) {
  Value result;
  if (n <= inline_capacity) {
    fill(result.set_inline_text(n));
    return result;
  }
  result = zeros(n);
  fill(result.storage()->bytes.data());
  return result;
}

// -1, 0 or 1: the total order described above.
int compare(const Value& a, const Value& b) noexcept;
inline bool equal(const Value& a, const Value& b) noexcept {
  return compare(a, b) == 0;
}

// Atom arithmetic: integers give an integer when the exact result is inside the range and a
// float holding the exact result otherwise; any float operand gives a float.
Value add(const Value& a, const Value& b);
Value subtract(const Value& a, const Value& b);
Value multiply(const Value& a, const Value& b);

// The whole number an atom stands for where an integer is needed: floats truncate toward zero.
// NaN gives 0; floats beyond the int64 range saturate.
int64_t truncate_to_whole(const Value& atom) noexcept;

// Elements i through j (1-based) as a new sequence; j = i - 1 gives the empty sequence.
Value slice(const Value& seq, size_t i, size_t j);
// The elements of a followed by those of b.
Value concatenate(const Value& a, const Value& b);

// True when v is a text: a sequence of integers 0 to 255. Copies nothing.
bool is_text(const Value& v) noexcept;
// True when v is a text; then *out receives its bytes.
bool text_to_bytes(const Value& v, std::string* out);

}  // namespace nw
