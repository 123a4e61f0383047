// Output of the measurements: a readable table per table size, or CSV lines.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "workloads.h"

namespace nw::bench {

// Lines "workload,n,engine,ns_per_op" (bytes for the "..._bytes" rows).
void print_csv(const std::vector<Row>& rows, std::FILE* out);
// One block per n: a line per workload, a column per engine in microseconds per operation,
// and how many times slower each peer is than the store. Then the address book's scans.
void print_table(const std::vector<Row>& rows, const std::vector<std::string>& engines,
                 std::FILE* out);

}  // namespace nw::bench
