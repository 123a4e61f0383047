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

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "contact/card.h"
#include "contact/contact.h"
#include "interchange/encoding.h"

namespace nw::interchange {

// With a key, a row (and with with_key the header) ends in a column "key": the contact's key, the
// handle edit and remove take.
void append_tsv_header(std::string& out, bool with_key = false);
void append_tsv_row(std::string& out, const contacts::Contact& contact,
                    std::optional<int64_t> key = std::nullopt,
                    Encoding legacy = Encoding::windows_1252);
// With keys (one per contact), each row ends in a column "key": the contact's key.
std::string write_tsv(std::span<const contacts::Contact> contacts,
                      std::span<const int64_t> keys = {}, Encoding legacy = Encoding::windows_1252);

// One object, without a separator or line end; with a key, it ends in a member "key": the
// contact's key, a number.
void append_json_object(std::string& out, const contacts::Contact& contact,
                        std::optional<int64_t> key = std::nullopt,
                        Encoding legacy = Encoding::windows_1252);
// The same object with the contact's details (UTF-8, brought in step with its fields) in a
// member "details" after the key, when it has some: an array of objects, one a property in the
// card's order, each with "group" (when it has one), "name", "params" (when it has some: each
// parameter's name and its values) and "value" (as a vCard 3.0 or 4.0 content line holds it,
// escaped), so that every detail reads back exactly.
void append_json_object(std::string& out, const contacts::Contact& contact,
                        std::span<const contact::Property> details, std::optional<int64_t> key,
                        Encoding legacy = Encoding::windows_1252);
// A row of chosen columns: the UTF-8 values, escaped as TSV fields are, tab-separated, and LF.
void append_tsv_values(std::string& out, std::span<const std::string> utf8_values);
// An object of chosen members: each name with its UTF-8 value as a JSON string.
void append_json_values(std::string& out, std::span<const std::string_view> names,
                        std::span<const std::string> utf8_values);
// "[\n", the objects separated by ",\n", "\n]\n"; "[]\n" for none.
// With keys (one per contact), each object ends in a member "key": the contact's key, a number.
std::string write_json(std::span<const contacts::Contact> contacts,
                       std::span<const int64_t> keys = {},
                       Encoding legacy = Encoding::windows_1252);

}  // namespace nw::interchange
