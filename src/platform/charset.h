// Text in a named character set converted to UTF-8 by the operating system's converters (iconv
// on POSIX, the code-page API on Windows), for the charsets the exchange formats name that the
// program does not decode itself.
#pragma once

#include <string>
#include <string_view>

namespace nw::platform {

// Appends `bytes`, in the charset `name` (as a file names it: "Shift_JIS", "windows-1253"), to
// `out` as UTF-8. False, with `out` unchanged, when the system knows no such charset or the
// bytes are not valid text in it.
bool append_charset_as_utf8(std::string_view name, std::string_view bytes, std::string& out);

}  // namespace nw::platform
