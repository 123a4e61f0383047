// The address book's own cost: the add dialogue's duplicate scan and the find dialogue's scan,
// reproduced against the record store.
#pragma once

#include <string>
#include <vector>

#include "workloads.h"

namespace nw::bench {

inline constexpr int64_t app_contacts = 100000;

// Fills a fresh store file in folder with app_contacts contacts and times both scans over it.
std::vector<Row> run_app_scans(const std::string& folder);

}  // namespace nw::bench
