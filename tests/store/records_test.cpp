// Texts read straight from a record's packed bytes: exactly the records whose data is a sequence
// of the asked number of elements, the asked ones plain texts, are read this way, with the texts
// unpacking gives, and every other record is refused without an error, for db_record_data.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support.h"

namespace nw::store::test {
namespace {

class RecordTextsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    make_database();
    make_table(t_, 20);
  }
  const Value t_{"t"};
};

TEST_F(RecordTextsTest, OnlySequencesOfPlainTextsAreReadFromTheirBytes) {
  const std::string high(1, '\xF0');  // 240 takes a tag of its own: not plain
  struct Case {
    const char* what;
    Value data;
    bool plain;
  };
  const Case cases[] = {
      {"three texts", Value::sequence_of({"Ann", "", "ann@example.org"}), true},
      {"255 characters", Value::sequence_of({"a", Value(std::string(255, 'y')), "b"}), true},
      {"control bytes and 239", Value::sequence_of({Value(std::string("\0\x1B\xEF", 3)), "", ""}),
       true},
      {"a character of 240", Value::sequence_of({"a", Value("x" + high), "b"}), false},
      {"256 characters", Value::sequence_of({"a", Value(std::string(256, 'z')), "b"}), false},
      {"two texts", Value::sequence_of({"a", "b"}), false},
      {"four texts", Value::sequence_of({"a", "b", "c", "d"}), false},
      {"a number among texts", Value::sequence_of({"a", 7, "b"}), false},
      {"a nested sequence", Value::sequence_of({"a", Value::sequence_of({"b"}), "c"}), false},
      {"a number", Value(42), false},
  };
  int64_t key = 0;
  for (const Case& c : cases) add_records(t_, {{Value(++key), c.data}});
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const Value number(static_cast<int64_t>(i + 1));
    std::array<std::string, 3> texts{"kept", "kept", "kept"};
    std::string joined = "before|";
    ASSERT_EQ(db_record_texts(number, t_, 3, texts), c.plain);
    ASSERT_EQ(db_record_texts_joined(number, t_, 3, '|', &joined), c.plain);
    if (!c.plain) {
      EXPECT_EQ(texts[0], "kept");
      EXPECT_EQ(joined, "before|");
      continue;
    }
    std::string expected = "before|";
    for (size_t k = 0; k < texts.size(); ++k) {
      EXPECT_TRUE(equal(Value(texts[k]), db_record_data(number, t_).element(k + 1)));
      expected += texts[k] + '|';
    }
    EXPECT_EQ(joined, expected);
  }
  EXPECT_TRUE(error_list().empty());
}

TEST_F(RecordTextsTest, OnlyTheSelectedTableAndItsRecordsAreRead) {
  add_records(t_, {{Value(1), Value::sequence_of({"a", "b"})}});
  make_table(Value("u"), 5);
  add_records(Value("u"), {{Value(1), Value::sequence_of({"c", "d"})}});
  std::array<std::string, 2> texts;
  std::string joined;
  ASSERT_EQ(db_choose_table(t_), status_ok);
  EXPECT_FALSE(db_record_texts(Value(1), Value("u"), 2, texts));
  EXPECT_FALSE(db_record_texts_joined(Value(1), Value("u"), 2, ',', &joined));
  EXPECT_FALSE(db_record_texts(Value(0), t_, 2, texts));
  EXPECT_FALSE(db_record_texts_joined(Value(2), t_, 2, ',', &joined));
  EXPECT_TRUE(joined.empty());
  EXPECT_TRUE(db_record_texts_joined(Value(1), t_, 2, ',', &joined));
  EXPECT_EQ(joined, "a,b,");
  // A span shorter than the record's texts takes the first of them, and the later elements are
  // not read: they need not be plain texts, but the element count must still be right.
  std::array<std::string, 1> first;
  EXPECT_TRUE(db_record_texts(Value(1), t_, 2, first));
  EXPECT_EQ(first[0], "a");
  add_records(t_, {{Value(2), Value::sequence_of({"e", Value(std::string(1, '\xF0')), 7})}});
  EXPECT_TRUE(db_record_texts(Value(2), t_, 3, first));
  EXPECT_EQ(first[0], "e");
  EXPECT_FALSE(db_record_texts(Value(2), t_, 2, first));
  std::array<std::string, 2> two;
  EXPECT_FALSE(db_record_texts(Value(2), t_, 3, two));
  EXPECT_FALSE(db_record_texts_joined(Value(2), t_, 3, ',', &joined));
  EXPECT_TRUE(error_list().empty());
}

}  // namespace
}  // namespace nw::store::test
