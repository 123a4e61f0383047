// Fuzz target: the in-place card update that sync makes. The input's first line holds a
// contact's eight fields, separated by tabs (bytes as the book stores them, read as UTF-8 or
// Windows-1252; a field with a CR is passed over, since vCard text has one escape for a line
// break and every writer of the book writes a field's line breaks as LF); the rest is a card
// file. When the file is one valid card, its update for the
// contact must read back as one valid card holding exactly that contact (each field as the file
// text a card can carry: UTF-8 without the control characters no vCard may hold; names of
// spaces alone as the naming rule reads them),
// every property the update does not map must come back byte for byte and in its order, and
// the text before BEGIN and from END on must be kept; updated with the contact it reads as, the
// card must come back byte for byte (when that contact is file text already).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "contact/contact.h"
#include "interchange/file_text.h"
#include "interchange/vcard_reader.h"
#include "interchange/vcard_update.h"

namespace {

using nw::contacts::Contact;
using nw::interchange::VcardCard;

bool is_mapped(const VcardCard& card, size_t index) {
  const nw::interchange::VcardMapping& m = card.mapping;
  return index == m.n || index == m.fn || index == m.adr || index == m.tel || index == m.email;
}

// The raw bytes of each property the book does not map, in order.
std::vector<std::string_view> unmapped(std::string_view text, const VcardCard& card) {
  std::vector<std::string_view> found;
  for (size_t i = 0; i < card.properties.size(); ++i) {
    if (is_mapped(card, i)) continue;
    const auto& property = card.properties[i];
    found.push_back(text.substr(property.begin, property.end - property.begin));
  }
  return found;
}

Contact contact_of_line(std::string_view line) {
  Contact contact;
  for (size_t k = 0; k < nw::contacts::field_count; ++k) {
    const size_t tab = line.find('\t');
    contact.fields[k] = std::string(line.substr(0, tab));
    line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
  }
  return contact;
}

bool spaces_alone(std::string_view names) {
  return !names.empty() && names.find_first_not_of(' ') == std::string_view::npos;
}

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line_end = input.find('\n');
  if (line_end == std::string_view::npos) return 0;
  const Contact contact = contact_of_line(input.substr(0, line_end));
  for (const std::string& field : contact.fields) {
    if (field.find('\r') != std::string::npos) return 0;
  }
  const std::string_view card_text = input.substr(line_end + 1);

  const nw::interchange::VcardReadResult before = nw::interchange::read_vcards(card_text);
  if (before.error || before.cards.size() != 1) return 0;
  const nw::interchange::VcardUpdate update = nw::interchange::update_vcard(card_text, contact);
  require(!update.error);

  const nw::interchange::VcardReadResult after = nw::interchange::read_vcards(update.text);
  require(!after.error && after.cards.size() == 1);
  Contact expected;
  for (size_t k = 0; k < nw::contacts::field_count; ++k) {
    expected.fields[k] = nw::interchange::to_file_text(contact.fields[k]);
  }
  // Names of spaces alone name nobody by the naming rule (contact::is_company): beside an ORG, an
  // N that holds no more is a company's, named by its FN or ORG; the other fields must still hold.
  if (spaces_alone(expected[nw::contacts::Field::first_name] +
                   expected[nw::contacts::Field::last_name])) {
    expected[nw::contacts::Field::first_name] =
        after.cards[0].contact[nw::contacts::Field::first_name];
    expected[nw::contacts::Field::last_name] =
        after.cards[0].contact[nw::contacts::Field::last_name];
  }
  require(after.cards[0].contact == expected);
  require(unmapped(card_text, before.cards[0]) == unmapped(update.text, after.cards[0]));
  const VcardCard& was = before.cards[0];
  const VcardCard& now = after.cards[0];
  require(card_text.substr(0, was.begin) == std::string_view(update.text).substr(0, now.begin));
  require(card_text.substr(was.end_line_begin) ==
          std::string_view(update.text).substr(now.end_line_begin));
  // The contact the card reads as leaves it byte for byte, when the book can hold it as it is
  // (no control character that a card's file text leaves out).
  Contact as_file_text;
  for (size_t k = 0; k < nw::contacts::field_count; ++k) {
    as_file_text.fields[k] = nw::interchange::to_file_text(was.contact.fields[k]);
  }
  if (as_file_text == was.contact) {
    require(nw::interchange::update_vcard(card_text, was.contact).text == card_text);
  }
  return 0;
}
