// TSV and JSON listings (see listing.h).
#include "interchange/listing.h"

namespace nw::interchange {
namespace {

void append_tsv_field(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    switch (c) {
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
        out += c;
    }
  }
}

void append_json_string(std::string& out, std::string_view utf8) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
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
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u00";
          out += hex[byte >> 4];
          out += hex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

void append_tsv_header(std::string& out) {
  for (size_t i = 0; i < contacts::field_count; ++i) {
    if (i > 0) out += '\t';
    out.append(contacts::field_names[i]);
  }
  out += '\n';
}

void append_tsv_row(std::string& out, const contacts::Contact& contact, Encoding legacy) {
  std::string utf8;
  for (size_t i = 0; i < contacts::field_count; ++i) {
    if (i > 0) out += '\t';
    utf8.clear();
    append_as_utf8(utf8, contact.fields[i], legacy);
    append_tsv_field(out, utf8);
  }
  out += '\n';
}

std::string write_tsv(std::span<const contacts::Contact> contacts, Encoding legacy) {
  std::string out;
  append_tsv_header(out);
  for (const contacts::Contact& contact : contacts) append_tsv_row(out, contact, legacy);
  return out;
}

void append_json_object(std::string& out, const contacts::Contact& contact, Encoding legacy) {
  std::string utf8;
  out += '{';
  for (size_t i = 0; i < contacts::field_count; ++i) {
    if (i > 0) out += ", ";
    append_json_string(out, contacts::field_names[i]);
    out += ": ";
    utf8.clear();
    append_as_utf8(utf8, contact.fields[i], legacy);
    append_json_string(out, utf8);
  }
  out += '}';
}

std::string write_json(std::span<const contacts::Contact> contacts, Encoding legacy) {
  if (contacts.empty()) return "[]\n";
  std::string out = "[\n";
  for (size_t i = 0; i < contacts.size(); ++i) {
    if (i > 0) out += ",\n";
    append_json_object(out, contacts[i], legacy);
  }
  out += "\n]\n";
  return out;
}

}  // namespace nw::interchange
