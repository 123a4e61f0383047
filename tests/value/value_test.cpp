// Unit tests of nw::Value: the three kinds and the 31-bit integer range, value semantics with
// copy on first change, the conversions at the range ends, and the total order of compare().
#include <namewell/value.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace nw {
namespace {

// NaN is unequal even to itself under ==, so it is checked through compare() and
// truncate_to_whole(), not by EXPECT_EQ on a double.
const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// The elements of a sequence as plain numbers, for readable expectations.
std::vector<double> numbers_of(const Value& seq) {
  // Elements are numbered from 1 to length(), both included. as_double() hides the kind, so 2 and
  // 2.0 look alike here; tests that care ask is_integer() on the element.
  std::vector<double> out;
  for (size_t k = 1; k <= seq.length(); ++k) out.push_back(seq.element(k).as_double());
  return out;
}

// ---------------------------------------------------------------------------------------------
// Kinds and the integer range

TEST(ValueKinds, WholeNumbersAreIntegersOnlyInsideTheThirtyOneBitRange) {
  struct Case {
    long long input;
    bool integer;
  };
  // The integers are -2^30 to 2^30 - 1, and each end is tried with its neighbour outside. The low
  // 32 bits of 4294967295 and -4294967296, read as a signed number, are -1 and 0, so cutting down
  // to 32 bits before the range check would wrongly give integers.
  const Case cases[] = {
      {0, true},
      {1073741823, true},
      {-1073741824, true},
      {1073741824, false},
      {-1073741825, false},
      {2147483647, false},
      {4294967295LL, false},
      {-4294967296LL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Value v(c.input);
    EXPECT_EQ(v.is_integer(), c.integer);
    EXPECT_EQ(v.is_float(), !c.integer);
    EXPECT_TRUE(v.is_atom());
    EXPECT_FALSE(v.is_sequence());
    // Whatever the kind, the value is exact.
    EXPECT_EQ(v.as_double(), static_cast<double>(c.input));
  }
}

TEST(ValueKinds, UnsignedWholeNumbersFollowTheSameRange) {
  EXPECT_TRUE(Value(1073741823u).is_integer());
  EXPECT_TRUE(Value(1073741824u).is_float());
  // Read as a signed 32-bit number this would be -1 and pass for an integer.
  EXPECT_EQ(Value(4294967295u).as_double(), 4294967295.0);
  EXPECT_TRUE(Value(4294967295ul).is_float());
  EXPECT_TRUE(Value(1073741824ull).is_float());
  EXPECT_TRUE(Value(5ull).is_integer());
}

TEST(ValueKinds, DoublesAreFloatsEvenWhenWhole) {
  // The argument's type sets the kind: 3.0 stays a float although 3 would be an integer.
  const Value v(3.0);
  EXPECT_TRUE(v.is_float());
  EXPECT_FALSE(v.is_integer());
  EXPECT_EQ(v.as_float(), 3.0);
  EXPECT_TRUE(Value().is_integer());
  EXPECT_EQ(Value().as_integer(), 0);
}

TEST(ValueKinds, TextsAreSequencesOfByteCodes) {
  const Value t("ab");
  ASSERT_TRUE(t.is_sequence());
  ASSERT_EQ(t.length(), 2u);
  EXPECT_TRUE(t.element(1).is_integer());
  EXPECT_EQ(t.element(1).as_integer(), 97);
  EXPECT_EQ(t.element(2).as_integer(), 98);

  // Bytes above 127 are codes 128..255, never negative; a 0 byte is an element like any other.
  const uint8_t raw[] = {0, 200, 255};
  const Value bytes = Value::text(raw, 3);
  EXPECT_EQ(numbers_of(bytes), (std::vector<double>{0, 200, 255}));
  std::string out;
  ASSERT_TRUE(text_to_bytes(bytes, &out));
  // The length is passed because the first byte is 0, at which a plain C string would end.
  EXPECT_EQ(out, std::string("\x00\xC8\xFF", 3));

  EXPECT_EQ(Value::empty_sequence().length(), 0u);
  EXPECT_EQ(Value("").length(), 0u);
  EXPECT_TRUE(equal(Value(""), Value::empty_sequence()));
}

TEST(ValueKinds, ZerosMakesASequenceOfIntegerZeros) {
  const Value z = Value::zeros(4);
  ASSERT_EQ(z.length(), 4u);
  for (size_t k = 1; k <= 4; ++k) {
    EXPECT_TRUE(z.element(k).is_integer());
    EXPECT_EQ(z.element(k).as_integer(), 0);
  }
  EXPECT_EQ(Value::zeros(0).length(), 0u);
}

TEST(ValueKinds, TextToBytesAcceptsOnlySequencesOfByteIntegers) {
  std::string out = "untouched";
  // The first is no sequence; the others begin with the valid byte 97 and fail on the second
  // element, being above 255, negative, nested or fractional.
  for (const Value& not_text :
       {Value(5), Value::sequence_of({97, 256}), Value::sequence_of({97, -1}),
        Value::sequence_of({97, Value("b")}), Value::sequence_of({97, 98.5})}) {
    EXPECT_FALSE(text_to_bytes(not_text, &out));
    EXPECT_FALSE(is_text(not_text));
  }
  // Each failed call must leave out alone; a conversion that wrote as it went would have put an a
  // there.
  EXPECT_EQ(out, "untouched");

  // A sequence built element by element from byte integers is a text as well.
  Value built = Value::sequence_of({Value("x"), 1});
  // 120 is the code of x and takes the place of the nested text. What counts is what the elements
  // are now, not how the sequence was built.
  built.set_element(1, 120);
  EXPECT_TRUE(is_text(built));
  ASSERT_TRUE(text_to_bytes(built, &out));
  EXPECT_EQ(out, std::string("x\x01"));
  EXPECT_TRUE(is_text(Value::empty_sequence()));
  ASSERT_TRUE(text_to_bytes(Value::empty_sequence(), &out));
  EXPECT_EQ(out, "");
}

// ---------------------------------------------------------------------------------------------
// Value semantics

// Short texts live inside the Value and longer ones in shared storage; across that boundary a
// change through one holder must stay its own and the order must stay the byte order.
TEST(ValueSemantics, TextsOfEveryLengthAroundTheInlineLimitKeepValueSemantics) {
  // Lengths 13 to 16 follow one another so that the one byte added by append or prepend can also
  // carry a text over the inline limit.
  for (size_t n : {0, 1, 13, 14, 15, 16, 40}) {
    const std::string bytes(n, 'k');
    const Value original(bytes);
    Value changed = original;
    changed.append(Value('z'));
    Value front = original;
    front.prepend(Value('a'));
    Value replaced = original;
    // The last byte changes from k, 107, to 200. Taken as signed, 200 would be -56 and sort first,
    // so the comparison below also checks for unsigned order. An empty text has no element to
    // replace.
    if (n > 0) replaced.set_element(n, Value(200));
    std::string out;
    ASSERT_TRUE(text_to_bytes(original, &out));
    EXPECT_EQ(out, bytes) << n;
    ASSERT_TRUE(text_to_bytes(changed, &out));
    EXPECT_EQ(out, bytes + "z") << n;
    ASSERT_TRUE(text_to_bytes(front, &out));
    EXPECT_EQ(out, "a" + bytes) << n;
    EXPECT_EQ(original.length(), n);
    EXPECT_EQ(compare(original, changed), -1) << n;
    // a sorts before k, so front comes first. With n = 0 it is "a" against the empty text, where
    // the longer one comes last.
    EXPECT_EQ(compare(front, original), n == 0 ? 1 : -1) << n;
    if (n > 0) {
      EXPECT_EQ(compare(original, replaced), -1) << n;
    }
    // A text held element by element compares equal to the same bytes held compactly.
    Value widened = original;
    // The empty sequence becomes one nested element, which is no byte, so the text can no longer
    // be held compactly.
    widened.append(Value::empty_sequence());
    // After n equal bytes a nested sequence meets z, and a number comes before any sequence.
    EXPECT_EQ(compare(widened, changed), 1) << n;
    // The slice drops the nested element again and leaves the bytes alone; for n = 0 it asks for
    // elements 1 to 0, which is empty.
    EXPECT_EQ(compare(slice(widened, 1, n), original), 0) << n;
  }
}

TEST(ValueSemantics, ReplacingAnElementIsNotSeenByAnotherHolder) {
  const Value original = Value::sequence_of({1, 2, 3});
  Value copy = original;
  copy.set_element(1, 100);
  EXPECT_EQ(numbers_of(original), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(numbers_of(copy), (std::vector<double>{100, 2, 3}));

  // The other direction: the first holder changes, the copy keeps the old value.
  Value first = Value::sequence_of({1, 2, 3});
  const Value second = first;
  first.set_element(3, 30);
  EXPECT_EQ(numbers_of(second), (std::vector<double>{1, 2, 3}));
}

TEST(ValueSemantics, AppendAndPrependAreNotSeenByAnotherHolder) {
  const Value original("ab");
  Value appended = original;
  appended.append(99);
  Value prepended = original;
  // A sequence given to prepend goes in as one element, so the length is 3 and not 8; concatenate
  // is what joins elements.
  prepended.prepend(Value("nested"));
  EXPECT_TRUE(equal(original, Value("ab")));
  EXPECT_TRUE(equal(appended, Value("abc")));
  ASSERT_EQ(prepended.length(), 3u);
  EXPECT_TRUE(equal(prepended.element(1), Value("nested")));
  EXPECT_TRUE(equal(slice(prepended, 2, 3), original));
}

TEST(ValueSemantics, WideningAByteTextDoesNotChangeOtherHolders) {
  // A text held one byte per element must become a general sequence when it receives an element
  // that is no byte; the other holder keeps the text.
  const Value text("abc");
  Value changed = text;
  changed.set_element(2, 1000);
  Value grown = text;
  grown.append(2.5);
  Value nested = text;
  nested.set_element(1, Value("z"));
  EXPECT_TRUE(equal(text, Value("abc")));
  std::string bytes;
  EXPECT_TRUE(text_to_bytes(text, &bytes));
  EXPECT_EQ(bytes, "abc");
  EXPECT_EQ(numbers_of(changed), (std::vector<double>{97, 1000, 99}));
  EXPECT_EQ(grown.element(4).as_double(), 2.5);
  EXPECT_TRUE(equal(nested.element(1), Value("z")));
}

TEST(ValueSemantics, ChangingAnExtractedElementLeavesTheSequenceAlone) {
  const Value outer = Value::sequence_of({Value::sequence_of({1, 2}), 3});
  Value inner = outer.element(1);
  inner.set_element(1, 9);
  inner.append(4);
  EXPECT_TRUE(equal(outer.element(1), Value::sequence_of({1, 2})));
  EXPECT_TRUE(equal(inner, Value::sequence_of({9, 2, 4})));
}

TEST(ValueSemantics, SharedNestedStorageIsCopiedOnlyAlongTheChangedHolder) {
  const Value shared = Value::sequence_of({1, 2});
  Value a = Value::sequence_of({shared, shared});
  const Value b = a;
  // A nested element is changed here by taking it out, changing it and putting it back. Until
  // set_element stores inner, a itself still has its old value.
  Value inner = a.element(2);
  inner.set_element(2, 20);
  a.set_element(2, inner);
  EXPECT_TRUE(equal(a, Value::sequence_of({shared, Value::sequence_of({1, 20})})));
  EXPECT_TRUE(equal(b, Value::sequence_of({shared, shared})));
  EXPECT_TRUE(equal(shared, Value::sequence_of({1, 2})));
}

TEST(ValueSemantics, SelfAssignmentAndMovesKeepTheValue) {
  Value v = Value::sequence_of({1, Value("two"), 3.5});
  const Value expected = v;
  Value& alias = v;
  // Both sides are the same object, so assignment must not let go of the old value before it has
  // taken the new one.
  v = alias;
  EXPECT_TRUE(equal(v, expected));
  Value moved = std::move(v);
  EXPECT_TRUE(equal(moved, expected));
  Value target(7);
  target = std::move(moved);
  EXPECT_TRUE(equal(target, expected));
  // Assigning an atom over a shared sequence releases only this holder's share.
  Value holder = expected;
  holder = Value(1);
  EXPECT_TRUE(equal(expected, Value::sequence_of({1, Value("two"), 3.5})));
}

TEST(ValueSemantics, AnElementMayBeTheSequenceItself) {
  // Appending a sequence to itself appends the old value, not a growing cycle.
  Value v = Value::sequence_of({1, 2});
  // The argument is the object being changed, so its old value must be kept before the change is
  // made. The result is {1, 2, {1, 2}}.
  v.append(v);
  ASSERT_EQ(v.length(), 3u);
  EXPECT_TRUE(equal(v.element(3), Value::sequence_of({1, 2})));
  v.set_element(1, v);
  EXPECT_TRUE(equal(v.element(1), Value::sequence_of({1, 2, Value::sequence_of({1, 2})})));
}

// ---------------------------------------------------------------------------------------------
// Slicing and concatenation

TEST(ValueSequences, SliceTakesElementsIThroughJ) {
  const Value s = Value::sequence_of({10, Value("x"), 30, 40});
  EXPECT_TRUE(equal(slice(s, 2, 3), Value::sequence_of({Value("x"), 30})));
  EXPECT_TRUE(equal(slice(s, 1, 4), s));
  // With j = i - 1 the slice is empty. i may then be one past the end, as 5 is for these four
  // elements.
  EXPECT_EQ(slice(s, 3, 2).length(), 0u);
  EXPECT_EQ(slice(s, 1, 0).length(), 0u);
  EXPECT_EQ(slice(s, 5, 4).length(), 0u);
  EXPECT_TRUE(equal(slice(Value("hello"), 2, 4), Value("ell")));

  // The slice is a value of its own.
  Value part = slice(s, 1, 2);
  part.set_element(1, 0);
  EXPECT_EQ(s.element(1).as_integer(), 10);
}

TEST(ValueSequences, ConcatenateJoinsTextsAndGeneralSequences) {
  EXPECT_TRUE(equal(concatenate(Value("ab"), Value("cd")), Value("abcd")));
  EXPECT_TRUE(equal(concatenate(Value(""), Value("cd")), Value("cd")));
  EXPECT_TRUE(equal(concatenate(Value("ab"), Value::empty_sequence()), Value("ab")));
  // The text gives its byte code 97 as an element, while the "b" inside the right operand stays
  // one nested element.
  const Value mixed = concatenate(Value("a"), Value::sequence_of({2.5, Value("b")}));
  EXPECT_TRUE(equal(mixed, Value::sequence_of({97, 2.5, Value("b")})));
  const Value left = Value::sequence_of({1});
  const Value joined = concatenate(left, left);
  EXPECT_TRUE(equal(joined, Value::sequence_of({1, 1})));
  EXPECT_EQ(left.length(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Conversions

TEST(ValueArithmetic, ResultsOutsideTheIntegerRangeBecomeExactFloats) {
  struct Case {
    const char* what;
    Value result;
    bool integer;
    double expected;
  };
  // Two integers give an integer when the exact result lies in -2^30 to 2^30 - 1, otherwise a
  // float: 32768 * 32768 is 2^30 and just too large, -32768 * 32768 is -2^30 and still fits. One
  // float operand makes the result a float, even for 1 + 2.0. min * min is 2^60, beyond 32 bits,
  // yet as a power of two it is exact in a double.
  const Case cases[] = {
      {"max + 1", add(Value(1073741823), Value(1)), false, 1073741824.0},
      {"max + 0", add(Value(1073741823), Value(0)), true, 1073741823.0},
      {"min - 1", subtract(Value(-1073741824), Value(1)), false, -1073741825.0},
      {"min - 0", subtract(Value(-1073741824), Value(0)), true, -1073741824.0},
      {"min + max", add(Value(-1073741824), Value(1073741823)), true, -1.0},
      {"max + max", add(Value(1073741823), Value(1073741823)), false, 2147483646.0},
      {"0 - min", subtract(Value(0), Value(-1073741824)), false, 1073741824.0},
      {"-1 - max", subtract(Value(-1), Value(1073741823)), true, -1073741824.0},
      {"32768 * 32768", multiply(Value(32768), Value(32768)), false, 1073741824.0},
      {"32768 * 32767", multiply(Value(32768), Value(32767)), true, 1073709056.0},
      {"-32768 * 32768", multiply(Value(-32768), Value(32768)), true, -1073741824.0},
      {"min * min", multiply(Value(-1073741824), Value(-1073741824)), false, 1152921504606846976.0},
      {"max * -1", multiply(Value(1073741823), Value(-1)), true, -1073741823.0},
      {"min * -1", multiply(Value(-1073741824), Value(-1)), false, 1073741824.0},
      {"float operand", add(Value(1), Value(2.0)), false, 3.0},
      {"float product", multiply(Value(2.0), Value(3)), false, 6.0},
      {"float difference", subtract(Value(5.5), Value(0.5)), false, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result.is_integer(), c.integer);
    EXPECT_EQ(c.result.as_double(), c.expected);
  }
}

TEST(ValueArithmetic, AFloatMadeByOverflowEqualsTheSameNumberMadeOtherwise) {
  // The sum is one past the integer range. A double and a long long of the same number also become
  // floats, so all three compare equal.
  const Value sum = add(Value(1073741823), Value(1));
  EXPECT_EQ(compare(sum, Value(1073741824.0)), 0);
  EXPECT_EQ(compare(sum, Value(1073741824LL)), 0);
  EXPECT_EQ(compare(sum, Value(1073741823)), 1);
  // Incrementing again keeps counting exactly.
  EXPECT_EQ(add(sum, Value(1)).as_double(), 1073741825.0);
}

TEST(ValueArithmetic, TruncationGoesTowardZero) {
  struct Case {
    Value input;
    int64_t expected;
  };
  // -3.9 gives -3, where rounding down would give -4. Values past the ends of int64_t stop at them
  // and NaN gives 0; a plain C++ cast of these is undefined. 9223372036854775808.0 is 2^63, one
  // more than the largest int64_t, and the smallest double that has to be held back at the top.
  const Case cases[] = {
      {Value(3.9), 3},
      {Value(-3.9), -3},
      {Value(-0.5), 0},
      {Value(2.999), 2},
      {Value(-0.0), 0},
      {Value(7), 7},
      {Value(-1073741824), -1073741824},
      {Value(4294967295.0), 4294967295LL},
      {Value(nan_value), 0},
      {Value(1e300), std::numeric_limits<int64_t>::max()},
      {Value(-1e300), std::numeric_limits<int64_t>::min()},
      {Value(infinity), std::numeric_limits<int64_t>::max()},
      {Value(-infinity), std::numeric_limits<int64_t>::min()},
      {Value(9223372036854775808.0), std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.as_double());
    EXPECT_EQ(truncate_to_whole(c.input), c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// The order

struct OrderCase {
  const char* what;
  Value a;
  Value b;
  // What compare(a, b) gives: -1, 0 or 1. The test derives the result for (b, a) from it by
  // changing the sign.
  int expected;
};

// Shown by GoogleTest in place of the raw bytes of a case.
void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.what;
}

class ValueOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ValueOrder, CompareGivesTheTotalOrderBothWays) {
  const OrderCase& c = GetParam();
  EXPECT_EQ(compare(c.a, c.b), c.expected);
  EXPECT_EQ(compare(c.b, c.a), -c.expected);
  EXPECT_EQ(equal(c.a, c.b), c.expected == 0);
  EXPECT_EQ(compare(c.a, c.a), 0);
}

// Builds a short readable test name from the case description.
std::string order_case_name(const ::testing::TestParamInfo<OrderCase>& info) {
  // GoogleTest wants only letters, digits and underscores in these names. A run of other
  // characters becomes one underscore, and none is put at the start: "empty with empty" at index 0
  // gives empty_with_empty_0.
  std::string name;
  for (const char* p = info.param.what; *p != '\0'; ++p) {
    const char ch = *p;
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
      name += ch;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  // The index keeps names apart when two descriptions reduce to the same text, as GoogleTest
  // demands unique names.
  return name + "_" + std::to_string(info.index);
}

// The order runs: numbers by size, then NaN, then sequences, even empty ones. Sequences are
// compared element by element under the same rules, and the first difference decides: "1zzzzzz"
// comes before "9" since 49 is below 57. If there is none, the shorter comes first. Kind and
// storage do not matter, so 2 equals 2.0 and "ab" equals {97, 98.0}. Against {97, ""} the text
// comes first, as the number 98 precedes a sequence.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueOrder,
    ::testing::Values(
        OrderCase{"empty with empty", Value::empty_sequence(), Value(""), 0},
        OrderCase{"empty before a one element sequence", Value::empty_sequence(),
                  Value::sequence_of({0}), -1},
        OrderCase{"number before empty", Value(1000000), Value(""), -1},
        OrderCase{"float before empty", Value(infinity), Value::empty_sequence(), -1},
        OrderCase{"integer equals float", Value(2), Value(2.0), 0},
        OrderCase{"integer before larger float", Value(2), Value(2.5), -1},
        OrderCase{"negative zero equals zero", Value(-0.0), Value(0), 0},
        OrderCase{"integer range ends", Value(-1073741824), Value(1073741823), -1},
        OrderCase{"integers compare as numbers", Value(-5), Value(3), -1},
        OrderCase{"float beyond the range", Value(1073741823), Value(1073741824.0), -1},
        OrderCase{"minus infinity first", Value(-infinity), Value(-1073741824), -1},
        OrderCase{"nan after infinity", Value(nan_value), Value(infinity), 1},
        OrderCase{"nan after integers", Value(nan_value), Value(1073741823), 1},
        OrderCase{"nan equals nan", Value(nan_value), Value(-nan_value), 0},
        OrderCase{"nan before sequences", Value(nan_value), Value::empty_sequence(), -1},
        OrderCase{"number element before nested sequence", Value::sequence_of({2}),
                  Value::sequence_of({Value::sequence_of({1})}), -1},
        OrderCase{"prefix first", Value("City:"), Value("City: "), -1},
        OrderCase{"upper case before lower case", Value("State:"), Value("zip Code:"), -1},
        OrderCase{"first difference decides over length", Value("1zzzzzz"), Value("9"), -1},
        OrderCase{"bytes are unsigned", Value("\x7F"), Value("\x80"), -1},
        OrderCase{"zero byte before any other", Value(std::string("a\0", 2)), Value("a\x01"), -1},
        OrderCase{"text equals general sequence of the same codes", Value("ab"),
                  Value::sequence_of({97, 98.0}), 0},
        OrderCase{"text against general sequence", Value("ab"), Value::sequence_of({97, 98.5}), -1},
        OrderCase{"text against sequence with nested element", Value("ab"),
                  Value::sequence_of({97, Value("")}), -1},
        OrderCase{"nested sequences element by element",
                  Value::sequence_of({1, Value::sequence_of({2, 3})}),
                  Value::sequence_of({1, Value::sequence_of({2, 4})}), -1},
        OrderCase{"nested equal", Value::sequence_of({Value("ab"), 2.0, Value::zeros(3)}),
                  Value::sequence_of({Value("ab"), 2, Value::sequence_of({0, 0, 0.0})}), 0},
        OrderCase{"first element decides before later ones", Value::sequence_of({1, 100}),
                  Value::sequence_of({2, 0}), -1},
        OrderCase{"shorter first on equal elements", Value::sequence_of({1, Value("x")}),
                  Value::sequence_of({1, Value("x"), 0}), -1}),
    order_case_name);

TEST(ValueOrderProperties, CompareIsConsistentOverAMixedSet) {
  // Every pair of a varied set: antisymmetric and transitive, and equal exactly when 0.
  const std::vector<Value> values = {
      Value(-infinity),
      Value(-1073741824),
      Value(-1.5),
      Value(0),
      Value(0.0),
      Value(1),
      Value(1073741823),
      Value(1073741824.0),
      Value(infinity),
      Value(nan_value),
      Value::empty_sequence(),
      Value::sequence_of({0}),
      Value("\x01"),
      Value("a"),
      Value("ab"),
      Value::sequence_of({97, 98.0}),
      Value::sequence_of({97, Value("b")}),
      Value::sequence_of({Value::empty_sequence()}),
      Value("b"),
  };
  for (const Value& a : values) {
    for (const Value& b : values) {
      const int ab = compare(a, b);
      ASSERT_TRUE(ab == -1 || ab == 0 || ab == 1);
      ASSERT_EQ(ab, -compare(b, a));
      for (const Value& c : values) {
        // Ties take part as well: with a = 0, b = 0.0 and c = 1 the first two compare 0, and a
        // must then not come after c. Each of the 19 values is tried in each place, which makes
        // 6859 triples.
        if (ab <= 0 && compare(b, c) <= 0) {
          ASSERT_LE(compare(a, c), 0);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Deep nesting

// {{{...{leaf}...}}} with `depth` levels of sequences around the leaf.
Value nested(size_t depth, const Value& leaf) {
  // Built from the inside out, one new sequence around v per turn; depth 0 gives the leaf itself.
  Value v = leaf;
  for (size_t i = 0; i < depth; ++i) v = Value::sequence_of({v});
  return v;
}

TEST(ValueDeepNesting, DeepValuesAreBuiltComparedCopiedAndDestroyedWithoutCrashing) {
  // At this depth, code that called itself once per level could run out of stack in comparison or
  // destruction.
  constexpr size_t depth = 200000;
  const Value a = nested(depth, Value(1));
  // 1.0 equals 1, so this value differs from a only in the kind of the leaf, and compare has to go
  // down all 200000 levels to find 0.
  const Value same = nested(depth, Value(1.0));
  const Value larger = nested(depth, Value(2));
  // One level less puts the number 1 where a has {1}, and a number comes before a sequence.
  const Value shallower = nested(depth - 1, Value(1));

  EXPECT_EQ(compare(a, same), 0);
  EXPECT_EQ(compare(a, larger), -1);
  EXPECT_EQ(compare(larger, a), 1);
  // At the innermost level one side holds a number and the other a sequence.
  EXPECT_EQ(compare(shallower, a), -1);

  // A copy that is changed at the top does not disturb the deep original.
  Value copy = a;
  // copy gets a second element, 0, beside the unchanged deep one. a is then a prefix of it and
  // comes first.
  copy.append(0);
  EXPECT_EQ(compare(a, same), 0);
  EXPECT_EQ(compare(a, copy), -1);

  // Building by appending nested elements and slicing them out also works at depth.
  Value wrapped = Value::sequence_of({a, larger});
  EXPECT_EQ(compare(slice(wrapped, 1, 1), Value::sequence_of({same})), 0);
  // Destruction of all of these happens at the end of the scope.
}

TEST(ValueDeepNesting, ReplacingTheOnlyHolderOfADeepValueFreesItWithoutCrashing) {
  Value v = nested(200000, Value("leaf"));
  // v is the only holder, so this assignment frees all 200000 levels at once, before the next
  // line.
  v = Value(0);
  EXPECT_TRUE(v.is_integer());
  Value w = nested(200000, Value::empty_sequence());
  // The same release through an element: the old element 1 has 199999 levels around the leaf and
  // goes while w itself stays.
  w.set_element(1, 5);
  EXPECT_TRUE(equal(w, Value::sequence_of({5})));
}

}  // namespace
}  // namespace nw
