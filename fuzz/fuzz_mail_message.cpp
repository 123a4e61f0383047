// Fuzz target: the people of a mail header (add-email's input) over arbitrary bytes, with and
// without the recipients. Every mailbox holds an "@" and comes once (ignoring ASCII case); the
// recipients only add to From's people; each name splits into a first and last name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "interchange/encoding.h"
#include "interchange/mail_message.h"

namespace {

// A converter that knows one charset more than the program does, so that both ways are taken.
bool latin9_as_utf8(std::string_view charset, std::string_view bytes, std::string& out) {
  if (nw::interchange::ascii_lowered(charset) != "iso-8859-15") return false;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto from = nw::interchange::message_people(input, false, latin9_as_utf8);
  const auto all = nw::interchange::message_people(input, true, latin9_as_utf8);
  if (all.mailboxes.size() < from.mailboxes.size()) std::abort();
  std::unordered_set<std::string> seen;
  for (size_t k = 0; k < all.mailboxes.size(); ++k) {
    const nw::interchange::Mailbox& mailbox = all.mailboxes[k];
    if (mailbox.address.find('@') == std::string::npos) std::abort();
    if (!seen.insert(nw::interchange::ascii_lowered(mailbox.address)).second) std::abort();
    if (k < from.mailboxes.size() && mailbox.address != from.mailboxes[k].address) std::abort();
    nw::interchange::names_of(mailbox.name);
  }
  nw::interchange::address_list(input, nullptr);
  return 0;
}
