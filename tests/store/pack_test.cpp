// Packed values: every form of the encoding byte for byte, the kinds that come back from the
// file, and damaged bytes, which must fail with error 906 instead of reading garbage.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "store/byte_io.h"
#include "store/operation.h"
#include "store/pack.h"
#include "store/state.h"
#include "support.h"

namespace nw::store::test {
namespace {

// The kind after reading back can differ from the kind that was packed. Only the one-byte, int16
// and int24 forms give integers; the int32 form gives a float. So the integer 8388607 comes back
// as an integer, 8388608 comes back as a float, and the float 3.0, packed like 3, comes back as an
// integer.
enum class Back { integer, floating, sequence };

// One row serves both directions: packing value must give exactly packed, and unpacking packed
// must give a value that compares equal to value and has the kind named here.
struct PackCase {
  const char* what;
  Value value;
  std::string packed;
  Back kind;  // the kind that unpacking gives
};

// A zero packs to the single byte 0x09, so n zeros are n such bytes behind the head. The caller
// picks the head: tag and one count byte up to 255 elements, tag and four count bytes from 256.
std::string zeros_packed(size_t n, std::string head) {
  return head + std::string(n, '\x09');
}

// Rows sit on both sides of each form's limits. Integers -9 to 239 are one byte, the value plus 9.
// Wider ones follow a tag, low byte first, with half the range added: 240 + 32768 is 0x80F0, hence
// F9 F0 80. A whole float below 2^30 in size packs like the integer; 1073741824.0 is past that and
// takes float32, while -1073741825.0, which float32 cannot hold exactly, takes float64. Characters
// pack as their codes, so 'a' (97) is 0x6A, but codes from 240 need the int16 form.
const PackCase pack_cases[] = {
    {"0", Value(0), bytes_of({0x09}), Back::integer},
    {"-9", Value(-9), bytes_of({0x00}), Back::integer},
    {"239", Value(239), bytes_of({0xF8}), Back::integer},
    {"240", Value(240), bytes_of({0xF9, 0xF0, 0x80}), Back::integer},
    {"-10", Value(-10), bytes_of({0xF9, 0xF6, 0x7F}), Back::integer},
    {"1000", Value(1000), bytes_of({0xF9, 0xE8, 0x83}), Back::integer},
    {"32767", Value(32767), bytes_of({0xF9, 0xFF, 0xFF}), Back::integer},
    {"-32768", Value(-32768), bytes_of({0xF9, 0x00, 0x00}), Back::integer},
    {"32768", Value(32768), bytes_of({0xFA, 0x00, 0x80, 0x80}), Back::integer},
    {"-32769", Value(-32769), bytes_of({0xFA, 0xFF, 0x7F, 0x7F}), Back::integer},
    {"8388607", Value(8388607), bytes_of({0xFA, 0xFF, 0xFF, 0xFF}), Back::integer},
    {"-8388608", Value(-8388608), bytes_of({0xFA, 0x00, 0x00, 0x00}), Back::integer},
    {"8388608", Value(8388608), bytes_of({0xFB, 0x00, 0x00, 0x80, 0x80}), Back::floating},
    {"10000000", Value(10000000), bytes_of({0xFB, 0x80, 0x96, 0x98, 0x80}), Back::floating},
    {"1073741823", Value(1073741823), bytes_of({0xFB, 0xFF, 0xFF, 0xFF, 0xBF}), Back::floating},
    {"-1073741824", Value(-1073741824), bytes_of({0xFB, 0x00, 0x00, 0x00, 0x40}), Back::floating},
    {"float 3.0", Value(3.0), bytes_of({0x0C}), Back::integer},
    {"float -0.0", Value(-0.0), bytes_of({0x09}), Back::integer},
    {"float 1000.0", Value(1000.0), bytes_of({0xF9, 0xE8, 0x83}), Back::integer},
    {"float 1073741823.0", Value(1073741823.0), bytes_of({0xFB, 0xFF, 0xFF, 0xFF, 0xBF}),
     Back::floating},
    {"1.5", Value(1.5), bytes_of({0xFC, 0x00, 0x00, 0xC0, 0x3F}), Back::floating},
    {"-2.75", Value(-2.75), bytes_of({0xFC, 0x00, 0x00, 0x30, 0xC0}), Back::floating},
    {"0.1", Value(0.1), bytes_of({0xFD, 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}),
     Back::floating},
    {"2147483648.0", Value(2147483648.0), bytes_of({0xFC, 0x00, 0x00, 0x00, 0x4F}), Back::floating},
    {"1073741824.0", Value(1073741824.0), bytes_of({0xFC, 0x00, 0x00, 0x80, 0x4E}), Back::floating},
    {"-1073741825.0", Value(-1073741825.0),
     bytes_of({0xFD, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xD0, 0xC1}), Back::floating},
    {"1e300", Value(1e300), bytes_of({0xFD, 0x9C, 0x75, 0x00, 0x88, 0x3C, 0xE4, 0x37, 0x7E}),
     Back::floating},
    {"infinity", Value(std::numeric_limits<double>::infinity()),
     bytes_of({0xFC, 0x00, 0x00, 0x80, 0x7F}), Back::floating},
    {"text ab", Value("ab"), bytes_of({0xFE, 0x02, 0x6A, 0x6B}), Back::sequence},
    {"empty sequence", Value::empty_sequence(), bytes_of({0xFE, 0x00}), Back::sequence},
    {"nested", Value::sequence_of({1, Value::sequence_of({2})}),
     bytes_of({0xFE, 0x02, 0x0A, 0xFE, 0x01, 0x0B}), Back::sequence},
    {"high character codes", Value("\xEF\xF0\xFF"),
     bytes_of({0xFE, 0x03, 0xF8, 0xF9, 0xF0, 0x80, 0xF9, 0xFF, 0x80}), Back::sequence},
    {"a high character code behind plain ones", Value("ab\xF0"),
     bytes_of({0xFE, 0x03, 0x6A, 0x6B, 0xF9, 0xF0, 0x80}), Back::sequence},
    {"mixed elements", Value::sequence_of({-9, 1.5, Value("")}),
     bytes_of({0xFE, 0x03, 0x00, 0xFC, 0x00, 0x00, 0xC0, 0x3F, 0xFE, 0x00}), Back::sequence},
    {"255 zeros", Value::zeros(255), zeros_packed(255, bytes_of({0xFE, 0xFF})), Back::sequence},
    {"256 zeros", Value::zeros(256), zeros_packed(256, bytes_of({0xFF, 0x00, 0x01, 0x00, 0x00})),
     Back::sequence},
};

// Comparing hex text instead of raw bytes makes a failure show which byte differs.
TEST(PackValue, GivesTheExactBytesOfEveryForm) {
  for (const PackCase& c : pack_cases) {
    EXPECT_EQ(hex(pack_value(c.value)), hex(c.packed)) << c.what;
  }
}

// The overhead is the tag plus the count: 255 + 2 = 257 bytes, then 256 + 5 = 261 once the count
// no longer fits one byte. 70000 is 0x11170, so its count is stored low byte first as 70 11 01 00.
TEST(PackValue, TextLengthsAreTwoOrFiveBytesOfOverhead) {
  EXPECT_EQ(pack_value(text_of_length(255)).size(), 257u);
  EXPECT_EQ(pack_value(text_of_length(256)).size(), 261u);
  EXPECT_EQ(pack_value(text_of_length(70000)).substr(0, 5), bytes_of({0xFF, 0x70, 0x11, 0x01, 0}));
}

TEST(PackValue, PackValueIntoAppendsToWhatIsThere) {
  std::string out = "ab";
  // The output string starts out filled, so a packer that assigned or cleared it would lose "ab"
  // and fail here.
  pack_value_into(Value(240), &out);
  EXPECT_EQ(hex(out), hex("ab" + bytes_of({0xF9, 0xF0, 0x80})));
}

class UnpackTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The tests append their packed bytes to this database's file, so it has to exist before they
    // run.
    make_database();
  }
};

