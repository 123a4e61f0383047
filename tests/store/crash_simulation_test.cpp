// Crash simulation: every write, size change, sync, creation, removal and rename that reaches the
// operating system during a sequence of operations (adds, replacements that move data,
// deletions, table creation, FreeList and TableDirectory growth, batches (also ones that keep
// the FreeList in memory), syncs, checkpoints) is
// recorded through the platform layer. Crash states are rebuilt from the records:
// - a process kill: every prefix of the writes (the page cache keeps all of them);
// - a power cut after a sync: what had been synced, plus a random subset of the later writes,
//   torn into 512-byte sectors and applied in a random order.
// Each state is recovered by db_open_file, both in place (the database file keeps its file
// number) and from a copy of its files in another folder (new file numbers), and must be sound
// and hold, byte for byte, the file after some operation: every operation that had returned
// (kill) or that a db_sync covered (power cut), and each later one wholly or not at all.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "store/state.h"
#include "support.h"

namespace nw::store::test {
namespace {

const char* const database = "t.edb";
const char* const journal = "t.edb-journal";

std::string leaf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Event {
  enum Kind { created, wrote, resized, synced, removed, renamed, folder_synced, returned };
  Kind kind;
  std::string path;
  uint64_t offset = 0;   // wrote: the position; resized: the size
  std::string bytes;     // wrote: the bytes; renamed: the new name
  int operations = 0;    // returned: how many operations have returned
  bool durable = false;  // returned: a db_sync covered them
};

Event event(Event::Kind kind, const std::string& path, uint64_t offset = 0,
            std::string bytes = std::string()) {
  Event e{kind, path, offset, std::move(bytes), 0, false};
  return e;
}

Event returned_event(int operations, bool durable) {
  Event e = event(Event::returned, "");
  e.operations = operations;
  e.durable = durable;
  return e;
}

class Recorder : public platform::FileObserver {
 public:
  std::vector<Event> events;

  void opened(const platform::File& file, const std::string& path, bool emptied) override {
    names_[file.handle] = leaf(path);
    if (emptied) events.push_back(event(Event::created, leaf(path)));
  }
  void wrote(const platform::File& file, uint64_t offset, const void* data, size_t n) override {
    events.push_back(event(Event::wrote, names_[file.handle], offset,
                           std::string(static_cast<const char*>(data), n)));
  }
  void resized(const platform::File& file, uint64_t size) override {
    events.push_back(event(Event::resized, names_[file.handle], size));
  }
  void synced(const platform::File& file) override {
    events.push_back(event(Event::synced, names_[file.handle]));
  }
  void removed(const std::string& path) override {
    events.push_back(event(Event::removed, leaf(path)));
  }
  void renamed(const std::string& from, const std::string& to) override {
    for (auto& [handle, name] : names_) {
      if (name == leaf(from)) name = leaf(to);
    }
    events.push_back(event(Event::renamed, leaf(from), 0, leaf(to)));
  }
  void folder_synced(const std::string& /*path*/) override {
    events.push_back(event(Event::folder_synced, ""));
  }

