// Key search and record reading: the binary search with its negative insertion points, the
// order of mixed keys, reading keys by record number, and the 903 and 905 errors with their
// exact details.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "store/search.h"
#include "store/state.h"
#include "support.h"

namespace nw::store::test {
namespace {

// Builds a fresh database with one table for each test, fills it in an order unlike key order, and
// checks what the store's calls return against places worked out from the sorted keys. Record
// numbers start at 1 and follow key order, so a search result, a key read by number and a data
// read by number must all agree. The failing calls are driven through a parameterised fixture
// built on the same set-up. They are judged by the shared error list, which an earlier check must
// have found empty for the later entry counts to hold.
class SearchTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    make_database();
    make_table(t_, 50);
  }
  const Value t_{"t"};
};

TEST_F(SearchTest, FindKeyGivesTheRecordNumberOrMinusTheInsertionPlace) {
  add_records(t_, {{20, Value("b")}, {10, Value("a")}, {30, Value("c")}});
  struct Case {
    Value key;
    int64_t result;
  };
  // The records were added as 20, 10, 30 but are numbered 1, 2, 3 by key. An absent key gives
  // minus the number it would take: 15 would become record 2, so -2, and 35 would come after all
  // three, so -4. The float 20.0 finds the integer 20, and the text sorts after every number here.
  const Case cases[] = {
      {Value(10), 1},      {Value(20), 2},   {Value(30), 3},    {Value(20.0), 2},
      {Value(5), -1},      {Value(15), -2},  {Value(25), -3},   {Value(35), -4},
      {Value(-1e300), -1}, {Value("x"), -4}, {Value(20.5), -3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db_find_key(c.key, t_), c.result) << c.key.as_double();
  }
  EXPECT_TRUE(equal(db_record_data(1, t_), Value("a")));
  EXPECT_TRUE(equal(db_record_data(3, t_), Value("c")));
  EXPECT_TRUE(equal(db_record_data(2.9, t_), Value("b"))) << "float record numbers truncate";
  EXPECT_EQ(db_table_size(t_), 3);
  EXPECT_TRUE(error_list().empty());
}

// Integer keys are searched by interpolating between known keys before halving; whatever their
// spread (even, uneven, in far-apart clusters, at the ends of the integer range, with fractions
// between them), every key is found and every absent one placed, in a table of many
// IndexBlocks, before and after the searches have learnt their samples.
TEST_F(SearchTest, KeysOfEverySpreadAreFoundAndPlaced) {
  // Keys are held as doubles so that one list can carry integers, fractions and both ends of the
  // 32-bit range. The lambda's lists need not ascend: the second cluster counts down from
  // 1999998500.
  const auto shape = [](const char* name, auto key_of) {
    std::vector<double> keys;
    for (int k = 0; k < 3000; ++k) keys.push_back(key_of(k));
    return std::pair{std::string(name), keys};
  };
  const std::pair<std::string, std::vector<double>> spreads[] = {
      shape("even", [](int k) { return 1.0 + k; }),
      shape("every third", [](int k) { return 3.0 * k; }),
      shape("squares", [](int k) { return 1.0 * k * k; }),
      shape("two clusters", [](int k) { return k < 1500 ? k : 2000000000.0 - k; }),
      shape("the ends of the range",
            [](int k) { return k < 1500 ? -2147483648.0 + k : 2147483647.0 - k; }),
      shape("fractions between", [](int k) { return k % 2 == 0 ? k : k + 0.5; }),
  };
  std::mt19937 random(5);
  for (const auto& [name, spread] : spreads) {
    SCOPED_TRACE(name);
    // Each spread needs an empty file and a reset store state, since every round reuses the name
    // t.edb and must not search with what the round before it left.
    reset_store_state();
    std::remove("t.edb");
    make_database();
    make_table(t_, 50);
    std::vector<double> keys = spread;
    // Sorted keys without duplicates make index i stand for record number i + 1, which the
    // searches below are checked against.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const auto value_of = [](double key) {
      // Whole numbers become integer values and the rest stay floats. The cast to int32_t is
      // defined only within that range, so keys that may lie outside it must not be passed here.
      return key == static_cast<int32_t>(key) ? Value(static_cast<int>(key)) : Value(key);
    };
    std::vector<double> order = keys;
    // Adding in shuffled order makes insertions land all over the index instead of at its end; the
    // fixed seed repeats the same sequence of random numbers in each run.
    std::shuffle(order.begin(), order.end(), random);
    ASSERT_EQ(db_begin(), status_ok);
    for (const double key : order) db_add_record(value_of(key), Value(1), t_);
    ASSERT_EQ(db_commit(), status_ok);
    // Guards the premise of the test: with few blocks the searches would hardly have to choose
    // among them.
    ASSERT_GT(store_state().record_positions.block_count(), 10u);
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(db_find_key(value_of(keys[i]), t_), static_cast<int64_t>(i + 1)) << keys[i];
        // The midpoint of record i + 1 and the next one would take number i + 2. For keys 1 and 2
        // at i = 0, 1.5 gives -2. The last key has no successor, so one more than it stands in and
        // belongs past the end.
        const double between = i + 1 < keys.size() ? (keys[i] + keys[i + 1]) / 2 : keys[i] + 1;
        // A midpoint that rounds to one of its neighbours would be a present key, so it is not
        // searched for as an absent one.
        if (between != keys[i] && (i + 1 == keys.size() || between != keys[i + 1])) {
          ASSERT_EQ(db_find_key(Value(between), t_), -static_cast<int64_t>(i + 2)) << between;
        }
        // The integer after a key, where it is absent: a block of keys one apart, but not all
        // integers, points its search at a slot that holds another key.
        const double next = std::floor(keys[i]) + 1;
        // With keys 0, 1.5, 2, 3.5, the integer after 2 is 3; lower_bound stops at 3.5, index 3,
        // so the expected result is -4. After 1.5 comes 2, which is present and is skipped.
        const auto place = std::lower_bound(keys.begin(), keys.end(), next);
        if (next <= 2147483647.0 && (place == keys.end() || *place != next)) {
          ASSERT_EQ(db_find_key(value_of(next), t_), -(place - keys.begin() + 1)) << next;
        }
      }
      // Passed as a float and not through value_of, because the lowest key may be -2147483648 and
      // one less does not fit in int32_t.
      ASSERT_EQ(db_find_key(Value(keys.front() - 1), t_), -1);
    }
    EXPECT_TRUE(error_list().empty());
  }
}

