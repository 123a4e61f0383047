// The store's vocabulary of recorded errors: the code and the message of every error in one
// table, so each site records exactly the pair the error list promises, and the entry point that
// appends to the error list.
#pragma once

#include <namewell/store.h>
#include <namewell/value.h>

namespace nw::store {

struct ErrorKind {
  ErrorCode code;
  const char* message;
};

inline constexpr ErrorKind missing_terminator{error_missing_terminator,
                                              "string is missing 0 terminator"};
inline constexpr ErrorKind no_current_database{error_no_current_database,
                                               "no current database defined"};
inline constexpr ErrorKind seek_failed{error_seek_failed, "seek to position failed"};
inline constexpr ErrorKind invalid_table_name{error_bad_table, "invalid table name given"};
inline constexpr ErrorKind bad_record_number{error_bad_record_number, "bad record number"};
inline constexpr ErrorKind damaged_packed_value{error_damaged_value, "damaged packed value"};
inline constexpr ErrorKind file_too_large{error_file_too_large, "database file would exceed 4 GiB"};
inline constexpr ErrorKind damaged_file{error_damaged_file, "database file is damaged"};
inline constexpr ErrorKind write_failed{error_write_failed, "database file could not be written"};

// Appends (code, message, routine, details) to the error list and marks the current database,
// if any, so that its later lookups, reads and deletions fail (see store.h); a refused write
// (909), rolled back whole, marks nothing. Prints nothing.
void record_error(const ErrorKind& kind, const char* routine, const Value& details);

}  // namespace nw::store
