// Text encodings of contact fields: UTF-8 validation and conversion of stored bytes to UTF-8.
//
// Fields are bytes as the user typed them. Every exchange format writes UTF-8 by one rule, per
// field: a field that is valid UTF-8 passes through unchanged; any other field is decoded byte
// by byte from a single-byte legacy encoding, Windows-1252 unless the caller names another.
// Windows-1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined; they become the C1 control
// code points of the same number (U+0081 and so on), so no byte is lost and the conversion can
// be undone. Naming "utf-8" as the legacy encoding turns every byte of an invalid sequence into
// U+FFFD.
//
// Imported text is also freed of the control characters its files cannot carry (C0 but tab and
// line breaks, and DEL: file_text.h) by remove_controls, and a whole input in UTF-16 is turned into
// UTF-8 before it is read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "contact/utf8.h"

namespace nw::interchange {

enum class Encoding { utf8, windows_1252, iso_8859_1, iso_8859_15 };

// The UTF-8 steps of the card model (contact/utf8.h), which the formats share.
using contact::append_utf8;
using contact::is_utf8_continuation;
using contact::is_valid_utf8;
using contact::next_utf8;
using contact::Utf8Step;

// Appends `bytes` decoded as `encoding` (see the rule above for utf8).
void append_decoded(std::string& out, std::string_view bytes, Encoding encoding);

// The exchange rule: `field` itself when it is valid UTF-8, else decoded as `legacy`.
void append_as_utf8(std::string& out, std::string_view field, Encoding legacy);
std::string to_utf8(std::string_view field, Encoding legacy = Encoding::windows_1252);

// Appends UTF-8 text in the encoding (utf8: as it is), for the files other programs read in a
// legacy charset (a CSV for Excel); a character the encoding has no byte for is written '?'.
// Returns how many were.
size_t append_encoded(std::string& out, std::string_view utf8, Encoding encoding);

// An encoding by name, ignoring case, blanks, '-' and '_': "utf-8", "windows-1252" (or
// "cp1252"), "iso-8859-1" (or "latin1"), "iso-8859-15" (or "latin9"). An unknown name gives
// no encoding and an error that names it.
struct EncodingChoice {
  std::optional<Encoding> encoding;
  std::string error;
};
EncodingChoice encoding_named(std::string_view name);

// A converter of text in a named charset that the program does not decode itself (the
// platform's): appends `bytes` as UTF-8 to `out`, or returns false and leaves `out` unchanged.
using CharsetConverter = bool (*)(std::string_view name, std::string_view bytes, std::string& out);

// Removes every C0 control character but tab, LF and CR, and DEL, from `text` (what the file
// writers leave out); returns how many it removed.
size_t remove_controls(std::string& text);

// The text with A to Z made a to z and every other byte as it is: how field names, charset
// names and mail addresses compare, whatever their case.
std::string ascii_lowered(std::string_view text);

// The input as UTF-8 when it is UTF-16: it starts with a byte order mark (FF FE or FE FF), or
// without one most of its first characters have a NUL byte in the same half (LE or BE). Nothing
// when it is not UTF-16. A lone surrogate becomes U+FFFD; the byte order mark is dropped.
std::optional<std::string> utf16_as_utf8(std::string_view input);

// The same for an input read in pieces, so that it is never held whole: made from the first
// piece (at least 512 bytes unless it is the whole input, which is what tells UTF-16), it turns
// each piece into UTF-8 as it comes; a code unit or surrogate pair cut at a piece's end waits for
// the next. The pieces give exactly what utf16_as_utf8 gives for them joined.
class Utf16Decoder {
 public:
  // Nothing when the input is not UTF-16.
  static std::optional<Utf16Decoder> for_input(std::string_view first_piece);
  // Appends the piece's text to `out`; `last` for the input's last piece.
  void append(std::string& out, std::string_view piece, bool last);

 private:
  explicit Utf16Decoder(bool little_endian, size_t skip) : little_(little_endian), skip_(skip) {}
  bool little_;
  size_t skip_;       // bytes of the byte order mark still to skip
  std::string held_;  // the bytes of a unit or pair cut at the last piece's end
};

}  // namespace nw::interchange
