// The contacts a database file holds, read through the public store interface as any other
// program would, without taking its lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "contact/contact.h"
#include "contacts/sync_state.h"

namespace nw::cli_test {

std::vector<contacts::Contact> stored_contacts(const std::string& path);
// True when the contacts table holds a record under the integer key.
bool has_key(const std::string& path, int64_t key);
// Gives the first contact of the two names new fields, as the edit dialogue does (key kept);
// false when there is none. The file is closed again.
bool edit_stored_contact(const std::string& path, const std::string& first, const std::string& last,
                         const contacts::Contact& edited);
// The records of a table other than the contacts table, or -1 when it is absent.
int64_t table_size(const std::string& path, const std::string& table);
// The entries of the sync state the file keeps (none when it keeps none). The file is closed
// again.
std::vector<contacts::SyncEntry> stored_sync_entries(const std::string& path);
// How many texts each record of the sync state holds, in record order.
std::vector<size_t> sync_record_lengths(const std::string& path);
// Runs `change` on the file opened for changes and keeps what it did; false when the file did
// not open, `change` failed or its change was not kept.
bool with_book(const std::string& path, const std::function<bool()>& change);
contacts::Contact make_contact(const std::string& first, const std::string& last,
                               const std::string& tag = "");

}  // namespace nw::cli_test