TEST_F(SearchTest, MixedKeysFollowTheOrderOfValues) {
  // The number 7 becomes record 1 and the text record 2, so 100 falls between them, and "ab" sorts
  // before the longer "abc".
  add_records(t_, {{Value("abc"), 1}, {7, 2}});
  EXPECT_EQ(db_find_key(100, t_), -2);
  EXPECT_EQ(db_find_key(Value("b"), t_), -3);
  EXPECT_EQ(db_find_key(Value("ab"), t_), -2);
  EXPECT_EQ(db_find_key(Value("abc"), t_), 2);
  EXPECT_EQ(db_find_key(7.0, t_), 1);
  // {"abc"} begins with a sequence, "abc" with the number 97.
  EXPECT_EQ(db_find_key(Value::sequence_of({Value("abc")}), t_), -3);
}

TEST_F(SearchTest, ReadKeyAtGivesTheStoredKey) {
  add_records(t_, {{Value::sequence_of({1, Value("k")}), 5}});
  Value key;
  ASSERT_TRUE(read_key_at(selected_positions()[0], &key));
  EXPECT_TRUE(equal(key, Value::sequence_of({1, Value("k")})));
}

TEST_F(SearchTest, RecordKeyGivesEachKeyByRecordNumber) {
  const Value mixed = Value::sequence_of({1, Value("k")});
  add_records(t_, {{30, Value("c")}, {mixed, Value("m")}, {10, Value("a")}});
  EXPECT_TRUE(equal(db_record_key(1, t_), Value(10)));
  EXPECT_TRUE(equal(db_record_key(2.9, t_), Value(30))) << "float record numbers truncate";
  EXPECT_TRUE(equal(db_record_key(3, t_), mixed));
  // Checked before the failing call, so that the single entry counted afterwards can only come
  // from record number 4, one past the last.
  EXPECT_TRUE(error_list().empty());
  EXPECT_TRUE(equal(db_record_key(4, t_), Value(-1)));
  ASSERT_EQ(error_list().size(), 1u);
  expect_error(error_list()[0], 905, "bad record number", "db_record_key",
               Value::sequence_of({4, t_}));
}

TEST_F(SearchTest, EmptyTable) {
  // An absent key in an empty table is no error: its place is 1, hence -1. Reading record 1 is an
  // error, and gives the only entry.
  EXPECT_EQ(db_find_key(42, t_), -1);
  EXPECT_EQ(db_table_size(t_), 0);
  EXPECT_TRUE(equal(db_record_data(1, t_), Value(-1)));
  ASSERT_EQ(error_list().size(), 1u);
  expect_error(error_list()[0], 905, "bad record number", "db_record_data",
               Value::sequence_of({1, t_}));
}

struct ErrorCase {
  const char* what;
  int which;  // the call made
  int code;
  const char* message;
  const char* routine;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrorCase; without it a failing case is printed as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.what;
}

