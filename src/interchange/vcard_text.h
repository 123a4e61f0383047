// The text layer of vCard content lines: value escaping, line folding, component splitting and
// quoted-printable decoding, shared by the reader, the writer and the card updater.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nw::interchange {

// Appends `text` as a vCard text value: '\' ',' ';' as "\\" "\," "\;", and each line break
// (CR LF, LF or a lone CR) as "\n". The card model's own escaping (contact/text_codes.h), so
// that a value is written the same wherever it is written.
void append_escaped(std::string& out, std::string_view text);
std::string escaped(std::string_view text);

// Undoes the escaping: "\\" "\," "\;" "\:" and "\n" or "\N"; any other backslash is kept as it is.
// The card model's own rule (contact::unescaped_text), so that a value reads the same wherever
// it is read.
std::string unescape(std::string_view value);

// Appends an escaped value that may still hold raw line breaks (quoted-printable decodes them):
// each line break (CR LF, LF or a lone CR) as "\n", so that the value stays on its content line.
void append_line_breaks_escaped(std::string& out, std::string_view value);

// The components of a structured value (N, ADR), split at each ';' that is not escaped; each
// still escaped.
std::vector<std::string_view> split_components(std::string_view value);

// The structured value of escaped components, joined with ';'. Each component is escaped again
// first (each of its ','-separated values unescaped and escaped), so that whatever it holds, a
// '\' at its end or a raw line break, it reads back as the same component and no other:
// components that append_escaped wrote come out unchanged.
std::string join_components(std::span<const std::string> components);

// Appends one content line folded to at most 75 octets a line (continuations begin with a
// blank, which counts), never inside a UTF-8 sequence, each line ended by `line_end`.
// The first `unbroken` bytes stay on the first physical line, however long they are.
void append_folded(std::string& out, std::string_view line, std::string_view line_end = "\r\n",
                   size_t unbroken = 0);

// Decodes quoted-printable "=XX" sequences (either case of hex digit); false at the first '='
// not followed by two hex digits. Soft line breaks are joined before decoding.
bool decode_quoted_printable(std::string_view value, std::string& out);

}  // namespace nw::interchange