 private:
  std::map<intptr_t, std::string> names_;
};

// The files of the folder as a crash leaves them: name -> content.
using Disk = std::map<std::string, std::string>;

void apply_event(const Event& e, Disk* disk) {
  switch (e.kind) {
    case Event::created:
      (*disk)[e.path].clear();
      return;
    case Event::wrote: {
      auto file = disk->find(e.path);
      if (file == disk->end()) return;
      if (file->second.size() < e.offset + e.bytes.size()) {
        file->second.resize(e.offset + e.bytes.size(), '\0');
      }
      file->second.replace(e.offset, e.bytes.size(), e.bytes);
      return;
    }
    case Event::resized: {
      auto file = disk->find(e.path);
      if (file != disk->end()) file->second.resize(e.offset, '\0');
      return;
    }
    case Event::removed:
      disk->erase(e.path);
      return;
    case Event::renamed: {
      auto file = disk->find(e.path);
      if (file == disk->end()) return;
      (*disk)[e.bytes] = file->second;
      disk->erase(e.path);
      return;
    }
    case Event::synced:
    case Event::folder_synced:
    case Event::returned:
      return;
  }
}

bool is_content(const Event& e) {
  return e.kind == Event::wrote || e.kind == Event::resized;
}
bool is_name(const Event& e) {
  return e.kind == Event::created || e.kind == Event::removed || e.kind == Event::renamed;
}

// What a power cut after the first `cut` events may leave: every change to a file before that
// file's last sync and every name change before the folder's last sync are kept; of the rest,
// a random prefix of the name changes and a random subset of sector pieces of the writes and of
// the size changes, in a random order.
Disk power_cut_state(const std::vector<Event>& events, size_t cut, std::mt19937& random) {
  std::map<std::string, size_t> last_sync;
  size_t last_folder_sync = 0;
  for (size_t k = 0; k < cut; ++k) {
    if (events[k].kind == Event::synced) last_sync[events[k].path] = k + 1;
    if (events[k].kind == Event::folder_synced) last_folder_sync = k + 1;
  }
  Disk disk;
  std::vector<Event> pending_content;
  std::vector<Event> pending_names;
  for (size_t k = 0; k < cut; ++k) {
    const Event& e = events[k];
    if (is_name(e)) {
      if (k < last_folder_sync) {
        apply_event(e, &disk);
      } else {
        pending_names.push_back(e);
      }
    } else if (is_content(e)) {
      const auto synced = last_sync.find(e.path);
      if (synced != last_sync.end() && k < synced->second) {
        apply_event(e, &disk);
      } else if (e.kind == Event::wrote) {
        // Torn into the 512-byte sectors of the file it falls into.
        uint64_t at = e.offset;
        while (at < e.offset + e.bytes.size()) {
          const uint64_t end = std::min<uint64_t>((at / 512 + 1) * 512, e.offset + e.bytes.size());
          pending_content.push_back(
              event(Event::wrote, e.path, at, e.bytes.substr(at - e.offset, end - at)));
          at = end;
        }
      } else {
        pending_content.push_back(e);
      }
    }
  }
  const size_t names_kept = random() % (pending_names.size() + 1);
  for (size_t k = 0; k < names_kept; ++k) apply_event(pending_names[k], &disk);
  std::shuffle(pending_content.begin(), pending_content.end(), random);
  const unsigned keep_one_in = 1 + random() % 4;
  for (const Event& e : pending_content) {
    if (random() % keep_one_in == 0) apply_event(e, &disk);
  }
  return disk;
}

// The database file's bytes now, as a clean close would leave them.
std::string logical_bytes() {
  const DatabaseFile& f = current_database();
  return std::string(reinterpret_cast<const char*>(f.map.data), f.size) + f.tail;
}

Value contact_like(int k, size_t extra) {
  return Value::sequence_of({Value("First " + std::to_string(k)), Value("Last"),
                             Value(std::string(10 + extra, static_cast<char>('a' + k % 26)))});
}

class CrashSimulation : public StoreTest {
 protected:
  void TearDown() override {
    platform::observe_files(nullptr);
    StoreTest::TearDown();
  }

  // Runs the sequence under the recorder. snapshots_[i] is the file after i operations ("" for
  // no file at all).
  void record_sequence() {
    platform::observe_files(&recorder_);
    snapshots_.push_back("");
    std::mt19937 random(5);
    const Value a("a");
    step([] { ASSERT_EQ(db_new_file("t", lock_exclusive, 2, 2), status_ok); });
    step([&] { ASSERT_EQ(db_new_table(a, 4), status_ok); });
    for (int k = 1; k <= 14; ++k) {
      step([&] { ASSERT_EQ(db_add_record(Value(k * 10), contact_like(k, k % 5), a), status_ok); });
    }
    // Replacements in place and moved, deletions (the FreeList grows past its two entries),
    // and two more tables (the TableDirectory grows past its two slots).
    step([&] { db_replace_data(3, contact_like(3, 3), a); });
    step([&] { db_replace_data(4, contact_like(4, 60), a); });
    for (int n : {2, 5, 7, 9}) step([&] { db_delete_record(n, a); });
    step([&] { ASSERT_EQ(db_new_table(Value("b"), 2), status_ok); });
    step([&] { ASSERT_EQ(db_new_table(Value("c"), 2), status_ok); });
    // A batch that keeps its FreeList in memory from its first change: the list (grown on the
    // way) reaches the file only as the batch's last change.
    store_state().free_list_deferral_moves = 0;
    batch([&] {
      for (int n : {1, 3, 5}) db_replace_data(n, contact_like(n, 50 + n), a);
      db_delete_record(2, a);
      db_delete_record(6, a);
      db_add_record(Value(75), contact_like(7, 30), a);
      db_delete_record(4, a);
      EXPECT_TRUE(current_database().deferred_free_list.active);
      return db_commit() == status_ok;
    });
    store_state().free_list_deferral_moves = StoreState{}.free_list_deferral_moves;
    sync();
    // Durable mode, with checkpoints along the way.
    store_state().checkpoint_limits = CheckpointLimits{3000, 3};
    for (int k = 15; k <= 40; ++k) {
      const int choice = static_cast<int>(random() % 6);
      if (choice <= 2) {
        step([&] {
          ASSERT_EQ(db_add_record(Value(k * 10 + 5), contact_like(k, k % 7), a), status_ok);
        });
      } else if (choice == 3) {
        step([&] {
          db_replace_data(1 + static_cast<int>(random() % 8), contact_like(k, k % 40), a);
        });
      } else {
        step([&] { db_delete_record(1 + static_cast<int>(random() % 8), a); });
      }
      if (k % 4 == 0) sync();
    }
    // A batch kept (its FreeList in memory) and a batch undone.
    store_state().free_list_deferral_moves = 0;
    batch([&] {
      for (int k = 41; k <= 44; ++k) db_add_record(Value(k * 10), contact_like(k, 2), a);
      db_delete_record(3, a);
      db_new_table(Value("d"), 2);
      EXPECT_TRUE(current_database().deferred_free_list.active);
      return db_commit() == status_ok;
    });
    batch([&] {
      db_add_record(Value(999), contact_like(99, 9), a);
      db_delete_record(1, a);
      return db_rollback() == status_ok;
    });
    store_state().free_list_deferral_moves = StoreState{}.free_list_deferral_moves;
    sync();
    store_state().checkpoint_limits = CheckpointLimits{};
    for (int k = 45; k <= 50; ++k) {
      step([&] { db_add_record(Value(k * 10), contact_like(k, 80), a); });
    }
    step([&] { db_replace_data(2, contact_like(2, 90), a); });
    sync();
    step([&] { db_delete_record(4, a); });
    const std::string last = logical_bytes();
    db_close();
    snapshots_.push_back(last);  // the close "operation" leaves the same bytes
    recorder_.events.push_back(returned_event(count(), false));
    platform::observe_files(nullptr);
    ASSERT_FALSE(std::filesystem::exists(journal)) << "db_close leaves only the database";
    ASSERT_EQ(file_bytes(database), last);
  }

