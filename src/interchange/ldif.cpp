/*
 * Turns LDIF text into contacts and contacts back into LDIF records. Reading joins folded physical
 * lines into one logical line, parses that into an attribute, gathers attributes until a blank
 * line, and then maps the gathered record to one contact. The mapping marks each attribute it
 * uses, so that what remains can be reported as left out. Writing appends to a string the caller
 * owns: the header goes first, once, and each record ends with the blank line that parts it from
 * the next.
 */
#include "interchange/ldif.h"

#include <algorithm>
#include <array>
#include <optional>

#include "interchange/base64.h"
#include "interchange/file_text.h"

namespace nw::interchange {

namespace {

using contacts::Contact;
using contacts::Field;

struct Attribute {
  std::string name;  // lower case, without options
  std::string value;
  size_t line;
  bool url = false;  // "attr:< URL": not read
};

// The rank lists: the first filled attribute of each gives the field.
struct FieldSources {
  Field field;
  std::array<std::string_view, 3> names;
};
// Names are tried left to right, and "" pads the unused places. The choice is made per field, so
// an entry with a home street but only a work city gives a contact that mixes the two.
constexpr std::array<FieldSources, 5> home_first = {{
    {Field::phone, {"telephonenumber", "homephone", "mobile"}},
    {Field::street, {"mozillahomestreet", "street", "streetaddress"}},
    {Field::city, {"mozillahomelocalityname", "l", "locality"}},
    {Field::state, {"mozillahomestate", "st", ""}},
    {Field::zip_code, {"mozillahomepostalcode", "postalcode", ""}},
}};

// Keeps these names out of left_out. The comparison is exact, so it relies on the names having
// been lowered before.
bool carries_nothing(std::string_view name) {
  return name == "dn" || name == "objectclass" || name == "version" || name == "changetype" ||
         name == "modifytimestamp";
}

ReadContact contact_of(const std::vector<Attribute>& record) {
  ReadContact read;
  read.line = record.empty() ? 0 : record.front().line;
  Contact& contact = read.contact;
  std::vector<bool> used(record.size(), false);
  // Marking what it returns is what keeps an attribute from being used twice or reported. A second
  // filled "mail" stays unmarked and so ends up in left_out. The pointer stays valid because
  // record does not change here.
  const auto take_first = [&](std::string_view name) -> const Attribute* {
    for (size_t k = 0; k < record.size(); ++k) {
      if (!used[k] && !record[k].url && record[k].name == name && !record[k].value.empty()) {
        used[k] = true;
        return &record[k];
      }
    }
    return nullptr;
  };
  const Attribute* given = take_first("givenname");
  const Attribute* surname = take_first("sn");
  if (surname == nullptr) surname = take_first("surname");
  if (given != nullptr || surname != nullptr) {
    if (given != nullptr) contact[Field::first_name] = field_text(given->value);
    if (surname != nullptr) contact[Field::last_name] = field_text(surname->value);
    // Called only to mark cn as used, so that it is not reported as left out.
    take_first("cn");  // the whole name the two give
  } else if (const Attribute* cn = take_first("cn")) {
    set_split_name(contact, cn->value);
  }
  if (const Attribute* mail = take_first("mail")) contact[Field::email] = field_text(mail->value);
  for (const FieldSources& sources : home_first) {
    for (const std::string_view name : sources.names) {
      if (name.empty()) continue;
      const Attribute* found = take_first(name);
      // The array has room for three names, so cellphone is tried here as a fourth, after mobile.
      if (found == nullptr && name == "mobile") found = take_first("cellphone");
      if (found != nullptr) {
        contact[sources.field] = field_text(found->value);
        break;
      }
    }
  }
  // An organisation names an entry that nothing else names, as the last name whole.
  if (contact::shown_name(contact).empty()) {
    // This must follow the name steps above. When the contact already shows a name, o stays
    // unmarked and is reported.
    if (const Attribute* o = take_first("o")) contact[Field::last_name] = field_text(o->value);
  }
  for (size_t k = 0; k < record.size(); ++k) {
    // A URL attribute is never marked as used, so one with text after "<" is reported here, while
    // empty values are dropped silently.
    if (used[k] || carries_nothing(record[k].name) || record[k].value.empty()) continue;
    read.left_out.push_back({record[k].line, record[k].name});
  }
  return read;
}

// RFC 2849's SAFE-STRING: printable ASCII but a first ":", "<" or blank, and no trailing blank.
bool is_safe(std::string_view value) {
  // Answered first because front() and back() need at least one character.
  if (value.empty()) return true;
  if (value.front() == ' ' || value.front() == ':' || value.front() == '<' || value.back() == ' ') {
    return false;
  }
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

// The second colon tells a reader that base64 follows: the surname " Ann" with its leading blank
// becomes "sn:: IEFubg==".
void append_attribute(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  if (is_safe(value)) {
    out.append(": ").append(value);
  } else {
    out += ":: ";
    append_base64(out, value);
  }
  out += '\n';
}

// An RDN value with RFC 4514's escapes.
std::string dn_value(std::string_view value) {
  std::string out;
  for (size_t k = 0; k < value.size(); ++k) {
    const char c = value[k];
    const bool special = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' ||
                         c == ';' || c == '=' || (k == 0 && (c == '#' || c == ' ')) ||
                         (k + 1 == value.size() && c == ' ');
    if (special) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// Looks only at the start, past a byte order mark and leading comment lines. Comments alone leave
// an empty view, which gives false.
bool looks_like_ldif(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (text.starts_with("#")) {
    const size_t end = text.find('\n');
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return text.starts_with("version:") || text.starts_with("dn:");
}

ReadContacts read_ldif(std::string_view text) {
  ReadContacts result;
  std::vector<Attribute> record;
  std::string logical;
  size_t logical_line = 0;
  // Parses the pending logical line into record, or notes why it was skipped. It leaves logical
  // empty on each path, so calling it again does nothing, and one bad line does not cost the
  // record its other attributes.
  const auto end_line = [&] {
    if (logical.empty()) return;
    const size_t colon = logical.find(':');
    if (colon == std::string::npos || colon == 0) {
      result.skipped_lines.push_back({logical_line, "a line without a colon"});
      logical.clear();
      return;
    }
    Attribute attribute;
    std::string name = ascii_lowered(logical.substr(0, colon));
    // Without a ";" find gives npos and the whole name is kept; "sn;lang-en" becomes "sn".
    attribute.name = name.substr(0, name.find(';'));
    attribute.line = logical_line;
    std::string_view value = std::string_view(logical).substr(colon + 1);
    // The value starts after the first colon, so "cn:: QW5u" arrives here as ": QW5u" and decodes
    // to "Ann".
    if (value.starts_with(':')) {
      const std::optional<std::string> decoded =
          base64_decoded(value.substr(1), Base64Blanks::skipped);
      if (!decoded) {
        result.skipped_lines.push_back({logical_line, "a base64 value that does not decode"});
        logical.clear();
        return;
      }
      attribute.value = *decoded;
    } else if (value.starts_with('<')) {
      attribute.url = true;
      attribute.value = std::string(value.substr(1));
    } else {
      while (value.starts_with(' ')) value.remove_prefix(1);
      attribute.value = std::string(value);
    }
    record.push_back(std::move(attribute));
    logical.clear();
  };
  // The pending line has to be flushed first, or the record would lose its last attribute. A
  // record without a dn, such as the leading "version: 1", is dropped.
  const auto end_record = [&] {
    end_line();
    const bool is_entry = std::any_of(record.begin(), record.end(),
                                      [](const Attribute& a) { return a.name == "dn"; });
    if (is_entry) result.contacts.push_back(contact_of(record));
    record.clear();
  };
  size_t line_number = 0;
  // The "<=" gives empty text, or text ending in a line feed, one last empty line; at then passes
  // the size and the loop ends.
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++line_number;
    // Stripped before the tests below, so that a blank line in a CRLF file still counts as empty.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line_number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    // Must come before end_line, while the folded line is still open. Only one blank is removed:
    // "sn: Mil" and " ler" join to "sn: Miller".
    if (line.starts_with(' ') && !logical.empty()) {
      logical.append(line.substr(1));
      continue;
    }
    if (line.empty()) {
      end_record();
      continue;
    }
    end_line();
    if (line.starts_with('#')) continue;
    logical = std::string(line);
    logical_line = line_number;
  }
  // The last record may end without a blank line after it.
  end_record();
  if (result.contacts.empty()) {
    result.error = InputError{1, "no LDIF record with a dn"};
    result.skipped_lines.clear();
  }
  return result;
}

void append_ldif_header(std::string& out) {
  out += "version: 1\n\n";
}

void append_ldif_record(std::string& out, const Contact& contact, Encoding legacy) {
  const auto value = [&](Field field) {
    std::string text = to_file_text(contact[field], legacy);
    return text;
  };
  const std::string first = value(Field::first_name);
  const std::string last = value(Field::last_name);
  const std::string email = value(Field::email);
  std::string name = first;
  if (!name.empty() && !last.empty()) name += ' ';
  // With one of the two names empty, no blank is added, so cn has none at its start or end from
  // the joining.
  name += last;
  // A contact without a name is named in its dn by its e-mail or phone, but given no cn: a cn
  // would read back as its name.
  const std::string rdn = !name.empty() ? name : email.empty() ? value(Field::phone) : email;
  std::string dn = "cn=" + dn_value(rdn);
  if (!email.empty()) dn += ",mail=" + dn_value(email);
  append_attribute(out, "dn", dn);
  for (const char* objectclass :
       {"top", "person", "organizationalPerson", "inetOrgPerson", "mozillaAbPersonAlpha"}) {
    append_attribute(out, "objectclass", objectclass);
  }
  const std::pair<const char*, std::string> attributes[] = {
      {"givenName", first},
      {"sn", last},
      {"cn", name},
      {"mail", email},
      {"homePhone", value(Field::phone)},
      {"mozillaHomeStreet", value(Field::street)},
      {"mozillaHomeLocalityName", value(Field::city)},
      {"mozillaHomeState", value(Field::state)},
      {"mozillaHomePostalCode", value(Field::zip_code)},
  };
  // Empty fields are not written. On reading back, givenName and sn win over cn, and homePhone is
  // reached because no telephoneNumber is written.
  for (const auto& [attribute, text] : attributes) {
    if (!text.empty()) append_attribute(out, attribute, text);
  }
  out += '\n';
}

}  // namespace nw::interchange
