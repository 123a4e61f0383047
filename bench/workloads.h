// The workloads W1..W7 on one engine at one table size, and the rows of measurements they give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine.h"

namespace nw::bench {

// One measurement. Rows named "..._bytes" hold a number of bytes, "..._partial_ops" a number of
// operations, all others nanoseconds per operation.
struct Row {
  std::string workload;
  int64_t n;
  std::string engine;
  double value;
};

// Runs W1..W7 with n records in fresh files inside folder, then reports the file size after W1
// and the peak memory of the process. A workload still running after limit_seconds (0: no limit)
// stops there; its row then gives the cost of the operations done so far and a row
// "<workload>_partial_ops" says how many they were.
std::vector<Row> run_workloads(const Engine& engine, int64_t n, const std::string& folder,
                               double limit_seconds);

// Peak resident memory of this process and its peak anonymous (non-file) memory seen so far,
// in bytes; the latter is sampled whenever this is called.
struct MemoryPeaks {
  double rss_bytes;
  double anonymous_bytes;
};
MemoryPeaks sample_memory();

}  // namespace nw::bench
