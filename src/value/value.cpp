#include "value/value.h"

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
  if (x_nan || y_nan) return x_nan == y_nan ? 0 : (x_nan ? 1 : -1);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int compare_byte_runs(const std::string& a, const std::string& b, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

int compare_lengths(size_t a, size_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

Value::Value(long long v) {
  if (v >= integer_min && v <= integer_max) {
    kind_ = Kind::integer;
    int_ = static_cast<int32_t>(v);
  } else {
    kind_ = Kind::floating;
    float_ = static_cast<double>(v);
  }
}

Value::Value(unsigned long long v) {
  if (v <= static_cast<unsigned long long>(integer_max)) {
    kind_ = Kind::integer;
    int_ = static_cast<int32_t>(v);
  } else {
    kind_ = Kind::floating;
    float_ = static_cast<double>(v);
  }
}

Value::Value(std::string_view text) : kind_(Kind::sequence), seq_(new SequenceStorage()) {
  seq_->bytes.assign(text.data(), text.size());
}

// Copies the kind and the payload's bytes, whichever member of the payload is in use.
void Value::copy_payload(const Value& other) noexcept {
  kind_ = other.kind_;
  std::memcpy(&float_, &other.float_, sizeof float_);
}

Value::Value(const Value& other) noexcept {
  copy_payload(other);
  if (kind_ == Kind::sequence) ++seq_->refs;
}

Value::Value(Value&& other) noexcept {
  copy_payload(other);
  other.kind_ = Kind::integer;
  other.int_ = 0;
}

Value& Value::operator=(const Value& other) noexcept {
  if (this == &other) return *this;
  Value copy(other);
  *this = std::move(copy);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  release();
  copy_payload(other);
  other.kind_ = Kind::integer;
  other.int_ = 0;
  return *this;
}

Value::~Value() {
  release();
}

// Drops this holder's share. Storage whose last holder goes is freed without recursion:
// nested sequences that die with it are collected in a work list (texts, which hold no
// nested values, are freed on the spot, so the common case allocates nothing).
void Value::release() noexcept {
  if (kind_ != Kind::sequence) return;
  SequenceStorage* storage = seq_;
  kind_ = Kind::integer;
  int_ = 0;
  if (--storage->refs != 0) return;
  std::vector<SequenceStorage*> pending;
  for (;;) {
    for (Value& item : storage->items) {
      if (item.kind_ != Kind::sequence) continue;
      SequenceStorage* child = item.seq_;
      item.kind_ = Kind::integer;
      item.int_ = 0;
      if (--child->refs != 0) continue;
      if (child->items.empty()) {
        delete child;
      } else {
        pending.push_back(child);
      }
    }
    delete storage;
    if (pending.empty()) return;
    storage = pending.back();
    pending.pop_back();
  }
}

SequenceStorage& Value::unshared() {
  if (seq_->refs > 1) {
    auto* copy = new SequenceStorage();
    copy->as_bytes = seq_->as_bytes;
    copy->bytes = seq_->bytes;
    copy->items = seq_->items;
    --seq_->refs;
    seq_ = copy;
  }
  return *seq_;
}

Value Value::sequence_of(std::initializer_list<Value> elements) {
  Value result = empty_sequence();
  for (const Value& e : elements) result.seq_->push_back(e);
  return result;
}

Value Value::sequence_of(std::vector<Value> elements) {
  Value result = empty_sequence();
  bool all_bytes = true;
  for (const Value& e : elements) all_bytes = all_bytes && is_byte_integer(e);
  if (all_bytes) {
    for (const Value& e : elements) result.seq_->bytes.push_back(static_cast<char>(e.int_));
  } else {
    result.seq_->as_bytes = false;
    result.seq_->items = std::move(elements);
  }
  return result;
}

Value Value::zeros(size_t n) {
  Value result = empty_sequence();
  result.seq_->bytes.assign(n, '\0');
  return result;
}

Value Value::empty_sequence() {
  return Value(new SequenceStorage());
}

Value Value::text(const uint8_t* bytes, size_t n) {
  Value result = empty_sequence();
  result.seq_->bytes.assign(reinterpret_cast<const char*>(bytes), n);
  return result;
}

size_t Value::length() const noexcept {
  return seq_->size();
}

Value Value::element(size_t k) const {
  if (seq_->as_bytes)
    return Value(static_cast<int>(static_cast<unsigned char>(seq_->bytes[k - 1])));
  return seq_->items[k - 1];
}

void Value::set_element(size_t k, Value v) {
  SequenceStorage& s = unshared();
  if (s.as_bytes && is_byte_integer(v)) {
    s.bytes[k - 1] = static_cast<char>(v.int_);
    return;
  }
  if (s.as_bytes) s.widen();
  s.items[k - 1] = std::move(v);
}

void Value::append(Value v) {
  unshared().push_back(std::move(v));
}

void Value::prepend(Value v) {
  SequenceStorage& s = unshared();
  if (s.as_bytes && is_byte_integer(v)) {
    s.bytes.insert(s.bytes.begin(), static_cast<char>(v.int_));
    return;
  }
  if (s.as_bytes) s.widen();
  s.items.insert(s.items.begin(), std::move(v));
}

bool Value::is_byte_text() const noexcept {
  return is_sequence() && seq_->as_bytes;
}

std::string_view Value::text_bytes() const noexcept {
  return seq_->bytes;
}

namespace {

// Freed storage blocks kept for reuse: the scans make and drop texts at a high rate. The list is
// never destroyed, because Values with static storage duration may be released after every
// thread-local object is gone.
constexpr size_t pooled_blocks = 4096;

std::vector<void*>& free_storage_blocks() {
  thread_local std::vector<void*>* blocks = [] {
    auto* list = new std::vector<void*>();
    list->reserve(pooled_blocks);
    return list;
  }();
  return *blocks;
}

}  // namespace

void* SequenceStorage::operator new(size_t size) {
  std::vector<void*>& blocks = free_storage_blocks();
  if (blocks.empty()) return ::operator new(size);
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
  items.reserve(bytes.size() + 1);
  for (char c : bytes) items.emplace_back(static_cast<int>(static_cast<unsigned char>(c)));
  std::string().swap(bytes);
  as_bytes = false;
}

// Walks both sequences in place with an explicit stack of open levels. The first 32 levels
// live on the machine stack; only deeper nesting spills into a heap vector.
int compare(const Value& a, const Value& b) noexcept {
  if (a.is_atom() || b.is_atom()) {
    if (a.is_atom() && b.is_atom()) return compare_numbers(a, b);
    return a.is_atom() ? -1 : 1;
  }
  struct Level {
    const SequenceStorage* x;
    const SequenceStorage* y;
    size_t i;
  };
  constexpr size_t inline_levels = 32;
  Level inline_stack[inline_levels];
  std::vector<Level> deep_stack;
  size_t depth = 0;
  auto push = [&](const SequenceStorage* x, const SequenceStorage* y) {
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

  push(a.seq_, b.seq_);
  while (depth > 0) {
    Level& level = top();
    const SequenceStorage& x = *level.x;
    const SequenceStorage& y = *level.y;
    const size_t n = std::min(x.size(), y.size());
    bool descended = false;
    if (level.x == level.y) {
      level.i = n;  // the same storage: every element is equal
    } else if (x.as_bytes && y.as_bytes) {
      const int c = compare_byte_runs(x.bytes, y.bytes, level.i, n);
      if (c != 0) return c;
      level.i = n;
    }
    while (level.i < n) {
      const size_t i = level.i++;
      if (x.as_bytes || y.as_bytes) {
        // One side holds plain integers 0..255; the other side's element decides.
        const bool left_bytes = x.as_bytes;
        const Value& other = left_bytes ? y.items[i] : x.items[i];
        const Value byte(
            static_cast<int>(static_cast<unsigned char>(left_bytes ? x.bytes[i] : y.bytes[i])));
        int c = other.is_sequence() ? -1 : compare_numbers(byte, other);
        if (!left_bytes) c = -c;
        if (c != 0) return c;
        continue;
      }
      const Value& ex = x.items[i];
      const Value& ey = y.items[i];
      if (ex.is_atom() || ey.is_atom()) {
        const int c = compare(ex, ey);  // at most one level: an atom is involved
        if (c != 0) return c;
        continue;
      }
      push(ex.seq_, ey.seq_);
      descended = true;
      break;
    }
    if (descended) continue;
    const int c = compare_lengths(x.size(), y.size());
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
    return Value(static_cast<long long>(a.as_integer()) * b.as_integer());
  }
  return Value(a.as_double() * b.as_double());
}

int64_t truncate_to_whole(const Value& atom) noexcept {
  if (atom.is_integer()) return atom.as_integer();
  const double f = atom.as_float();
  if (std::isnan(f)) return 0;
  constexpr double limit = 9223372036854775807.0;
  if (f >= limit) return std::numeric_limits<int64_t>::max();
  if (f <= -limit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(f));
}

Value slice(const Value& seq, size_t i, size_t j) {
  Value result = Value::empty_sequence();
  if (j + 1 <= i) return result;
  if (seq.is_byte_text()) {
    const std::string_view bytes = seq.text_bytes().substr(i - 1, j - i + 1);
    return Value(bytes);
  }
  std::vector<Value> items;
  items.reserve(j - i + 1);
  for (size_t k = i; k <= j; ++k) items.push_back(seq.element(k));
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
