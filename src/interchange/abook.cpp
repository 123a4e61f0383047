/*
 * Turns abook address-book text into contacts, and contacts back into such text. read_abook walks
 * the lines, gathers the filled key=value pairs of one section at a time, and hands each finished
 * section to contact_of, which maps keys to fields and notes the keys it has no field for with
 * their lines. Writing appends to the caller's string: the header first, then one section per
 * contact under the number the caller gives.
 */
#include "interchange/abook.h"

#include <array>

#include "interchange/file_text.h"

namespace nw::interchange {

namespace {

using contacts::Contact;
using contacts::Field;

// A value as a field holds it, trimmed after its control characters are removed, so that no
// blank beside one is kept.
std::string value_text(std::string_view value) {
  return std::string(line_trimmed(field_text(value)));
}

// One contact section being read: its values by key, with their lines.
struct Section {
  size_t line = 0;
  // Kept in file order. read_abook stores only filled values, so for contact_of the presence of a
  // key means there is something in it.
  std::vector<std::pair<std::string, std::pair<std::string, size_t>>> values;
};

constexpr std::array<std::pair<std::string_view, Field>, 5> plain_keys = {{
    {"address", Field::street},
    {"city", Field::city},
    {"state", Field::state},
    {"zip", Field::zip_code},
    {"name", Field::first_name},  // split into both names
}};

ReadContact contact_of(const Section& section) {
  ReadContact read;
  read.line = section.line;
  Contact& contact = read.contact;
  // The phone of lowest rank that is filled wins; the other phones are left out.
  constexpr std::array<std::string_view, 3> phones = {"phone", "mobile", "workphone"};
  // The size of the list stands for "no phone found". The rank must be settled in a pass of its
  // own, because a better phone may come later in the section: workphone and then mobile gives 2,
  // then 1, and workphone is left out below.
  size_t phone_rank = phones.size();
  for (const auto& [key, value] : section.values) {
    for (size_t rank = 0; rank < phones.size(); ++rank) {
      if (key == phones[rank] && rank < phone_rank) phone_rank = rank;
    }
  }
  for (const auto& [key, entry] : section.values) {
    const auto& [value, line] = entry;
    bool taken = false;
    for (const auto& [name, field] : plain_keys) {
      if (key != name) continue;
      taken = true;
      if (field == Field::first_name) {
        set_split_name(contact, value);
      } else {
        contact[field] = value_text(value);
      }
    }
    if (key == "email") {
      taken = true;
      const size_t comma = value.find(',');
      contact[Field::email] = value_text(std::string_view(value).substr(0, comma));
      // Each comma starts one more address, and blank pieces are not noted: "a@x,b@y, ,c@z" notes
      // b@y and c@z. Without a comma the loop does not run, and substr(0, npos) above has taken
      // the whole value. After the last comma, the oversized length is cut to the end by substr.
      for (size_t at = comma; at != std::string::npos;) {
        const size_t next = value.find(',', at + 1);
        if (!line_trimmed(std::string_view(value).substr(at + 1, next - at - 1)).empty()) {
          read.left_out.push_back({line, "a second email"});
        }
        at = next;
      }
    }
    if (phone_rank < phones.size() && key == phones[phone_rank]) {
      taken = true;
      contact[Field::phone] = value_text(value);
    }
    if (!taken) read.left_out.push_back({line, key});
  }
  return read;
}

}  // namespace

bool looks_like_abook(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text.starts_with("# abook addressbook file") || text.starts_with("[format]");
}

ReadContacts read_abook(std::string_view text) {
  ReadContacts result;
  std::optional<Section> section;
  bool in_format = false;
  bool any_section = false;
  size_t line_number = 0;
  const auto end_section = [&] {
    // A section without filled values gives no contact. This has to run at each new section header
    // and once more after the loop, or the last section would be lost.
    if (section && !section->values.empty()) result.contacts.push_back(contact_of(*section));
    section.reset();
  };
  // With "<=" a text that ends in a line break gets one more, empty line, which is skipped; an
  // empty text also takes one pass. The loop ends because the last line sets the position to one
  // past the size.
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = line_trimmed(text.substr(at, end - at));
    at = end + 1;
    ++line_number;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      end_section();
      any_section = true;
      in_format = line == "[format]";
      // Either in_format is true or a section is open, not both, since end_section has just
      // cleared the old one. The push_back below relies on this when it uses the section without a
      // test.
      if (!in_format) section = Section{line_number, {}};
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || (!section && !in_format)) {
      result.skipped_lines.push_back({line_number, "a line that is no key=value of a section"});
      continue;
    }
    if (in_format) continue;
    const std::string_view value = line_trimmed(line.substr(equals + 1));
    if (value.empty()) continue;
    section->values.push_back(
        {std::string(line_trimmed(line.substr(0, equals))), {std::string(value), line_number}});
  }
  end_section();
  // A file with only "[format]" passes here and gives no contacts and no error.
  if (!any_section) {
    result.contacts.clear();
    result.error = InputError{1, "no [format] or contact section of an abook file"};
  }
  return result;
}

void append_abook_header(std::string& out) {
  out += "# abook addressbook file\n\n[format]\nprogram=namewell\nversion=1\n\n\n";
}

void append_abook_entry(std::string& out, const Contact& contact, size_t index, Encoding legacy) {
  const auto one_line = [legacy](std::string_view field) {
    std::string text = to_file_text(field, legacy);
    for (char& c : text) {
      // A line break left in a value would end its line, and the rest would be read as a line of
      // its own, even as a section header if it were "[3]". Each character is replaced singly, so
      // CR LF becomes two blanks.
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return text;
  };
  std::string name = one_line(contact[Field::first_name]);
  const std::string last = one_line(contact[Field::last_name]);
  if (!name.empty() && !last.empty()) name += ' ';
  name += last;
  out += '[';
  out += std::to_string(index);
  out += "]\n";
  const std::pair<std::string_view, std::string> lines[] = {
      {"name", name},
      {"email", one_line(contact[Field::email])},
      {"address", one_line(contact[Field::street])},
      {"city", one_line(contact[Field::city])},
      {"state", one_line(contact[Field::state])},
      {"zip", one_line(contact[Field::zip_code])},
      {"phone", one_line(contact[Field::phone])},
  };
  for (const auto& [key, value] : lines) {
    // Empty fields get no line; a contact with all of these empty leaves a bare section header,
    // which read_abook drops.
    if (!value.empty()) out.append(key).append("=").append(value).append("\n");
  }
  out += "\n";
}

}  // namespace nw::interchange
