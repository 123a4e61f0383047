// Writing operations against failing system calls: for every writing store operation, in
// kill-safe and in durable mode, each call into the system that it makes (writes, size changes,
// syncs, maps, creations, renames, removals, folder syncs) is made to fail in turn with "No space
// left on device" through the platform's failing-call hook. Whatever fails, the operation is
// either refused, naming the system's reason (db_failure_reason, and the details of error 909
// for the operations that record it), with the file and the store's state exactly as before, or
// it completed wholly; and the file, opened again once the fault is gone, holds exactly the same.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <namewell/store.h>
#include <namewell/value.h>
#include "platform/file.h"
#include "platform/io_result.h"
#include "store/state.h"
#include "support.h"

namespace nw::store::test {
namespace {

const Value table_t("T");
const Value table_u("U");

Value data_of(int key, size_t length) {
  return Value::sequence_of({Value(key), text_of_length(length)});
}

// Every record of the tables T and U, read through the store, as (table, key, data) triples.
// Selecting a table that is not there records nothing.
Value contents() {
  Value all = Value::empty_sequence();
  for (const Value& table : {table_t, table_u}) {
    if (db_choose_table(table) != status_ok) continue;
    const int64_t size = db_table_size(table);
    for (int64_t k = 1; k <= size; ++k) {
      all.append(Value::sequence_of({table, db_record_key(k, table), db_record_data(k, table)}));
    }
  }
  return all;
}

enum class Mode { kill_safe, durable };

// One writing operation: it runs on the database the fixture made, and says whether it
// reported success. records_909 marks the operations that report a refusal by recording 909.
struct Operation {
  const char* name;
  std::function<bool()> run;
  bool records_909 = false;
};

const std::vector<Operation>& operations() {
  static const std::vector<Operation> all = {
      {"add", [] { return db_add_record(100, data_of(100, 200), table_t) == status_ok; }},
      {"replace with longer data",
       [] {
         const size_t errors = error_list().size();
         db_replace_data(3, data_of(3, 250), table_t);
         return error_list().size() == errors;
       },
       true},
      {"delete",
       [] {
         const size_t errors = error_list().size();
         db_delete_record(5, table_t);
         return error_list().size() == errors;
       },
       true},
      {"new table", [] { return db_new_table(table_u, 10) == status_ok; }},
      {"batch",
       [] {
         if (db_begin() != status_ok) return false;
         for (int key = 200; key < 204; ++key) db_add_record(key, data_of(key, 150), table_t);
         db_delete_record(2, table_t);
         return db_commit() == status_ok;
       }},
      {"batch keeping its FreeList in memory",
       [] {
         store_state().free_list_deferral_moves = 0;
         if (db_begin() != status_ok) return false;
         for (int n : {2, 4, 6, 8}) db_delete_record(n, table_t);
         db_replace_data(3, data_of(3, 250), table_t);
         for (int key = 300; key < 303; ++key) db_add_record(key, data_of(key, 60), table_t);
         db_delete_record(10, table_t);
         const bool kept = current_database().deferred_free_list.active;
         const bool committed = db_commit() == status_ok;
         store_state().free_list_deferral_moves = StoreState{}.free_list_deferral_moves;
         return kept && committed;
       }},
      {"sync", [] { return db_sync() == status_ok; }},
  };
  return all;
}

class WriteFaultsTest : public StoreTest {
 protected:
  // A fresh database: table T of 24 records, in the given mode. In durable mode every operation
  // is followed by a checkpoint, so that syncs and writes of the file are reached too.
  void make_book(Mode mode) {
    db_close();
    reset_store_state();
    std::filesystem::remove("t.edb");
    std::filesystem::remove("t.edb-journal");
    make_database(5, 5);
    make_table(table_t, 10);
    for (int key = 1; key <= 24; ++key) {
      ASSERT_EQ(db_add_record(key, data_of(key, 40 + key), table_t), status_ok);
    }
    if (mode == Mode::durable) {
      ASSERT_EQ(db_sync(), status_ok);
      store_state().checkpoint_limits = CheckpointLimits{0, 0};
    }
  }

