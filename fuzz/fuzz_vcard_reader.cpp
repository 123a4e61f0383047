// Fuzz target: the import's vCard reader over arbitrary bytes. Whatever it reads must survive
// the round trip: the contacts written as vCard 3.0 and read again are the same contacts, and
// that second reading leaves nothing out. Read in pieces (of a size the first byte chooses) it
// must give the same contacts, notes and error as read whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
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

// Everything a reading gives that the pieces must give alike.
struct Account {
  std::vector<nw::contacts::Contact> contacts;
  std::vector<size_t> lines;  // each note's and each card's line, then the error's
  size_t removed_controls = 0;
  bool operator==(const Account&) const = default;
};

Account account(const std::vector<nw::interchange::VcardCard>& cards,
                const nw::interchange::VcardReadNotes& notes,
                const std::optional<nw::interchange::InputError>& error) {
  Account a;
  for (const auto& card : cards) {
    a.contacts.push_back(card.contact);
    a.lines.push_back(card.line);
  }
  for (const auto* list : {&notes.unread_cards, &notes.skipped_lines, &notes.unknown_charsets}) {
    for (const auto& note : *list) a.lines.push_back(note.line);
  }
  if (error) a.lines.push_back(error->line);
  a.removed_controls = notes.removed_controls;
  return a;
}

Account read_in_pieces(std::string_view input, size_t piece) {
  std::vector<nw::interchange::VcardCard> cards;
  nw::interchange::VcardReadNotes notes;
  const nw::interchange::VcardTaker take = [&](auto& card) { cards.push_back(std::move(card)); };
  std::string carried;
  size_t wanted = piece;
  for (size_t at = 0; at < input.size(); at += piece) {
    carried.append(input.substr(at, piece));
    if (at + piece >= input.size()) break;
    if (carried.size() < wanted) continue;
    carried.erase(0, nw::interchange::read_vcards_part(carried, VcardReadOptions{}, notes, take));
    wanted = std::max(piece, 2 * carried.size());
  }
  const auto error = nw::interchange::read_vcards_each(carried, VcardReadOptions{}, notes, take);
  return account(cards, notes, error);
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
  if (size > 0) {
    const size_t piece = 1 + data[0] % 64;
    if (!(read_in_pieces(input, piece) == account(first.cards, first.notes, first.error))) {
      std::abort();
    }
  }
  return 0;
}
