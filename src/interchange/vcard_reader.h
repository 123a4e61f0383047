// Reading vCard 2.1, 3.0 and 4.0: several cards per input, each mapped onto a contact.
//
// The reader is liberal, per card and per line: what it cannot read is left out and noted, and
// the rest of the input still comes in. A content line it cannot read (no colon, a bad name, an
// unterminated quote, a bad quoted-printable sequence, an unknown VERSION), and one outside any
// card, is skipped and noted with its line. A card is left out only when it cannot be delimited
// (BEGIN:VCARD without END:VCARD before the input ends or the next card begins). The input as a
// whole is refused when nothing in it is a card (the error is then the first note), and when a
// card, or a line outside the cards, is larger than the limit the options give (64 MiB unless
// told otherwise), which bounds the reader's memory: about three copies of the largest card.
//
// Accepted: line ends CRLF, LF, CR alone and CR CR LF, mixed; folded lines (a line end followed
// by a blank or a tab: vCard 3.0 and 4.0 drop that one character, 2.1 keeps it); lines starting
// with '#' (comments, ignored); property groups ("item1.EMAIL"), also on BEGIN and END; property
// names with any printable character but ";:.,=\"" (KDE's "X-messaging/aim-All"); parameters
// with lists and quoted values, and 2.1's parameters without a name ("TEL;HOME"); 2.1's
// QUOTED-PRINTABLE with soft line breaks, BASE64 values running over several lines, and a line
// that ends with a single '\' continued on the next line when that one is no content line (as
// Android writes a multi-line address; the line break is kept); a card nested in AGENT (its
// lines belong to the AGENT value, which is left out); blank lines; a UTF-8 byte order mark;
// cards without VERSION. CHARSET= UTF-8, ISO-8859-1, ISO-8859-15, Windows-1252 and US-ASCII are
// decoded here, any other through the caller's converter; a charset neither knows gives that
// value by the exchange rule of encoding.h and a note. Values without CHARSET follow the
// exchange rule, so every value read is UTF-8. C0 control characters other than tab and line
// breaks are removed from every value, and counted; raw line breaks (from quoted-printable)
// become LF.
//
// Mapping: the preferred ADR, TEL and EMAIL (lowest PREF=, or TYPE=PREF, else the first) give
// street, city, state, zip code, phone and e-mail ("tel:" and "mailto:" taken off the front
// unless the property has VALUE=text). The card the writer makes for a contact without names (an
// N without names and the FN the writer derives from the other fields) names nobody, also beside
// an ORG. A company card (contact::is_company) is one name: its FN, else its ORG, as the first
// name. Otherwise the names come from the first of these that gives one:
// N (last and first name), FN or NICKNAME's first value (split at the last blank, the part before
// it the first name; without a blank, all of it is the first name), ORG (its first component), the
// e-mail address, the phone number; those last three become the last name whole. Every other
// property, and every non-empty component of N and ADR that has no field, is left out and named
// in the card's list; VERSION, UID, N, FN, PRODID, REV and KIND:individual never are. The reader
// is linear in the size of its input.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contact/contact.h"
#include "interchange/encoding.h"
#include "interchange/input_error.h"
#include "interchange/vcard_property.h"

namespace nw::interchange {

// Which properties of a card the contact came from, as indexes into its properties.
struct VcardMapping {
  static constexpr size_t none = static_cast<size_t>(-1);
  size_t n = none;
  size_t fn = none;
  size_t adr = none;
  size_t tel = none;
  size_t email = none;
};

struct VcardCard {
  contacts::Contact contact;              // UTF-8
  std::string uid;                        // unescaped; empty when the card has none
  std::string version;                    // as written; empty when the card names none
  std::vector<VcardProperty> properties;  // every content line between BEGIN and END, in order
  VcardMapping mapping;
  std::vector<InputError> left_out;  // each value the contact has no field for: its line and
                                     // what it is ("ORG", "a second EMAIL", "a part of N")
  size_t did_not_fit = 0;            // left_out.size()
  size_t line = 0;                   // the BEGIN line
  size_t begin = 0;  // the card's bytes in the input: from BEGIN to after END's line end
  size_t end = 0;
  size_t end_line_begin = 0;  // where the END line starts
};

struct VcardReadOptions {
  Encoding legacy = Encoding::windows_1252;  // for values that are not valid UTF-8
  CharsetConverter convert = nullptr;        // charsets the reader does not know; none if null
  bool remove_controls = true;  // C0 controls but tab and line breaks; raw line breaks as LF
  size_t largest = default_largest_record;  // the largest card (or line outside one) taken in
};

// What the reader could not take in, beside the cards it read.
struct VcardReadNotes {
  std::vector<InputError> unread_cards;      // cards that could not be delimited: their BEGIN
  std::vector<InputError> skipped_lines;     // content lines left out, in a card or outside
  std::vector<InputError> unknown_charsets;  // values read by the exchange rule instead
  size_t removed_controls = 0;
  size_t lines = 0;  // physical lines read so far: the next piece's lines are numbered on
  size_t cards = 0;  // cards read so far
  size_t bytes = 0;  // bytes read so far (a byte order mark is looked for only at the start)
  std::optional<InputError> too_large;  // a card or line over the limit: the input is refused
};

struct VcardReadResult {
  std::vector<VcardCard> cards;     // empty when there is an error
  std::optional<InputError> error;  // when nothing in the input is a card
  VcardReadNotes notes;
};

VcardReadResult read_vcards(std::string_view text, const VcardReadOptions& options);

// The strict reading that sync and the card updater need, which must not change a card they do
// not wholly understand: any note (an unread card, a skipped line, an unknown charset) is an
// error at the first line it concerns, and no cards; values keep their control characters.
VcardReadResult read_vcards(std::string_view text, Encoding legacy = Encoding::windows_1252);

// Reads the cards one at a time: `take` gets each card as soon as its END is read (and may move
// from it), so that no more than one card is held at once; `notes` gathers what was left out.
// The error is as read_vcards's, over every piece given so far.
using VcardTaker = std::function<void(VcardCard& card)>;
std::optional<InputError> read_vcards_each(std::string_view text, const VcardReadOptions& options,
                                           VcardReadNotes& notes, const VcardTaker& take);

// An input read in pieces of any size, cut anywhere: reads what `text` (the bytes not taken in
// before, then the next piece) holds before the card still open at its end, or before its last
// line when no card is open, and returns how many bytes it took in; the caller gives the rest
// again in front of the next piece, and the last piece to read_vcards_each. A card is thus
// read only once it is whole (an AGENT's nested card with it, a line end never cut from its
// line), so the contacts and notes are those of the whole input read at once. Nothing is taken
// in once notes.too_large is set (the open card already passes the limit). To stay linear, give
// at least twice the bytes left over last time.
size_t read_vcards_part(std::string_view text, const VcardReadOptions& options,
                        VcardReadNotes& notes, const VcardTaker& take);

// The error of an input whose pieces gave these notes: a card or line over the limit; when it
// held no card at all, the first card that could not be delimited, else the first line left out.
std::optional<InputError> error_without_cards(const VcardReadNotes& notes);

// The name fields from a formatted name: split at the last blank, the part before it the first
// name; a name without a blank is a first name.
void split_formatted_name(std::string_view formatted, std::string& first, std::string& last);

}  // namespace nw::interchange
