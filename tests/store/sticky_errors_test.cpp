// The sticky-error rule of store.h as a table: every public call, made after an error was
// recorded on the current database, with what it returns, the error it records, whether its
// change reaches the file and which table is selected after it. The rows follow the rule's lines
// in store.h, in the same order.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <namewell/store.h>
#include "support.h"

namespace nw::store::test {
namespace {

const Value a{"A"};
const Value b{"B"};
const Value done{"done"};  // what a row gives for a call that returns nothing

// A record's data: two texts, so that db_record_texts can read them.
Value data_of(const char* text) {
  return Value::sequence_of({Value(text), Value("x")});
}

struct AfterAnError {
  const char* call;
  std::function<Value()> run;
  Value result;
  int recorded;  // the code of the error the call records; 0 when it records none
  bool changes_file;
  Value selected;  // the selected table's name after the call
};

void PrintTo(const AfterAnError& row, std::ostream* out) {
  *out << row.call;
}

// "t.edb" with tables A (keys 1, 2, 3) and B (key 7), A selected, and error 905 recorded.
class StickyErrors : public StoreTest, public ::testing::WithParamInterface<AfterAnError> {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    make_database();
    make_table(a, 10);
    add_records(a, {{1, data_of("one")}, {2, data_of("two")}, {3, data_of("three")}});
    make_table(b, 10);
    add_records(b, {{7, data_of("seven")}});
    ASSERT_EQ(db_choose_table(a), status_ok);
    ASSERT_TRUE(equal(db_record_data(9, a), Value(-1)));
    ASSERT_EQ(error_list().size(), 1u);
    ASSERT_EQ(error_list()[0].code, error_bad_record_number);
  }
};

TEST_P(StickyErrors, TheCallDoesWhatTheRuleSays) {
  const AfterAnError& row = GetParam();
  const std::string before = db_bytes();
  const Value result = row.run();
  EXPECT_TRUE(equal(result, row.result)) << "the result differs";
  ASSERT_EQ(error_list().size(), row.recorded == 0 ? 1u : 2u);
  if (row.recorded != 0) {
    EXPECT_EQ(error_list()[1].code, row.recorded);
  }
  EXPECT_EQ(db_bytes() != before, row.changes_file);
  EXPECT_TRUE(equal(selected_table_name(), row.selected));
}

Value number(int64_t n) {
  return Value(static_cast<long long>(n));
}

std::vector<AfterAnError> rows() {
  const Value none = Value::empty_sequence();
  return {
      // Looking up any table but the selected one is refused; the selection is kept.
      {"db_choose_table another", [] { return number(db_choose_table(b)); }, number(-1), 0, false,
       a},
      {"db_choose_table unknown", [] { return number(db_choose_table(Value("C"))); }, number(-1), 0,
       false, a},
      {"db_find_key another", [] { return number(db_find_key(7, b)); }, number(0), 903, false, a},
      {"db_table_size another", [] { return number(db_table_size(b)); }, number(-1), 903, false, a},
      {"db_record_data another", [] { return db_record_data(1, b); }, number(-1), 903, false, a},
      {"db_record_key another", [] { return db_record_key(1, b); }, number(-1), 903, false, a},
      {"db_add_record another", [] { return number(db_add_record(8, data_of("eight"), b)); },
       number(-1), 903, false, a},
      {"db_delete_record another",
       [] {
         db_delete_record(1, b);
         return done;
       },
       done, 903, false, a},
      {"db_replace_data another",
       [] {
         db_replace_data(1, data_of("new"), b);
         return done;
       },
       done, 903, false, a},
      // Records are not read, nor deleted, even in the selected table.
      {"db_record_data", [] { return db_record_data(1, a); }, number(-1), 0, false, a},
      {"db_record_data out of range", [] { return db_record_data(4, a); }, number(-1), 905, false,
       a},
      {"db_record_key", [] { return db_record_key(1, a); }, number(-1), 0, false, a},
      {"db_record_texts",
       [] {
         std::string texts[2];
         return number(db_record_texts(1, a, 2, texts) ? 1 : 0);
       },
       number(0), 0, false, a},
      {"db_record_texts_joined",
       [] {
         std::string joined;
         return number(db_record_texts_joined(1, a, 2, ' ', &joined) ? 1 : 0);
       },
       number(0), 0, false, a},
      {"db_delete_record",
       [] {
         db_delete_record(1, a);
         return number(db_table_size(a));
       },
       number(3), 0, false, a},
      {"db_delete_record out of range",
       [] {
         db_delete_record(4, a);
         return done;
       },
       done, 905, false, a},
      // db_new_table cannot tell whether a name is in use: it creates nothing (a second table of a
      // name in use would hide the first) and keeps the selection.
      {"db_new_table",
       [] {
         return Value::sequence_of({number(db_new_table(Value("C"), 5)),
                                    number(static_cast<int64_t>(db_integrity_report().tables))});
       },
       Value::sequence_of({number(-1), number(2)}), 0, false, a},
      {"db_new_table of a name in use",
       [] {
         return Value::sequence_of({number(db_new_table(b, 5)),
                                    number(static_cast<int64_t>(db_integrity_report().tables))});
       },
       Value::sequence_of({number(-1), number(2)}), 0, false, a},
      // Rolling a batch back finds the selected table again by name, which is refused.
      {"db_rollback",
       [] {
         db_begin();
         db_add_record(4, data_of("four"), a);
         return number(db_rollback());
       },
       number(0), 0, false, none},
      // The selected table, named as it was selected, is resolved with no check at all.
      {"db_choose_table the selected", [] { return number(db_choose_table(a)); }, number(0), 0,
       false, a},
      {"db_find_key", [] { return number(db_find_key(2, a)); }, number(2), 0, false, a},
      {"db_find_key absent", [] { return number(db_find_key(5, a)); }, number(-4), 0, false, a},
      {"db_table_size", [] { return number(db_table_size(a)); }, number(3), 0, false, a},
      {"db_add_record",
       [] {
         return Value::sequence_of(
             {number(db_add_record(4, data_of("four"), a)), number(db_table_size(a))});
       },
       Value::sequence_of({number(0), number(4)}), 0, true, a},
      {"db_add_record present", [] { return number(db_add_record(2, data_of("two"), a)); },
       number(-2), 0, false, a},
      {"db_replace_data",
       [] {
         db_replace_data(1, data_of("a longer text than the one before"), a);
         return done;
       },
       done, 0, true, a},
      {"db_replace_data out of range",
       [] {
         db_replace_data(4, data_of("new"), a);
         return done;
       },
       done, 905, false, a},
      // Everything else works as always.
      {"db_check_integrity", [] { return number(db_check_integrity() ? 1 : 0); }, number(1), 0,
       false, a},
      {"db_integrity_report",
       [] {
         const IntegrityReport report = db_integrity_report();
         return Value::sequence_of(
             {number(report.sound ? 1 : 0), number(static_cast<int64_t>(report.records))});
       },
       Value::sequence_of({number(1), number(4)}), 0, false, a},
      {"db_salvage_file",
       [] {
         const SalvageResult salvage = db_salvage_file("t");
         return Value::sequence_of(
             {number(salvage.status), number(static_cast<int64_t>(salvage.records.size()))});
       },
       Value::sequence_of({number(0), number(4)}), 0, false, a},
      {"db_sync", [] { return number(db_sync()); }, number(0), 0, false, a},
      {"db_begin db_commit",
       [] {
         db_begin();
         db_add_record(4, data_of("four"), a);
         return number(db_commit());
       },
       number(0), 0, true, a},
      {"db_commit without a batch", [] { return number(db_commit()); }, number(-1), 0, false, a},
      {"selected_table_name", [] { return selected_table_name(); }, a, 0, false, a},
      {"error_list", [] { return number(static_cast<int64_t>(error_list().size())); }, number(1), 0,
       false, a},
      {"pack_value unpack_value",
       [] {
         Value out;
         unpack_value(pack_value(data_of("x")), &out);
         return out;
       },
       data_of("x"), 0, false, a},
      {"db_file_name", [] { return Value(db_file_name("t")); }, Value("t.edb"), 0, false, a},
      // db_close ends the rule: the next database current starts clean.
      {"db_close db_open_file",
       [] {
         db_close();
         db_open_file("t", lock_none);
         return db_record_data(1, a);
       },
       data_of("one"), 0, false, a},
      {"db_new_file",
       [] {
         db_new_file("other", lock_none, 5, 5);
         db_new_table(Value("X"), 5);
         db_add_record(1, data_of("x"), Value("X"));
         return db_record_data(1, Value("X"));
       },
       data_of("x"), 0, false, Value("X")},
  };
}

std::string row_name(const ::testing::TestParamInfo<AfterAnError>& info) {
  std::string name;
  for (const char* c = info.param.call; *c != '\0'; ++c) {
    name += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rule, StickyErrors, ::testing::ValuesIn(rows()), row_name);

}  // namespace
}  // namespace nw::store::test
