// Listings of contacts for scripts: TSV and JSON, both UTF-8 by the exchange rule of
// encoding.h.
//
// TSV: a header row of the eight field names, then one row per contact, LF line ends; in
// fields '\' '\t' '\n' '\r' are written as "\\" "\t" "\n" "\r", and every other control
// character as "\xHH" per byte, HH its value in two lowercase hex digits: the other C0 controls
// and DEL ("\x1b" for ESC), and a C1 control's two UTF-8 bytes ("\xc2\x9b" for U+009B). So
// every row is one line of exactly eight fields, no raw control code reaches a terminal, and
// undoing the escapes gives the field's bytes back.
// JSON: an array of objects with the eight field names as keys, one object a line; '"', '\'
// and every control character (C0, DEL and C1) are escaped, so the output is valid JSON for any
// field bytes and drives no terminal.
#pragma once

#include <span>
#include <string>

#include "contacts/contact.h"
#include "interchange/encoding.h"

namespace nw::interchange {

void append_tsv_header(std::string& out);
void append_tsv_row(std::string& out, const contacts::Contact& contact,
                    Encoding legacy = Encoding::windows_1252);
std::string write_tsv(std::span<const contacts::Contact> contacts,
                      Encoding legacy = Encoding::windows_1252);

// One object, without a separator or line end.
void append_json_object(std::string& out, const contacts::Contact& contact,
                        Encoding legacy = Encoding::windows_1252);
// "[\n", the objects separated by ",\n", "\n]\n"; "[]\n" for none.
std::string write_json(std::span<const contacts::Contact> contacts,
                       Encoding legacy = Encoding::windows_1252);

}  // namespace nw::interchange