  // What the book holds after the operation ran without a fault.
  Value contents_after(Mode mode, const Operation& operation) {
    make_book(mode);
    EXPECT_TRUE(operation.run()) << operation.name;
    return contents();
  }

  // The calls of a kind that the operation makes.
  int calls_made(Mode mode, const Operation& operation, platform::FileCall call) {
    make_book(mode);
    platform::FaultPlan counting{call, 0, ENOSPC};
    platform::inject_file_faults(&counting);
    operation.run();
    platform::inject_file_faults(nullptr);
    return counting.seen;
  }

  // Runs the operation with its nth call of the kind failing, and checks the outcome; true when
  // the operation was refused.
  bool run_with_fault(Mode mode, const Operation& operation, platform::FileCall call, int nth,
                      const Value& before, const Value& after) {
    make_book(mode);
    const std::string file_before = db_bytes();
    const size_t errors_before = error_list().size();
    platform::FaultPlan plan{call, nth, ENOSPC};
    platform::inject_file_faults(&plan);
    const bool succeeded = operation.run();
    platform::inject_file_faults(nullptr);
    const std::string reason = platform::reason(platform::IoResult{ENOSPC});
    if (succeeded) {
      EXPECT_EQ(compare(contents(), after), 0) << "completed, but not wholly";
    } else {
      EXPECT_EQ(db_failure_reason(), reason);
      if (operation.records_909) {
        EXPECT_EQ(error_list().size(), errors_before + 1);
        const ErrorEntry& entry = error_list().back();
        EXPECT_EQ(entry.code, error_write_failed);
        EXPECT_EQ(compare(entry.details.element(entry.details.length()), Value(reason)), 0);
        // A refused write marks nothing: the book reads on below without the errors cleared.
      }
      EXPECT_EQ(compare(contents(), before), 0) << "refused, but the book changed";
      if (mode == Mode::kill_safe) {
        EXPECT_EQ(db_bytes(), file_before) << "the file changed";
      }
    }
    EXPECT_TRUE(db_check_integrity());
    db_close();
    EXPECT_EQ(db_open_file("t", lock_none), status_ok);
    EXPECT_TRUE(db_check_integrity());
    EXPECT_EQ(compare(contents(), succeeded ? after : before), 0) << "after opening again";
    return !succeeded;
  }
};

TEST_F(WriteFaultsTest, EveryFailingCallRefusesTheOperationWholeOrLetsItCompleteWhole) {
  const std::vector<std::pair<platform::FileCall, const char*>> calls = {
      {platform::FileCall::create, "create"}, {platform::FileCall::write, "write"},
      {platform::FileCall::resize, "resize"}, {platform::FileCall::sync, "sync"},
      {platform::FileCall::map, "map"},       {platform::FileCall::rename, "rename"},
      {platform::FileCall::remove, "remove"}, {platform::FileCall::folder_sync, "folder sync"},
  };
  for (const Operation& operation : operations()) {
    int faults = 0;
    int refusals = 0;
    for (const Mode mode : {Mode::kill_safe, Mode::durable}) {
      make_book(mode);
      const Value before = contents();
      const Value after = contents_after(mode, operation);
      for (const auto& [call, call_name] : calls) {
        const int made = calls_made(mode, operation, call);
        for (int nth = 1; nth <= made; ++nth) {
          SCOPED_TRACE(std::string(mode == Mode::durable ? "durable " : "kill-safe ") +
                       operation.name + ", " + call_name + " " + std::to_string(nth) + " of " +
                       std::to_string(made));
          if (run_with_fault(mode, operation, call, nth, before, after)) ++refusals;
          ++faults;
        }
      }
    }
    // Each operation makes a call that can fail in one mode at least (a deletion in kill-safe
    // mode makes none: its stores go into the map; a db_sync with nothing pending neither), and
    // each but the deletion is refused by some of them. A deletion's only calls are those of the
    // checkpoint after it, once it is in the journal: it has completed by then.
    EXPECT_GT(faults, 0) << operation.name;
    if (std::string(operation.name) != "delete") {
      EXPECT_GT(refusals, 0) << operation.name;
    }
  }
}

}  // namespace
}  // namespace nw::store::test
