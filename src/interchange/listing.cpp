// TSV and JSON listings (see listing.h).
#include "interchange/listing.h"

#include <string>

namespace nw::interchange {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

bool is_c0_or_del(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

// True when a C1 control (U+0080 to U+009F) starts at i of valid UTF-8: C2 80 to C2 9F.
bool c1_control_at(std::string_view utf8, size_t i) {
  // The length is checked before the second byte is read, so a C2 at the very end gives false. In
  // valid UTF-8, C2 occurs only as a first byte, so this cannot match in the middle of another
  // character.
  return static_cast<unsigned char>(utf8[i]) == 0xC2 && i + 1 < utf8.size() &&
         static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
}

// The parameter is unsigned so that the shift gives an index from 0 to 15: 0x1B becomes "\x1b".
void append_hex_byte(std::string& out, unsigned char byte) {
  out += "\\x";
  out += hex_digits[byte >> 4];
  out += hex_digits[byte & 0xF];
}

void append_tsv_field(std::string& out, std::string_view utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto byte = static_cast<unsigned char>(c);
    // Tested before the switch, because neither byte of the pair is C0 or DEL and the default case
    // would copy both raw.
    if (c1_control_at(utf8, i)) {
      append_hex_byte(out, byte);
      // The increment consumes the second byte, so the loop goes on after the pair. Writing byte
      // by byte lets tsv_unescaped restore it without knowing about code points.
      append_hex_byte(out, static_cast<unsigned char>(utf8[++i]));
      continue;
    }
    switch (c) {
      // Doubled so that a backslash in the field cannot be taken for an escape: the four
      // characters a\tb become a\\tb, which reads back as the same four and not as a tab.
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (is_c0_or_del(byte)) {
          append_hex_byte(out, byte);
        } else {
          out += c;
        }
    }
  }
}

void append_json_escape(std::string& out, unsigned char code) {
  out += "\\u00";
  out += hex_digits[code >> 4];
  out += hex_digits[code & 0xF];
}

void append_json_string(std::string& out, std::string_view utf8) {
  out += '"';
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c1_control_at(utf8, i)) {
      append_json_escape(out, static_cast<unsigned char>(utf8[++i]));
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        // Bytes from 0x80 up fall to the else branch, so letters outside ASCII stay as plain UTF-8
        // instead of being escaped.
        if (is_c0_or_del(byte)) {
          append_json_escape(out, byte);
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Each field is converted first and escaped second. The order matters: a legacy byte without a
// meaning in Windows-1252, such as 0x81, turns into a C1 control only by the conversion, and the
// escaping then catches it.
void append_tsv_fields(std::string& out, const contacts::Contact& contact, Encoding legacy) {
  std::string utf8;
  for (size_t i = 0; i < contacts::field_count; ++i) {
    if (i > 0) out += '\t';
    // The buffer is reused for all fields, and append_as_utf8 adds to what is there, so without
    // this a field would repeat the ones before it.
    utf8.clear();
    append_as_utf8(utf8, contact.fields[i], legacy);
    append_tsv_field(out, utf8);
  }
}

void append_json_members(std::string& out, const contacts::Contact& contact, Encoding legacy) {
  std::string utf8;
  for (size_t i = 0; i < contacts::field_count; ++i) {
    if (i > 0) out += ", ";
    append_json_string(out, contacts::field_names[i]);
    out += ": ";
    utf8.clear();
    append_as_utf8(utf8, contact.fields[i], legacy);
    append_json_string(out, utf8);
  }
}

}  // namespace

// with_key must agree with whether the rows are given keys, since read_tsv_listing refuses a row
// whose column count differs from the header's.
void append_tsv_header(std::string& out, bool with_key) {
  for (size_t i = 0; i < contacts::field_count; ++i) {
    if (i > 0) out += '\t';
    out.append(contacts::field_names[i]);
  }
  if (with_key) out += "\tkey";
  out += '\n';
}

void append_tsv_row(std::string& out, const contacts::Contact& contact, std::optional<int64_t> key,
                    Encoding legacy) {
  append_tsv_fields(out, contact, legacy);
  if (key) out += '\t' + std::to_string(*key);
  out += '\n';
}

// keys is either empty or holds at least one entry per contact; keys[i] is not checked against its
// size.
std::string write_tsv(std::span<const contacts::Contact> contacts, std::span<const int64_t> keys,
                      Encoding legacy) {
  std::string out;
  append_tsv_header(out, !keys.empty());
  for (size_t i = 0; i < contacts.size(); ++i) {
    append_tsv_row(out, contacts[i], keys.empty() ? std::nullopt : std::optional<int64_t>(keys[i]),
                   legacy);
  }
  return out;
}

void append_json_object(std::string& out, const contacts::Contact& contact,
                        std::optional<int64_t> key, Encoding legacy) {
  out += '{';
  append_json_members(out, contact, legacy);
  if (key) out += ", \"key\": " + std::to_string(*key);
  out += '}';
}

std::string write_json(std::span<const contacts::Contact> contacts, std::span<const int64_t> keys,
                       Encoding legacy) {
  if (contacts.empty()) return "[]\n";
  std::string out = "[\n";
  for (size_t i = 0; i < contacts.size(); ++i) {
    // Written before each object but the first, so no comma follows the last one, which JSON would
    // not allow.
    if (i > 0) out += ",\n";
    append_json_object(out, contacts[i],
                       keys.empty() ? std::nullopt : std::optional<int64_t>(keys[i]), legacy);
  }
  out += "\n]\n";
  return out;
}

// The texts of the details go straight to append_json_string without conversion, so they must be
// UTF-8 already; legacy applies to the contact's fields alone.
void append_json_object(std::string& out, const contacts::Contact& contact,
                        std::span<const contact::Property> details, std::optional<int64_t> key,
                        Encoding legacy) {
  out += '{';
  append_json_members(out, contact, legacy);
  if (key) out += ", \"key\": " + std::to_string(*key);
  if (!details.empty()) {
    out += ", \"details\": [";
    for (size_t i = 0; i < details.size(); ++i) {
      const contact::Property& detail = details[i];
      out += i > 0 ? ", {" : "{";
      if (!detail.group.empty()) {
        out += "\"group\": ";
        append_json_string(out, detail.group);
        out += ", ";
      }
      out += "\"name\": ";
      append_json_string(out, detail.name);
      if (!detail.params.empty()) {
        out += ", \"params\": {";
        for (size_t k = 0; k < detail.params.size(); ++k) {
          if (k > 0) out += ", ";
          append_json_string(out, detail.params[k].name);
          out += ": [";
          // The values are written as an array even when there is just one, which is the form
          // detail_of_json requires.
          for (size_t v = 0; v < detail.params[k].values.size(); ++v) {
            if (v > 0) out += ", ";
            append_json_string(out, detail.params[k].values[v]);
          }
          out += ']';
        }
        out += '}';
      }
      out += ", \"value\": ";
      append_json_string(out, detail.value);
      out += '}';
    }
    out += ']';
  }
  out += '}';
}

// An empty span still writes the line feed, and so gives an empty row.
void append_tsv_values(std::string& out, std::span<const std::string> utf8_values) {
  for (size_t i = 0; i < utf8_values.size(); ++i) {
    if (i > 0) out += '\t';
    append_tsv_field(out, utf8_values[i]);
  }
  out += '\n';
}

void append_json_values(std::string& out, std::span<const std::string_view> names,
                        std::span<const std::string> utf8_values) {
  out += '{';
  // Stops at the shorter of the two spans, so a name without a value, or the reverse, is left out.
  for (size_t i = 0; i < names.size() && i < utf8_values.size(); ++i) {
    if (i > 0) out += ", ";
    append_json_string(out, names[i]);
    out += ": ";
    append_json_string(out, utf8_values[i]);
  }
  out += '}';
}

}  // namespace nw::interchange
