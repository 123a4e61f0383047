// Writing a contact as one vCard 3.0 (RFC 2426) or 4.0 (RFC 6350).
//
// A card holds BEGIN, VERSION, PRODID, UID (when given), N (last;first;;;) and FN always, then
// ADR (;;street;city;state;zip;), TEL and EMAIL when their fields are not all empty, then the
// extra properties as they are (but for what append_property changes so that they read back: a
// raw line break in a value, a '"' in a parameter value), and END. Lines end in CRLF and are
// folded at 75 octets, never inside a UTF-8 sequence; values are escaped. Fields are written as
// file text (file_text.h): UTF-8 by the exchange rule, without raw control characters. FN is "first
// last" without outer blanks; a contact without names gets its e-mail, else its phone, else the
// first non-empty other field, as FN (the property is required), and an empty FN only when every
// field is empty. A phone or e-mail that starts with "tel:" or "mailto:" is written with
// VALUE=text, since readers take that scheme off a URI value.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "contact/contact.h"
#include "interchange/encoding.h"
#include "interchange/vcard_property.h"

namespace nw::interchange {

enum class VcardVersion { v3_0, v4_0 };

struct VcardWriteOptions {
  VcardVersion version = VcardVersion::v3_0;
  Encoding legacy = Encoding::windows_1252;
};

void append_vcard(std::string& out, const contacts::Contact& contact, std::string_view uid,
                  const VcardWriteOptions& options = {}, std::span<const VcardProperty> extra = {});
std::string write_vcard(const contacts::Contact& contact, std::string_view uid,
                        const VcardWriteOptions& options = {},
                        std::span<const VcardProperty> extra = {});

// The FN the writer gives a contact whose fields are UTF-8 already.
std::string formatted_name(const contacts::Contact& utf8_contact);

// TEL or EMAIL with a UTF-8 field's text, marked VALUE=text when the text starts with `scheme`
// ("tel:", "mailto:"), so that it reads back whole.
VcardProperty contact_property(std::string_view name, std::string_view scheme,
                               std::string_view text);
// True when the text starts with the scheme, ignoring case.
bool starts_with_scheme(std::string_view text, std::string_view scheme);

// The values of N and ADR for UTF-8 fields: "last;first;;;" and ";;street;city;state;zip;".
std::string name_value(const contacts::Contact& utf8_contact);
std::string address_value(const contacts::Contact& utf8_contact);
bool has_address(const contacts::Contact& contact);

}  // namespace nw::interchange
