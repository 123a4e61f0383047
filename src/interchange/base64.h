// Base64 (RFC 4648's alphabet with "=" padding) for the exchange formats: LDIF's "attr:: "
// values and a mail header's "B" encoded words. Decoding stops at the first "=" and refuses any
// byte outside the alphabet; LDIF's values may hold blanks (what is left of a folded line), which
// the decoder then passes over, while an encoded word holds none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nw::interchange {

enum class Base64Blanks { refused, skipped };

// The bytes the text encodes; nothing when it holds a byte that is no base64 digit (or a blank
// that is not to be skipped).
std::optional<std::string> base64_decoded(std::string_view text, Base64Blanks blanks);
// Appends the base64 of the bytes, padded with "=" to whole groups of four.
void append_base64(std::string& out, std::string_view bytes);

}  // namespace nw::interchange
