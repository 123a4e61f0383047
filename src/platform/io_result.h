// How the platform's calls report failure: the system's own error code, which a caller turns
// into the system's reason in words when it tells a person.
//
// Guarantees:
// - An IoResult is one int: making, copying and testing one allocates nothing and makes no
//   system call, so a termination cleanup may use it. Only reason() allocates.
// - error is 0 exactly when the call succeeded: a failed call always carries a non-zero code.
// - A result tests true when its call succeeded, so `if (!call(...))` tests for a failure.
#pragma once

#include <string>

namespace nw::platform {

struct IoResult {
  int error = 0;  // errno on POSIX, the Windows error code on Windows; 0: the call succeeded
  explicit operator bool() const { return error == 0; }
};

// The failure of the system call that has just failed (errno, or GetLastError() on Windows),
// for the platform's own sources. Never 0.
IoResult last_error();
// The system's reason for a failed call in its own words, e.g. "No space left on device"
// (strerror on POSIX, FormatMessage on Windows), without a line end or a closing period.
std::string reason(IoResult result);
// The failure of a file that would grow beyond what its writer allows (EFBIG, or
// ERROR_FILE_TOO_LARGE on Windows), for a limit the caller keeps itself.
IoResult file_too_large();
// The failure of an operation its caller gave up before it was done (ECANCELED, or
// ERROR_CANCELLED on Windows).
IoResult given_up();
// The failure of a change to a file that is no longer as it was read (ESTALE, or
// ERROR_FILE_INVALID on Windows): another program changed it meanwhile.
IoResult changed_since_read();
// True when the call failed so.
bool was_changed_since_read(IoResult result);
// True when the call failed because the name it was to create or rename to exists.
bool already_exists(IoResult result);
// True when the call failed because another open file holds a lock on the same bytes.
bool locked_by_another(IoResult result);
// True when a read failed because the file ended before the bytes asked for (ENODATA, or
// ERROR_HANDLE_EOF on Windows): it was cut while it was read.
bool ended_early(IoResult result);

}  // namespace nw::platform