class SearchErrors : public SearchTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SearchErrors, RecordTheEntryWithItsDetailsAndKeepTheSelection) {
  add_records(t_, {{10, Value("a")}, {20, Value("b")}, {30, Value("c")}});
  const Value missing("missing");
  const Value data = Value::sequence_of({Value("new"), 1});
  // Taken before the failing call, so that the comparisons at the end show that neither the file's
  // bytes nor the selected table's positions changed.
  const std::string before = db_bytes();
  const std::vector<uint32_t> positions = selected_positions();
  Value details;
  switch (GetParam().which) {
    case 0:
      // Zero can only mean failure here, as record numbers start at 1 and insertion places at -1.
      EXPECT_EQ(db_find_key(5, missing), 0);
      details = Value::sequence_of({5, missing});
      break;
    case 1:
      // The failure value is -1 because 0 is the size of an empty table.
      EXPECT_EQ(db_table_size(missing), -1);
      details = Value::sequence_of({missing});
      break;
    case 2:
      EXPECT_TRUE(equal(db_record_data(1, missing), Value(-1)));
      details = Value::sequence_of({1, missing});
      break;
    case 3:
      EXPECT_TRUE(equal(db_record_data(0, t_), Value(-1)));
      details = Value::sequence_of({0, t_});
      break;
    case 4:
      EXPECT_TRUE(equal(db_record_data(4, t_), Value(-1)));
      details = Value::sequence_of({4, t_});
      break;
    case 5:
      // The call's result is not looked at; the error entry and the unchanged bytes show the
      // refusal.
      db_delete_record(4, missing);
      details = Value::sequence_of({4, missing});
      break;
    case 6:
      db_replace_data(2, data, missing);
      details = Value::sequence_of({2, data, missing});
      break;
    case 7:
      EXPECT_EQ(db_add_record(5, data, missing), status_failed);
      // The details leave out the data, unlike those of a replacement, because the entry is
      // recorded under db_find_key with that routine's own two arguments.
      details = Value::sequence_of({5, missing});
      break;
  }
  if (GetParam().code != 0) {
    ASSERT_EQ(error_list().size(), 1u);
    expect_error(error_list()[0], GetParam().code, GetParam().message, GetParam().routine, details);
  }
  EXPECT_TRUE(equal(selected_table_name(), t_));
  EXPECT_EQ(selected_positions(), positions);
  EXPECT_EQ(db_bytes(), before);
  // After any recorded error, reading a valid record fails.
  if (!error_list().empty()) {
    EXPECT_TRUE(equal(db_record_data(2, t_), Value(-1)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchErrors,
    ::testing::Values(
        ErrorCase{"find_key", 0, 903, "invalid table name given", "db_find_key"},
        ErrorCase{"table_size", 1, 903, "invalid table name given", "db_table_size"},
        ErrorCase{"record_data table", 2, 903, "invalid table name given", "db_record_data"},
        ErrorCase{"record_data 0", 3, 905, "bad record number", "db_record_data"},
        ErrorCase{"record_data count+1", 4, 905, "bad record number", "db_record_data"},
        ErrorCase{"delete table", 5, 903, "invalid table name given", "db_delete_record"},
        ErrorCase{"replace table", 6, 903, "invalid table name given", "db_replace_data"},
        ErrorCase{"add table", 7, 903, "invalid table name given", "db_find_key"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) {
      // Test names may hold only letters, digits and underscores, so the index is used instead of
      // the description, which has spaces and a plus sign.
      return "case" + std::to_string(info.index);
    });

// With no table selected a record operation selects the table it names; a name that no table
// has is refused like any unknown name, the empty text too.
TEST_F(StoreTest, RecordOperationsWithNoTableSelectedAndAnUnknownNameRecord903) {
  // Uses the plain fixture, since SearchTest would already have made a table.
  make_database();
  const Value name("");
  EXPECT_EQ(db_find_key(1, name), 0);
  EXPECT_EQ(db_table_size(name), -1);
  EXPECT_TRUE(equal(db_record_data(1, name), Value(-1)));
  // Each call adds its own entry even though an earlier error is recorded, and the entries stand
  // in the order of the calls.
  ASSERT_EQ(error_list().size(), 3u);
  expect_error(error_list()[0], 903, "invalid table name given", "db_find_key",
               Value::sequence_of({1, name}));
  expect_error(error_list()[1], 903, "invalid table name given", "db_table_size",
               Value::sequence_of({name}));
  expect_error(error_list()[2], 903, "invalid table name given", "db_record_data",
               Value::sequence_of({1, name}));
}

}  // namespace
}  // namespace nw::store::test