  template <typename Operation>
  void step(Operation operation) {
    operation();
    snapshots_.push_back(logical_bytes());
    recorder_.events.push_back(returned_event(count(), false));
  }
  template <typename Batch>
  void batch(Batch body) {
    ASSERT_EQ(db_begin(), status_ok);
    const std::string before = logical_bytes();
    ASSERT_TRUE(body());
    if (logical_bytes() == before) return;  // rolled back: nothing new to hold
    snapshots_.push_back(logical_bytes());
    recorder_.events.push_back(returned_event(count(), false));
  }
  void sync() {
    ASSERT_EQ(db_sync(), status_ok);
    recorder_.events.push_back(returned_event(count(), true));
  }
  int count() const { return static_cast<int>(snapshots_.size()) - 1; }

  // Puts the crash state into the folder. The database file keeps its identity (the journal
  // names it): its bytes are rewritten in place, and it is moved aside while it must not exist.
  void lay_out(const Disk& disk) {
    const bool exists = disk.count(database) > 0;
    if (exists && !std::filesystem::exists(database))
      std::filesystem::rename("aside.edb", database);
    if (!exists && std::filesystem::exists(database))
      std::filesystem::rename(database, "aside.edb");
    if (exists) std::ofstream(database, std::ios::binary | std::ios::trunc) << disk.at(database);
    std::filesystem::remove(journal);
    if (disk.count(journal) > 0) std::ofstream(journal, std::ios::binary) << disk.at(journal);
  }

  // Calls check(disk, operations returned, what) for the state a kill leaves after every prefix of
  // the events, until a check fails.
  template <typename Check>
  void for_each_kill_state(Check check) {
    const std::vector<Event>& events = recorder_.events;
    Disk disk;
    int returned = 0;
    for (size_t k = 0; k <= events.size(); ++k) {
      if (k > 0) {
        apply_event(events[k - 1], &disk);
        if (events[k - 1].kind == Event::returned) returned = events[k - 1].operations;
      }
      if (k > 0 && !is_content(events[k - 1]) && !is_name(events[k - 1])) continue;
      check(disk, returned, "kill after " + std::to_string(k) + " events");
      if (HasFailure()) return;
    }
  }

  // Puts the crash state into a new folder, every file new.
  static std::string lay_out_copy(const Disk& disk) {
    std::filesystem::remove_all("copy");
    std::filesystem::create_directory("copy");
    for (const auto& [name, bytes] : disk) std::ofstream("copy/" + name, std::ios::binary) << bytes;
    return std::string("copy/") + database;
  }

  // Recovers the state, in place and from a copy, and checks that it is the file after i
  // operations, lowest <= i <= highest.
  void expect_recovers(const Disk& disk, int lowest, int highest, const std::string& what) {
    lay_out(disk);
    expect_recovers_at(database, lowest, highest, what + ", in place");
    expect_recovers_at(lay_out_copy(disk), lowest, highest, what + ", copied");
  }

