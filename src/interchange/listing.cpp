// TSV and JSON listings (see listing.h).
#include "interchange/listing.h"

#include <string>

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

void append_tsv_fields(std::string& out, const contacts::Contact& contact, Encoding legacy) {
  std::string utf8;
  for (size_t i = 0; i < contacts::field_count; ++i) {
    if (i > 0) out += '\t';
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

void append_tsv_header(std::string& out) {
  for (size_t i = 0; i < contacts::field_count; ++i) {
    if (i > 0) out += '\t';
    out.append(contacts::field_names[i]);
  }
  out += '\n';
}

void append_tsv_row(std::string& out, const contacts::Contact& contact, Encoding legacy) {
  append_tsv_fields(out, contact, legacy);
  out += '\n';
}

std::string write_tsv(std::span<const contacts::Contact> contacts, std::span<const int64_t> keys,
                      Encoding legacy) {
  std::string out;
  append_tsv_header(out);
  if (!keys.empty()) out.insert(out.size() - 1, "\tkey");
  for (size_t i = 0; i < contacts.size(); ++i) {
    append_tsv_fields(out, contacts[i], legacy);
    if (!keys.empty()) out += '\t' + std::to_string(keys[i]);
    out += '\n';
  }
  return out;
}

void append_json_object(std::string& out, const contacts::Contact& contact, Encoding legacy) {
  out += '{';
  append_json_members(out, contact, legacy);
  out += '}';
}

std::string write_json(std::span<const contacts::Contact> contacts, std::span<const int64_t> keys,
                       Encoding legacy) {
  if (contacts.empty()) return "[]\n";
  std::string out = "[\n";
  for (size_t i = 0; i < contacts.size(); ++i) {
    if (i > 0) out += ",\n";
    out += '{';
    append_json_members(out, contacts[i], legacy);
    if (!keys.empty()) out += ", \"key\": " + std::to_string(keys[i]);
    out += '}';
  }
  out += "\n]\n";
  return out;
}

}  // namespace nw::interchange
