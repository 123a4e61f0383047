#include "interchange/mutt_alias.h"

#include "interchange/file_text.h"
#include "interchange/mail_message.h"

namespace nw::interchange {

namespace {

using contacts::Field;

// The word after "alias" and what follows it; false when the line is no alias line.
bool split_alias(std::string_view line, std::string_view* key, std::string_view* addresses) {
  if (!line.starts_with("alias") || line.size() < 6 || (line[5] != ' ' && line[5] != '\t')) {
    return false;
  }
  std::string_view rest = line_trimmed(line.substr(6));
  const size_t blank = rest.find_first_of(" \t");
  if (blank == std::string_view::npos) return false;
  *key = rest.substr(0, blank);
  *addresses = line_trimmed(rest.substr(blank));
  return true;
}

std::string one_line(std::string_view field, Encoding legacy) {
  std::string text = to_file_text(field, legacy);
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return text;
}

}  // namespace

bool looks_like_mutt_aliases(std::string_view text) {
  std::string_view key;
  std::string_view addresses;
  return split_alias(line_trimmed(text.substr(0, text.find('\n'))), &key, &addresses);
}

ReadContacts read_mutt_aliases(std::string_view text) {
  ReadContacts result;
  size_t line_number = 0;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = line_trimmed(text.substr(at, end - at));
    at = end + 1;
    ++line_number;
    if (line.empty()) continue;
    std::string_view key;
    std::string_view addresses;
    if (!split_alias(line, &key, &addresses)) {
      result.skipped_lines.push_back({line_number, "a line that is no alias"});
      continue;
    }
    const std::vector<Mailbox> mailboxes = address_list(addresses, nullptr);
    if (mailboxes.empty()) {
      result.skipped_lines.push_back({line_number, "an alias without an address"});
      continue;
    }
    ReadContact read;
    read.line = line_number;
    const auto [first, last] = names_of(mailboxes.front().name);
    // The key's carriage returns are blanks once it is field text: trimmed, as a name is.
    read.contact[Field::first_name] =
        first.empty() && last.empty() ? std::string(line_trimmed(field_text(key))) : first;
    read.contact[Field::last_name] = last;
    read.contact[Field::email] = field_text(mailboxes.front().address);
    for (size_t k = 1; k < mailboxes.size(); ++k) {
      read.left_out.push_back({line_number, "a second address"});
    }
    result.contacts.push_back(std::move(read));
  }
  if (result.contacts.empty()) {
    result.error = InputError{result.skipped_lines.empty() ? 1 : result.skipped_lines.front().line,
                              "no alias line"};
    result.skipped_lines.clear();
  }
  return result;
}

void append_mutt_alias(std::string& out, const contacts::Contact& contact,
                       std::unordered_set<std::string>& keys, Encoding legacy) {
  const std::string email = one_line(contact[Field::email], legacy);
  if (email.empty()) return;
  const std::string first = one_line(contact[Field::first_name], legacy);
  const std::string last = one_line(contact[Field::last_name], legacy);
  std::string name = first;
  if (!name.empty() && !last.empty()) name += ' ';
  name += last;
  std::string key;
  for (const char c : name.empty() ? email.substr(0, email.find('@')) : name) {
    const bool breaks = c == ' ' || c == '"' || c == '\\' || c == ',' || c == '<' || c == '>' ||
                        c == '(' || c == ')' || c == ';' || c == ':' || c == '@';
    key += breaks ? '-' : (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  if (key.empty()) key = "contact";
  std::string unique = key;
  for (int n = 2; !keys.insert(unique).second; ++n) unique = key + "-" + std::to_string(n);
  out += "alias " + unique + " ";
  // The name as the reader splits it back: "First Last", else "Last, First" where only that
  // one gives the same two names (a last name of several words, a comma in a name).
  const std::pair<std::string, std::string> names = {first, last};
  if (names_of(name) != names && names_of(last + ", " + first) == names) {
    name = last + ", " + first;
  }
  if (!name.empty()) {
    // Quoted, too, where blanks would not come back as they are: a run of them, or one at an end.
    const bool quote = name.find_first_of("()<>[]:;@\\,.\"") != std::string::npos ||
                       name.find("  ") != std::string::npos || name.front() == ' ' ||
                       name.back() == ' ';
    if (quote) {
      out += '"';
      for (const char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
    } else {
      out += name;
    }
    out += " <" + email + ">\n";
  } else {
    out += "<" + email + ">\n";
  }
}

}  // namespace nw::interchange
