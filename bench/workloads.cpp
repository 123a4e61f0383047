// The workloads: inserts in key order and shuffled, point lookups, a scan, replacements, a reopen
// (alone and with a first change) and deletions, each timed as a whole and reported per
// operation.
#include "workloads.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "contacts.h"

namespace nw::bench {
namespace {

// Times one engine through a fixed series of steps and turns the results into rows. run_workloads
// fills one file in key order for W1, then a second in shuffled order that the later steps share,
// so their order matters: lookups, scan, replacements and reopens need the records W2 inserted,
// and deletions come last. Loops of operations go through timed_ops, which can stop at the time
// limit; single calls go through elapsed_ns. The lambdas add and report then compute the cost per
// operation, keep the row and sample memory.
constexpr uint64_t insert_seed = 7;
constexpr uint64_t lookup_seed = 11;
constexpr uint64_t delete_seed = 13;
constexpr int reopen_repeats = 5;

// What a timed loop did: its time and how many of its operations ran before the time limit.
struct Timed {
  double ns;
  int64_t ops;
};

template <typename Work>
double elapsed_ns(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(stop - start).count();
}

// Runs op(i) for i = 0..count-1, stopping early once the time limit has passed.
template <typename Op>
Timed timed_ops(int64_t count, double limit_ns, Op op) {
  // The clock is read after every 256th operation and after the last, which keeps its cost low but
  // lets a run go past the limit. With count 1000 and a limit that passes during operation 300,
  // the loop ends at done = 512. A limit of 0 never stops it.
  constexpr int64_t check_every = 256;
  const auto start = std::chrono::steady_clock::now();
  int64_t done = 0;
  double ns = 0;
  while (done < count) {
    op(done++);
    if (done % check_every == 0 || done == count) {
      ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
               .count();
      if (limit_ns > 0 && ns > limit_ns) break;
    }
  }
  return Timed{ns, done};
}

void expect(bool holds, const Engine& engine, const char* workload) {
  if (!holds) std::fprintf(stderr, "warning: %s gave wrong results in %s\n", engine.name, workload);
}

Timed insert_in_order(const Engine& engine, int64_t n, double limit_ns) {
  return timed_ops(n, limit_ns, [&](int64_t i) {
    engine.insert(i + 1, contact_for(i + 1, ContactForm::original));
  });
}

Timed insert_shuffled(const Engine& engine, const std::vector<int64_t>& keys, double limit_ns) {
  return timed_ops(static_cast<int64_t>(keys.size()), limit_ns, [&](int64_t i) {
    const int64_t key = keys[static_cast<size_t>(i)];
    engine.insert(key, contact_for(key, ContactForm::original));
  });
}

Timed look_up(const Engine& engine, const std::vector<int64_t>& keys, double limit_ns) {
  int64_t found = 0;
  const Timed timed = timed_ops(static_cast<int64_t>(keys.size()), limit_ns, [&](int64_t i) {
    found += engine.lookup(keys[static_cast<size_t>(i)]).is_sequence() ? 1 : 0;
  });
  // Compared with the operations done, not keys.size(), so stopping at the limit does not cause a
  // warning by itself.
  expect(found == timed.ops, engine, "W3");
  return timed;
}

Timed read_everything(const Engine& engine, int64_t n) {
  int64_t read = 0;
  const double ns = elapsed_ns([&] { read = engine.read_all(); });
  expect(read == n, engine, "W4");
  // One call reads the whole table and cannot stop early, so dividing by n gives the cost per
  // record.
  return Timed{ns, n};
}

// The same number serves as key and as record number, which fits a table holding exactly the keys
// 1..n in key order.
Timed replace_all(const Engine& engine, int64_t n, ContactForm form, double limit_ns) {
  return timed_ops(n, limit_ns,
                   [&](int64_t i) { engine.replace(i + 1, i + 1, contact_for(i + 1, form)); });
}

double reopen(const Engine& engine, const std::string& path) {
  double total = 0;
  for (int r = 0; r < reopen_repeats; ++r) {
    // Closing stays outside the timed part. The engine must be open on entry and is open again on
    // return.
    engine.close();
    total += elapsed_ns([&] { engine.open(path); });
  }
  return total / reopen_repeats;
}

// The first change after opening pays for what an engine does before its first write (the
// record store: its journal, and one pass over the file for the content's fingerprint).
double reopen_and_change(const Engine& engine, const std::string& path) {
  double total = 0;
  for (int r = 0; r < reopen_repeats; ++r) {
    engine.close();
    total += elapsed_ns([&] {
      engine.open(path);
      engine.replace(1, 1, contact_for(1, ContactForm::same_length));
    });
  }
  return total / reopen_repeats;
}

Timed delete_shuffled(const Engine& engine, const std::vector<int64_t>& keys, double limit_ns) {
  return timed_ops(static_cast<int64_t>(keys.size()), limit_ns,
                   [&](int64_t i) { engine.remove(keys[static_cast<size_t>(i)]); });
}

// The time of one memmove of `bytes` bytes by 8 (as the FreeList's tail moves), the buffer in
// the cache as the moved list is: the floor of a copy of that many bytes on this machine.
double copy_ns(uint64_t bytes) {
  constexpr int repeats = 200;
  std::vector<uint8_t> buffer(bytes + 8, 1);
  std::memmove(buffer.data() + 8, buffer.data(), bytes);
  const double ns = elapsed_ns([&] {
    for (int r = 0; r < repeats; ++r) {
      if (r % 2 == 0) {
        std::memmove(buffer.data() + 8, buffer.data(), bytes);
      } else {
        std::memmove(buffer.data(), buffer.data() + 8, bytes);
      }
    }
  });
  if (buffer[bytes / 2] == 0) std::fprintf(stderr, "(never)\n");  // keeps the copies
  return ns / repeats;
}

// The number in kB of a line such as "RssAnon:    1234 kB" of /proc/self/status, or -1.
double status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // stod skips the blanks after the field name and stops before " kB", so the line above gives
    // 1234.
    if (line.starts_with(field)) return std::stod(line.substr(field.size()));
  }
  return -1;
}

}  // namespace

