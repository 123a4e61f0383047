// Field text for vCard and CSV files (see file_text.h).
#include "interchange/file_text.h"

#include <algorithm>

namespace nw::interchange {

bool is_unwritable_control(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return (code < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || code == 0x7F;
}

void append_as_file_text(std::string& out, std::string_view field, Encoding legacy) {
  const size_t start = out.size();
  append_as_utf8(out, field, legacy);
  // The removed characters are single bytes that no UTF-8 sequence holds inside it.
  out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
                           is_unwritable_control),
            out.end());
}

std::string to_file_text(std::string_view field, Encoding legacy) {
  std::string text;
  append_as_file_text(text, field, legacy);
  return text;
}

}  // namespace nw::interchange