  void expect_recovers_at(const std::string& path, int lowest, int highest,
                          const std::string& what) {
    reset_store_state();
    const int status = db_open_file(path, lock_exclusive);
    if (status != status_ok) {
      EXPECT_EQ(lowest, 0) << what << ": a database that had been created does not open";
      EXPECT_FALSE(std::filesystem::exists(path)) << what << ": a file that is not a database";
      return;
    }
    EXPECT_TRUE(db_check_integrity()) << what;
    db_close();
    const std::string recovered = file_bytes(path);
    bool matched = false;
    for (int i = std::max(lowest, 0); i <= highest && i < static_cast<int>(snapshots_.size());
         ++i) {
      matched = matched || recovered == snapshots_[static_cast<size_t>(i)];
    }
    EXPECT_TRUE(matched) << what << ": not the file after any of operations " << lowest << ".."
                         << highest;
    ++checked_;
  }

  Recorder recorder_;
  std::vector<std::string> snapshots_;
  int checked_ = 0;
};

TEST_F(CrashSimulation, EveryStateRecoversToTheFileAfterAWholeOperation) {
  record_sequence();
  if (HasFatalFailure()) return;
  const std::vector<Event>& events = recorder_.events;

  for_each_kill_state([&](const Disk& disk, int returned, const std::string& what) {
    expect_recovers(disk, returned, returned + 1, what);
  });
  if (HasFailure()) return;
  const int kill_states = checked_;

  // Power cuts after the first db_sync, at every later write, three random states each.
  std::mt19937 random(17);
  int durable = -1;
  int returned = 0;
  for (size_t k = 0; k < events.size(); ++k) {
    if (events[k].kind == Event::returned) {
      returned = events[k].operations;
      if (events[k].durable) durable = returned;
    }
    if (durable < 0 || !(is_content(events[k]) || events[k].kind == Event::synced)) continue;
    for (int variant = 0; variant < 3; ++variant) {
      expect_recovers(power_cut_state(events, k + 1, random), durable, returned + 1,
                      "power cut after " + std::to_string(k + 1) + " events, variant " +
                          std::to_string(variant));
      if (HasFailure()) return;
    }
  }
  std::printf("crash states checked: %d after a kill, %d after a power cut (%zu events)\n",
              kill_states, checked_ - kill_states, events.size());
}

// Where the file system has neither a rename that refuses to replace nor hard links (the rename
// fails), a new database is made at its own name under a creation journal: a kill at any point
// leaves no database or one that opens whole, and the creation journal is never applied beside
// another file.
TEST_F(CrashSimulation, CreationInPlaceLeavesNoFileOrAWholeOne) {
  platform::FaultPlan no_rename{platform::FileCall::rename, 1, EPERM};
  platform::inject_file_faults(&no_rename);
  platform::observe_files(&recorder_);
  snapshots_.push_back("");
  const Value a("a");
  step([] { ASSERT_EQ(db_new_file("t", lock_exclusive, 2, 2), status_ok); });
  platform::inject_file_faults(nullptr);
  ASSERT_EQ(no_rename.seen, 1) << "the rename was tried, and failed";
  step([&] { ASSERT_EQ(db_new_table(a, 4), status_ok); });
  step([&] { ASSERT_EQ(db_add_record(Value(1), contact_like(1, 1), a), status_ok); });
  db_close();
  platform::observe_files(nullptr);
  const std::string empty = snapshots_[1];
  // Files the creation journal would turn into the new database, since its bytes cover every
  // difference: another format version of it, and a shorter file of other bytes.
  std::string other_version = empty;
  other_version[1] = 9;
  const std::string others[] = {other_version, std::string(20, '\x33'), snapshots_.back()};

  int journal_states = 0;
  for_each_kill_state([&](const Disk& disk, int returned, const std::string& what) {
    expect_recovers(disk, returned, returned + 1, what);
    const bool creating = returned == 0 && disk.count(database) > 0 && disk.count(journal) > 0;
    if (!creating) return;
    ++journal_states;
    for (const std::string& other : others) {
      Disk beside_other = disk;
      beside_other[database] = other;
      lay_out(beside_other);
      reset_store_state();
      if (db_open_file("t", lock_exclusive) == status_ok) db_close();
      EXPECT_EQ(file_bytes(database), other) << what << ": another file is left alone";
    }
  });
  EXPECT_GT(journal_states, 2) << "kills inside the creation were tried";
}

}  // namespace
}  // namespace nw::store::test