TEST_F(UnpackTest, ReadsEveryFormBackWithTheKindsOfTheEncoding) {
  for (const PackCase& c : pack_cases) {
    SCOPED_TRACE(c.what);
    // A trailing byte shows that unpacking stops right after the value.
    const uint32_t at = append_bytes(c.packed + "\x01");
    OperationScope scope;
    set_position(at);
    Value out(-12345);
    ASSERT_TRUE(unpack_value_here(&out));
    // This compares by number and ignores the kind: the row "float 3.0" passes although an integer
    // is read back. That is why the kind is checked separately below.
    EXPECT_EQ(compare(out, c.value), 0);
    EXPECT_EQ(current_position(), at + c.packed.size());
    switch (c.kind) {
      case Back::integer:
        EXPECT_TRUE(out.is_integer());
        break;
      case Back::floating:
        EXPECT_TRUE(out.is_float());
        break;
      case Back::sequence:
        EXPECT_TRUE(out.is_sequence());
        break;
    }
  }
  EXPECT_TRUE(error_list().empty());
}

// The public decoder over bytes in memory: exactly one packed value, nothing after it.
TEST_F(UnpackTest, InMemoryDecoderReadsEveryFormAndRefusesTrailingBytes) {
  for (const PackCase& c : pack_cases) {
    SCOPED_TRACE(c.what);
    // A start value that no row contains shows whether the decoder really wrote its result.
    Value out(-12345);
    ASSERT_TRUE(unpack_value(c.packed, &out));
    EXPECT_EQ(compare(out, c.value), 0);
    Value kept(-12345);
    // The extra 0x09 is itself a sound packed zero, so the refusal can only come from there being
    // something after the first value. The output must keep what it held.
    EXPECT_FALSE(unpack_value(c.packed + "\x09", &kept));
    EXPECT_TRUE(equal(kept, Value(-12345)));
    // The checking walk measures the same value, with or without bytes after it.
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.packed.data());
    // Unlike unpack_value, this measures just the first value, so bytes behind it do not change
    // the answer; 0 stands for bytes that hold no complete value.
    EXPECT_EQ(packed_length(bytes, c.packed.size()), c.packed.size());
    const std::string longer = c.packed + "\x09";
    EXPECT_EQ(packed_length(reinterpret_cast<const uint8_t*>(longer.data()), longer.size()),
              c.packed.size());
  }
  EXPECT_TRUE(error_list().empty());
}

