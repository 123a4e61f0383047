// Fuzz target: the import's vCard reader over arbitrary bytes. Whatever it reads must survive
// the round trip: the contacts written as vCard 3.0 and read again are the same contacts, and
// that second reading leaves nothing out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/vcard_reader.h"
#include "interchange/vcard_writer.h"

namespace {

using nw::interchange::read_vcards;
using nw::interchange::VcardReadOptions;
using nw::interchange::VcardReadResult;

bool nothing_left_out(const VcardReadResult& result) {
  const auto& notes = result.notes;
  if (result.error || !notes.unread_cards.empty() || !notes.skipped_lines.empty()) return false;
  for (const auto& card : result.cards) {
    if (!card.left_out.empty()) return false;
  }
  return notes.unknown_charsets.empty() && notes.removed_controls == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const VcardReadResult first = read_vcards(input, VcardReadOptions{});
  std::string written;
  for (const auto& card : first.cards) {
    nw::interchange::append_vcard(written, card.contact, "uid", {});
  }
  const VcardReadResult again = read_vcards(written, VcardReadOptions{});
  if (!nothing_left_out(again) || again.cards.size() != first.cards.size()) std::abort();
  for (size_t i = 0; i < first.cards.size(); ++i) {
    if (!(again.cards[i].contact == first.cards[i].contact)) std::abort();
  }
  return 0;
}
