// Failures of POSIX calls: errno and strerror's text.
#include <cerrno>
#include <cstring>

#include "platform/io_result.h"

namespace nw::platform {

IoResult last_error() {
  return IoResult{errno != 0 ? errno : EIO};
}

std::string reason(IoResult result) {
  return std::strerror(result.error);
}

IoResult file_too_large() {
  return IoResult{EFBIG};
}

IoResult given_up() {
  return IoResult{ECANCELED};
}

IoResult changed_since_read() {
  return IoResult{ESTALE};
}

bool was_changed_since_read(IoResult result) {
  return result.error == ESTALE;
}

bool already_exists(IoResult result) {
  return result.error == EEXIST;
}

// A refused lock is told as EAGAIN whichever of EAGAIN and EACCES fcntl gave (see file.h).
bool locked_by_another(IoResult result) {
  return result.error == EAGAIN;
}

bool ended_early(IoResult result) {
  return result.error == ENODATA;
}

}  // namespace nw::platform