MemoryPeaks sample_memory() {
  static double anonymous_peak = 0;
  // RssAnon is the current amount, so its peak is the largest of the samples; a failed read gives
  // -1024 and leaves the peak unchanged. ru_maxrss is already a peak, in kB on Linux.
  anonymous_peak = std::max(anonymous_peak, status_kib("RssAnon:") * 1024);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return MemoryPeaks{static_cast<double>(usage.ru_maxrss) * 1024, anonymous_peak};
}

std::vector<Row> run_workloads(const Engine& engine, int64_t n, const std::string& folder,
                               double limit_seconds) {
  std::vector<Row> rows;
  const double limit_ns = limit_seconds * 1e9;
  const auto report = [&](const std::string& workload, double value) {
    rows.push_back(Row{workload, n, engine.name, value});
    sample_memory();
    std::fprintf(stderr, "  %s at N = %lld: %s %.1f\n", engine.name, static_cast<long long>(n),
                 workload.c_str(), value);
  };
  const auto add = [&](const char* workload, const Timed& timed, int64_t expected_ops = 0) {
    report(workload, timed.ns / static_cast<double>(timed.ops));
    if (timed.ops < (expected_ops > 0 ? expected_ops : n))
      report(std::string(workload) + "_partial_ops", static_cast<double>(timed.ops));
  };

  const std::string ordered_path = folder + "/ordered.db";
  engine.create(ordered_path);
  add("W1", insert_in_order(engine, n, limit_ns));
  engine.close();
  report("W1_file_bytes", static_cast<double>(engine.file_bytes(ordered_path)));

  const std::string path = folder + "/shuffled.db";
  engine.create(path);
  add("W2", insert_shuffled(engine, shuffled_keys(n, insert_seed), limit_ns));
  add("W3", look_up(engine, random_keys(n, lookup_seed), limit_ns));
  add("W4", read_everything(engine, n));
  // The rows that move the FreeList's tail also say how many bytes the store copies into its
  // files per operation (the moves, the journal's copy of what they overwrite, the appends) and
  // what copying that many bytes costs on this machine: the floor the format leaves them.
  const bool store = std::string_view(engine.name).starts_with("store");
  const auto copies = [&](const char* workload, const Timed& timed, uint64_t bytes_before) {
    if (!store || timed.ops == 0) return;
    const double per_op =
        static_cast<double>(store_copied_bytes() - bytes_before) / static_cast<double>(timed.ops);
    report(std::string(workload) + "_copied_bytes", per_op);
    report(std::string(workload) + "_copy_floor", copy_ns(static_cast<uint64_t>(per_op)));
  };
  const Timed same = replace_all(engine, n, ContactForm::same_length, limit_ns);
  add("W5a", same);
  if (store) count_store_copies(true);
  uint64_t copied = store_copied_bytes();
  const Timed longer = replace_all(engine, n, ContactForm::longer, limit_ns);
  if (store) count_store_copies(false);
  add("W5b", longer);
  copies("W5b", longer, copied);
  add("W5", Timed{same.ns + longer.ns, same.ops + longer.ops}, 2 * n);
  report("W7", reopen(engine, path));
  report("W8", reopen_and_change(engine, path));
  if (store) count_store_copies(true);
  copied = store_copied_bytes();
  const Timed deleted = delete_shuffled(engine, shuffled_keys(n, delete_seed), limit_ns);
  if (store) count_store_copies(false);
  add("W6", deleted);
  copies("W6", deleted, copied);
  engine.close();

  // W5b and W6 again, each as one batch (its commit timed with it) on a fresh file of n records
  // inserted as in W2: what an import of that many replacements or a sync that deletes them
  // costs (kill-safe: the durable engine's changes each end with a db_sync, which a batch
  // refuses).
  if (std::string_view(engine.name) == "store") {
    const std::string batch_path = folder + "/batch.db";
    engine.create(batch_path);
    insert_shuffled(engine, shuffled_keys(n, insert_seed), 0);
    const auto in_batch = [&](const auto& work) {
      Timed timed{};
      const double ns = elapsed_ns([&] {
        store_batch_begin();
        timed = work();
        store_batch_commit();
      });
      return Timed{ns, timed.ops};
    };
    add("W5b_batch",
        in_batch([&] { return replace_all(engine, n, ContactForm::longer, limit_ns); }));
    add("W6_batch",
        in_batch([&] { return delete_shuffled(engine, shuffled_keys(n, delete_seed), limit_ns); }));
    engine.close();
  }

  const MemoryPeaks peaks = sample_memory();
  report("peak_rss_bytes", peaks.rss_bytes);
  report("peak_anon_bytes", peaks.anonymous_bytes);
  return rows;
}

}  // namespace nw::bench
