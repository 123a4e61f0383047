/*
 * Builds, shares, edits, orders and calculates with values that are either a number or a sequence.
 * Short texts lie inside the value itself; longer ones and mixed sequences use counted storage
 * that copies share, and the editing methods go through unshared first so that a change stays with
 * one holder. Storage keeps its elements as plain bytes until one outside 0 to 255 arrives, then
 * as a list of values. Editing never turns that list back into bytes, so equal sequences can
 * differ in form and compare handles both. Positions count from 1, and the caller must keep them
 * within the length.
 */
#include <namewell/value.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace nw {

namespace {

bool is_byte_integer(const Value& v) noexcept {
  return v.is_integer() && v.as_integer() >= 0 && v.as_integer() <= 255;
}

int compare_numbers(const Value& a, const Value& b) noexcept {
  if (a.is_integer() && b.is_integer()) {
    return a.as_integer() < b.as_integer() ? -1 : (a.as_integer() > b.as_integer() ? 1 : 0);
  }
  const double x = a.as_double();
  const double y = b.as_double();
  const bool x_nan = std::isnan(x);
  const bool y_nan = std::isnan(y);
  // NaN equals NaN and sorts after every other number. Without this rule all comparisons with NaN
  // would be false and it would seem equal to everything, which is no order to sort by.
  if (x_nan || y_nan) return x_nan == y_nan ? 0 : (x_nan ? 1 : -1);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int compare_byte_runs(std::string_view a, std::string_view b, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    // Compared unsigned, because char may be signed: byte 200 must come after byte 100, not before
    // it as -56.
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

int compare_lengths(size_t a, size_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Freed storage blocks kept for reuse: the scans make and drop sequences at a high rate. The list
// is never destroyed, because Values with static storage duration may be released after every
// thread-local object is gone.
constexpr size_t pooled_blocks = 4096;

std::vector<void*>& free_storage_blocks() {
  thread_local std::vector<void*>* blocks = [] {
    auto* list = new std::vector<void*>();
    // Reserved in full here, so that the push in operator delete, which is noexcept, never has to
    // allocate.
    list->reserve(pooled_blocks);
    return list;
  }();
  return *blocks;
}

}  // namespace

Value::Value(long long v) {
  // Numbers outside the integer range become floats rather than wrapping. The arithmetic below
  // relies on this: it computes in 64 bits and lets this constructor choose the form.
  if (v >= integer_min && v <= integer_max) {
    set_integer(static_cast<int32_t>(v));
  } else {
    set_float(static_cast<double>(v));
  }
}

Value::Value(unsigned long long v) {
  if (v <= static_cast<unsigned long long>(integer_max)) {
    set_integer(static_cast<int32_t>(v));
  } else {
    set_float(static_cast<double>(v));
  }
}

Value::Value(std::string_view text) {
  if (text.size() <= inline_capacity) {
    std::memcpy(set_inline_text(text.size()), text.data(), text.size());
    return;
  }
  auto* storage = new SequenceStorage();
  storage->bytes.assign(text.data(), text.size());
  set_storage(storage);
}

Value::Value(const Value& other) noexcept {
  std::memcpy(raw_, other.raw_, sizeof raw_);
  // The raw copy duplicates the pointer too, so the new holder must be counted, or the storage
  // would be freed while still in use.
  if (holds_storage()) ++storage()->refs;
}

Value& Value::operator=(const Value& other) noexcept {
  if (this == &other) return *this;
  // The copy takes its share before the old content is given up. That matters when other is an
  // element inside this very sequence and would die with it.
  Value copy(other);
  *this = std::move(copy);
  return *this;
}

// Drops this holder's share. Storage whose last holder goes is freed without recursion:
// nested sequences that die with it are collected in a work list (texts, which hold no
// nested values, are freed on the spot, so the common case allocates nothing).
void Value::release_storage() noexcept {
  SequenceStorage* dying = storage();
  set_integer(0);
  if (--dying->refs != 0) return;
  std::vector<SequenceStorage*> pending;
  for (;;) {
    for (Value& item : dying->items) {
      if (!item.holds_storage()) continue;
      SequenceStorage* child = item.storage();
      // The item is emptied before its parent is deleted, so that destroying the items finds no
      // share to release a second time. A child listed twice with 2 references goes to 1, then to
      // 0, and is freed at the second entry.
      item.set_integer(0);
      if (--child->refs != 0) continue;
      if (child->items.empty()) {
        delete child;
      } else {
        pending.push_back(child);
      }
    }
    delete dying;
    if (pending.empty()) return;
    dying = pending.back();
    pending.pop_back();
  }
}

// Storage that only this holder uses: a text held in place moves into storage, and shared
// storage is copied.
SequenceStorage& Value::unshared() {
  if (holds_inline_text()) {
    auto* storage = new SequenceStorage();
    // The bytes must be copied out before set_storage replaces what raw_ holds.
    storage->bytes.assign(reinterpret_cast<const char*>(raw_), raw_[length_at]);
    set_storage(storage);
    return *storage;
  }
  SequenceStorage* shared = storage();
  if (shared->refs > 1) {
    auto* copy = new SequenceStorage();
    copy->as_bytes = shared->as_bytes;
    copy->bytes = shared->bytes;
    // Copies one level only: nested sequences gain a holder and stay shared until they are changed
    // themselves.
    copy->items = shared->items;
    --shared->refs;
    set_storage(copy);
    return *copy;
  }
  return *shared;
}

Value Value::sequence_of(std::initializer_list<Value> elements) {
  return sequence_of(std::vector<Value>(elements));
}

// Chooses the compact form: when every element is an integer from 0 to 255 the result is a byte
// text, otherwise a list. An empty vector passes the test and gives an empty text; a single
// element held as a float forces the list.
Value Value::sequence_of(std::vector<Value> elements) {
  bool all_bytes = true;
  for (const Value& e : elements) all_bytes = all_bytes && is_byte_integer(e);
  if (all_bytes) {
    return text_filled(elements.size(), [&elements](char* bytes) {
      for (size_t i = 0; i < elements.size(); ++i) {
        bytes[i] = static_cast<char>(elements[i].as_integer());
      }
    });
  }
  auto* storage = new SequenceStorage();
  storage->as_bytes = false;
  storage->items = std::move(elements);
  return Value(storage);
}

Value Value::zeros(size_t n) {
  Value result;
  if (n <= inline_capacity) {
    std::memset(result.set_inline_text(n), 0, n);
    return result;
  }
  auto* storage = new SequenceStorage();
  storage->bytes.assign(n, '\0');
  result.set_storage(storage);
  return result;
}

Value Value::empty_sequence() noexcept {
  Value result;
  result.set_inline_text(0);
  return result;
}

Value Value::text(const uint8_t* bytes, size_t n) {
  return Value(std::string_view(reinterpret_cast<const char*>(bytes), n));
}

// For sequences only: whatever is not a text held in place is taken to have storage.
size_t Value::length() const noexcept {
  return holds_inline_text() ? raw_[length_at] : storage()->size();
}

Value Value::element(size_t k) const {
  if (holds_inline_text()) return Value(static_cast<int>(raw_[k - 1]));
  const SequenceStorage* s = storage();
  // The step through unsigned char keeps byte 0xE9 as 233; a signed char would give -23.
  if (s->as_bytes) return Value(static_cast<int>(static_cast<unsigned char>(s->bytes[k - 1])));
  return s->items[k - 1];
}

// Stays in bytes when the new element fits, else widens the whole sequence first. Overwriting the
// last large element with a small one leaves the list form in place.
void Value::set_element(size_t k, Value v) {
  SequenceStorage& s = unshared();
  if (s.as_bytes && is_byte_integer(v)) {
    s.bytes[k - 1] = static_cast<char>(v.as_integer());
    return;
  }
  if (s.as_bytes) s.widen();
  s.items[k - 1] = std::move(v);
}

void Value::append(Value v) {
  unshared().push_back(std::move(v));
}

// Moves every present element up by one place, so the cost grows with the length, unlike append.
void Value::prepend(Value v) {
  SequenceStorage& s = unshared();
  if (s.as_bytes && is_byte_integer(v)) {
    s.bytes.insert(s.bytes.begin(), static_cast<char>(v.as_integer()));
    return;
  }
  if (s.as_bytes) s.widen();
  s.items.insert(s.items.begin(), std::move(v));
}

// Tells the form, not the content: a list that holds only small integers gives false here but true
// in is_text.
bool Value::is_byte_text() const noexcept {
  return holds_inline_text() || (holds_storage() && storage()->as_bytes);
}

// The view points into this value or its storage, so it must not outlive either or be used after a
// change. Call it only when is_byte_text holds; the list form keeps its bytes empty.
std::string_view Value::text_bytes() const noexcept {
  if (holds_inline_text()) return {reinterpret_cast<const char*>(raw_), raw_[length_at]};
  return storage()->bytes;
}

void* SequenceStorage::operator new(size_t size) {
  std::vector<void*>& blocks = free_storage_blocks();
  if (blocks.empty()) return ::operator new(size);
  // A pooled block is handed out without looking at size, which is right only while every block
  // was allocated for this same type.
  void* block = blocks.back();
  blocks.pop_back();
  return block;
}

void SequenceStorage::operator delete(void* block, size_t) noexcept {
  std::vector<void*>& blocks = free_storage_blocks();
  if (blocks.size() < pooled_blocks) {
    blocks.push_back(block);
  } else {
    ::operator delete(block);
  }
}

void SequenceStorage::push_back(Value v) {
  if (as_bytes && is_byte_integer(v)) {
    bytes.push_back(static_cast<char>(v.as_integer()));
    return;
  }
  if (as_bytes) widen();
  items.push_back(std::move(v));
}

void SequenceStorage::widen() {
  // One place more than the bytes need, for the element whose arrival usually causes the widening.
  items.reserve(bytes.size() + 1);
  for (char c : bytes) items.emplace_back(static_cast<int>(static_cast<unsigned char>(c)));
  // Swapping with an empty string gives the buffer back; clear would keep its capacity.
  std::string().swap(bytes);
  as_bytes = false;
}

// Walks both sequences in place with an explicit stack of open levels. The first 32 levels
// live on the machine stack; only deeper nesting spills into a heap vector. Each level holds
// the two sequences (Values owned by the caller or by their parents' storage) and the position.
int compare(const Value& a, const Value& b) noexcept {
  // Numbers sort before sequences, whatever they hold.
  if (a.is_atom() || b.is_atom()) {
    if (a.is_atom() && b.is_atom()) return compare_numbers(a, b);
    return a.is_atom() ? -1 : 1;
  }
  struct Level {
    const Value* x;
    const Value* y;
    size_t i;
  };
  constexpr size_t inline_levels = 32;
  Level inline_stack[inline_levels];
  std::vector<Level> deep_stack;
  size_t depth = 0;
  auto push = [&](const Value* x, const Value* y) {
    const Level level{x, y, 0};
    if (depth < inline_levels) {
      inline_stack[depth] = level;
    } else {
      deep_stack.push_back(level);
    }
    ++depth;
  };
  auto top = [&]() -> Level& {
    return depth <= inline_levels ? inline_stack[depth - 1] : deep_stack.back();
  };
  auto pop = [&]() {
    if (depth > inline_levels) deep_stack.pop_back();
    --depth;
  };

  push(&a, &b);
  while (depth > 0) {
    // This reference may point into deep_stack, so it must not be used after a push, which can
    // move the vector. The position is therefore advanced before descending.
    Level& level = top();
    const Value& x = *level.x;
    const Value& y = *level.y;
    const size_t x_length = x.length();
    const size_t y_length = y.length();
    const size_t n = std::min(x_length, y_length);
    const bool x_bytes = x.is_byte_text();
    const bool y_bytes = y.is_byte_text();
    bool descended = false;
    // Skipping the elements agrees with comparing them only because NaN counts as equal to itself.
    if (x.holds_storage() && y.holds_storage() && x.storage() == y.storage()) {
      level.i = n;  // the same storage: every element is equal
    } else if (x_bytes && y_bytes) {
      const int c = compare_byte_runs(x.text_bytes(), y.text_bytes(), level.i, n);
      if (c != 0) return c;
      level.i = n;
    }
    while (level.i < n) {
      const size_t i = level.i++;
      if (x_bytes || y_bytes) {
        // One side holds plain integers 0..255; the other side's element decides.
        const Value& other = x_bytes ? y.storage()->items[i] : x.storage()->items[i];
        const Value byte(
            static_cast<int>(static_cast<unsigned char>((x_bytes ? x : y).text_bytes()[i])));
        // A number sorts before a sequence, hence -1. The result is from the byte side's view and
        // is turned round when that side is y: for x = {70, 300} and y = "FA", 65 against 300
        // gives -1, so x is greater.
        int c = other.is_sequence() ? -1 : compare_numbers(byte, other);
        if (!x_bytes) c = -c;
        if (c != 0) return c;
        continue;
      }
      const Value& ex = x.storage()->items[i];
      const Value& ey = y.storage()->items[i];
      if (ex.is_atom() || ey.is_atom()) {
        const int c = compare(ex, ey);  // at most one level: an atom is involved
        if (c != 0) return c;
        continue;
      }
      push(&ex, &ey);
      descended = true;
      break;
    }
    if (descended) continue;
    // All common elements were equal, so the shorter sequence comes first: "ab" before "abc". On
    // equal lengths the parent level goes on after this pair.
    const int c = compare_lengths(x_length, y_length);
    if (c != 0) return c;
    pop();
  }
  return 0;
}

Value add(const Value& a, const Value& b) {
  if (a.is_integer() && b.is_integer()) {
    return Value(static_cast<long long>(a.as_integer()) + b.as_integer());
  }
  return Value(a.as_double() + b.as_double());
}

Value subtract(const Value& a, const Value& b) {
  if (a.is_integer() && b.is_integer()) {
    return Value(static_cast<long long>(a.as_integer()) - b.as_integer());
  }
  return Value(a.as_double() - b.as_double());
}

Value multiply(const Value& a, const Value& b) {
  if (a.is_integer() && b.is_integer()) {
    // The product of two 32-bit integers always fits in 64 bits, so it is exact before the
    // constructor decides on integer or float.
    return Value(static_cast<long long>(a.as_integer()) * b.as_integer());
  }
  return Value(a.as_double() * b.as_double());
}

// Drops the fraction towards zero, so -2.7 gives -2. NaN gives 0 and values beyond the range give
// the nearest end, since converting them directly would be undefined.
int64_t truncate_to_whole(const Value& atom) noexcept {
  if (atom.is_integer()) return atom.as_integer();
  const double f = atom.as_float();
  if (std::isnan(f)) return 0;
  // As a double this literal rounds up to 2 to the power 63, the first value that no longer fits,
  // hence the >= below.
  constexpr double limit = 9223372036854775807.0;
  if (f >= limit) return std::numeric_limits<int64_t>::max();
  if (f <= -limit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(f));
}

Value slice(const Value& seq, size_t i, size_t j) {
  Value result = Value::empty_sequence();
  // Written without subtracting, since j - i would wrap for unsigned positions when j is below i.
  // With i = 2 and j = 4, "hello" gives "ell"; with j = 1 the result is empty.
  if (j + 1 <= i) return result;
  if (seq.is_byte_text()) {
    const std::string_view bytes = seq.text_bytes().substr(i - 1, j - i + 1);
    return Value(bytes);
  }
  std::vector<Value> items;
  items.reserve(j - i + 1);
  for (size_t k = i; k <= j; ++k) items.push_back(seq.element(k));
  // sequence_of looks at the elements again, so cutting 1 to 2 out of {65, 66, 300} gives a byte
  // text.
  return Value::sequence_of(std::move(items));
}

Value concatenate(const Value& a, const Value& b) {
  if (a.is_byte_text() && b.is_byte_text()) {
    std::string bytes(a.text_bytes());
    bytes.append(b.text_bytes());
    return Value(bytes);
  }
  std::vector<Value> items;
  items.reserve(a.length() + b.length());
  for (size_t k = 1; k <= a.length(); ++k) items.push_back(a.element(k));
  for (size_t k = 1; k <= b.length(); ++k) items.push_back(b.element(k));
  return Value::sequence_of(std::move(items));
}

bool is_text(const Value& v) noexcept {
  if (!v.is_sequence()) return false;
  if (v.is_byte_text()) return true;
  for (size_t k = 1; k <= v.length(); ++k) {
    if (!is_byte_integer(v.element(k))) return false;
  }
  return true;
}

// Fills out only on success: the list form is gathered in a local string first, so a bad element
// halfway leaves the caller's string as it was.
bool text_to_bytes(const Value& v, std::string* out) {
  if (!v.is_sequence()) return false;
  if (v.is_byte_text()) {
    out->assign(v.text_bytes());
    return true;
  }
  std::string bytes;
  bytes.reserve(v.length());
  for (size_t k = 1; k <= v.length(); ++k) {
    const Value e = v.element(k);
    if (!is_byte_integer(e)) return false;
    bytes.push_back(static_cast<char>(e.as_integer()));
  }
  *out = std::move(bytes);
  return true;
}

}  // namespace nw