// Sequences of texts take the checking walk's short way; every neighbour of that form (an element
// that is not a plain text, a nested sequence, a length byte at or above the tags, bytes cut
// short) must be measured exactly as the decoder reads it.
TEST_F(UnpackTest, CheckingWalkAgreesWithTheDecoderOnSequencesOfTexts) {
  // Adding 9 to 245 would give 0xFE, the tag of a short sequence, so this character has to be
  // packed as F9 F5 80 and its text is longer than its count suggests.
  const std::string tags(1, '\xF5');  // 245 + the small bias is a tag byte
  // The 250- and 255-character texts have count bytes 0xFA and 0xFF, which would be tags in any
  // other place; after 0xFE they must be read as counts. The 300-character text needs the
  // four-byte count.
  const std::vector<Value> cases = {
      Value::sequence_of({"Ada", "Lovelace", "", "London", "", "", "555", "ada@example.org"}),
      Value::empty_sequence(),
      Value::sequence_of({"plain", Value("with " + tags + " a tag byte"), "plain"}),
      Value::sequence_of({"text", Value::sequence_of({"nested", "texts"}), "text"}),
      Value::sequence_of({"short", Value(std::string(250, 'x')), "short"}),
      Value::sequence_of({Value(std::string(255, 'y'))}),
      Value::sequence_of({"text", Value(7), "text"}),
      Value::sequence_of({Value(std::string(300, 'z')), "after a long text"}),
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    // Behind the value stand a complete zero and a lone sequence tag, so a walk that runs past the
    // end of the value meets both good and broken bytes.
    const std::string packed = pack_value(cases[c]) + "\x09\xFE";
    // Each prefix is tried, from no bytes to all of them. For the empty sequence the bytes are FE
    // 00 09 FE: the first 0 or 1 bytes hold no value, and from 2 bytes on the length stays 2.
    for (size_t n = 0; n <= packed.size(); ++n) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(packed.data());
      Value decoded;
      EXPECT_EQ(packed_length(bytes, n), store::decode_packed(bytes, n, &decoded)) << "first " << n;
    }
  }
}

TEST_F(UnpackTest, ElementsKeepTheirKinds) {
  // Kinds are decided for each element on its own: 3.0 packs as 0C and returns as an integer,
  // 10000000 takes the int32 form and returns as a float, 2.5 stays a float, and 7 stays an
  // integer. Elements are numbered from 1.
  const uint32_t at = append_bytes(pack_value(Value::sequence_of({3.0, 10000000, 2.5, 7})));
  OperationScope scope;
  set_position(at);
  Value out;
  ASSERT_TRUE(unpack_value_here(&out));
  ASSERT_EQ(out.length(), 4u);
  EXPECT_TRUE(out.element(1).is_integer());
  EXPECT_TRUE(out.element(2).is_float());
  EXPECT_EQ(out.element(2).as_float(), 10000000.0);
  EXPECT_TRUE(out.element(3).is_float());
  EXPECT_TRUE(out.element(4).is_integer());
}

