// Listings of contacts for scripts: TSV and JSON, both UTF-8 by the exchange rule of
// encoding.h.
//
// TSV: a header row of the eight field names, then one row per contact, LF line ends; in
// fields '\' '\t' '\n' '\r' are written as "\\" "\t" "\n" "\r", so every row is one line of
// exactly eight fields.
// JSON: an array of objects with the eight field names as keys, one object a line; '"', '\'
// and the control characters are escaped, so the output is valid JSON for any field bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "contacts/contact.h"
#include "interchange/encoding.h"

namespace nw::interchange {

void append_tsv_header(std::string& out);
void append_tsv_row(std::string& out, const contacts::Contact& contact,
                    Encoding legacy = Encoding::windows_1252);
// With keys (one per contact), each row ends in a column "key": the contact's key.
std::string write_tsv(std::span<const contacts::Contact> contacts,
                      std::span<const int64_t> keys = {}, Encoding legacy = Encoding::windows_1252);

// One object, without a separator or line end.
void append_json_object(std::string& out, const contacts::Contact& contact,
                        Encoding legacy = Encoding::windows_1252);
// "[\n", the objects separated by ",\n", "\n]\n"; "[]\n" for none.
// With keys (one per contact), each object ends in a member "key": the contact's key, a number.
std::string write_json(std::span<const contacts::Contact> contacts,
                       std::span<const int64_t> keys = {},
                       Encoding legacy = Encoding::windows_1252);

}  // namespace nw::interchange
