// Writing CSV (see csv.h).
#include "interchange/csv.h"

#include "interchange/file_text.h"

namespace nw::interchange {
namespace {

// Builds CSV by appending to one string: a header of field names, then a row per contact, with
// CRLF ending both. Contact fields are first turned into file text, then quoted if they hold a
// comma, quote or line break.
void append_csv_field(std::string& out, std::string_view utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(utf8);
    return;
  }
  out += '"';
  for (char c : utf8) {
    // A quote inside is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

void append_csv_header(std::string& out) {
  for (size_t i = 0; i < contacts::field_count; ++i) {
    if (i > 0) out += ',';
    out.append(contacts::field_names[i]);
  }
  out += "\r\n";
}

void append_csv_row(std::string& out, const contacts::Contact& contact, Encoding legacy) {
  std::string utf8;
  for (size_t i = 0; i < contacts::field_count; ++i) {
    if (i > 0) out += ',';
    // The next call appends, so skipping this would repeat earlier fields.
    utf8.clear();
    append_as_file_text(utf8, contact.fields[i], legacy);
    append_csv_field(out, utf8);
  }
  out += "\r\n";
}

std::string write_csv(std::span<const contacts::Contact> contacts, Encoding legacy) {
  std::string out;
  append_csv_header(out);
  for (const contacts::Contact& contact : contacts) append_csv_row(out, contact, legacy);
  return out;
}

}  // namespace nw::interchange