TEST_F(UnpackTest, DeepNestingIsReadWithoutCrashing) {
  // Each level is the two bytes FE 01, a sequence of one element, around a final 0A for the number
  // 1: 200001 bytes in all. Code that used a stack frame for each level could run out of stack at
  // this depth.
  constexpr size_t depth = 100000;
  std::string packed;
  for (size_t i = 0; i < depth; ++i) packed += bytes_of({0xFE, 0x01});
  packed += bytes_of({0x0A});
  const uint32_t at = append_bytes(packed);
  OperationScope scope;
  set_position(at);
  Value out;
  ASSERT_TRUE(unpack_value_here(&out));
  EXPECT_EQ(current_position(), at + packed.size());
  Value expected(1);
  // The expected value is built from the inside out, and comparing it with the result walks the
  // full depth once more.
  for (size_t i = 0; i < depth; ++i) expected = Value::sequence_of({expected});
  EXPECT_EQ(compare(out, expected), 0);
}

// The bytes end the file, so a value that is cut short runs into the end of the file and not into
// other data that could pass for its rest.
struct DamagedCase {
  const char* what;
  std::string bytes;  // the last bytes of the file
};

// GoogleTest finds this by its name and argument types and uses it to print the parameter, so a
// failure shows the description and not a dump of the struct.
void PrintTo(const DamagedCase& c, std::ostream* os) {
  *os << c.what;
}

// The fixture already derives from a test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DamagedPackedValue : public UnpackTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedPackedValue, FailsWithError906AndLeavesTheResultAlone) {
  const uint32_t at = append_bytes(GetParam().bytes);
  OperationScope scope;
  set_position(at);
  Value out("unchanged");
  EXPECT_FALSE(unpack_value_here(&out));
  EXPECT_TRUE(equal(out, Value("unchanged")));
  // Exactly one error is expected even when the damage lies several sequences deep, so the
  // enclosing levels must pass the failure up without recording it again.
  ASSERT_EQ(error_list().size(), 1u);
  EXPECT_EQ(error_list()[0].code, 906);
  EXPECT_TRUE(equal(error_list()[0].message, Value("damaged packed value")));
  // A failed read may stop anywhere inside the value, but must not leave the position past the end
  // of the file.
  EXPECT_LE(current_position(), at + GetParam().bytes.size());
  // The in-memory decoder and the checking walk refuse the same bytes and record nothing.
  EXPECT_FALSE(unpack_value(GetParam().bytes, &out));
  EXPECT_TRUE(equal(out, Value("unchanged")));
  EXPECT_EQ(packed_length(reinterpret_cast<const uint8_t*>(GetParam().bytes.data()),
                          GetParam().bytes.size()),
            0u);
  EXPECT_EQ(error_list().size(), 1u);
}

// Two cases guard against believing a count before checking it: one claims 4294967295 elements
// with one byte left, the other 4096 with two bytes left. An element takes at least one byte, so
// neither can be true, and reserving room for the first would ask for a huge amount of memory.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedPackedValue,
    ::testing::Values(DamagedCase{"nothing at all", ""},
                      DamagedCase{"int16 cut short", bytes_of({0xF9, 0xF0})},
                      DamagedCase{"int24 cut short", bytes_of({0xFA, 0x00, 0x80})},
                      DamagedCase{"int32 cut short", bytes_of({0xFB, 0x00, 0x00, 0x00})},
                      DamagedCase{"float32 cut short", bytes_of({0xFC, 0x00, 0x00})},
                      DamagedCase{"float64 cut short", bytes_of({0xFD, 0x9A, 0x99, 0x99})},
                      DamagedCase{"seq8 count missing", bytes_of({0xFE})},
                      DamagedCase{"seq8 elements missing", bytes_of({0xFE, 0x05, 0x09, 0x09})},
                      DamagedCase{"seq32 count of four billion",
                                  bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x09})},
                      DamagedCase{"seq32 count larger than the rest",
                                  bytes_of({0xFF, 0x00, 0x10, 0x00, 0x00, 0x09, 0x09})},
                      DamagedCase{"element cut short inside a sequence",
                                  bytes_of({0xFE, 0x02, 0x09, 0xF9, 0x01})},
                      DamagedCase{"nested sequence cut short",
                                  bytes_of({0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x02, 0x09})}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names and needs them to
      // be unique. The descriptions contain spaces, so the index is used: case0, case1 and so on.
      return "case" + std::to_string(info.index);
    });

}  // namespace
}  // namespace nw::store::test
