// The book's search (see book_search.h). Most contacts do not match, and their fields read
// joined in one copy say so without reading them apart: only contacts that match are read, and
// only those whose joined bytes cannot settle it (a field that holds the separator) are searched
// field by field. A contact with details is also searched with them: their text is gathered in
// one pass over the details table before the scan.
#include "cli/book_search.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "contact/card.h"
#include "contact/search_folding.h"
#include "contacts/book.h"
#include "contacts/details.h"

namespace nw::cli {

namespace {

// Whether record i matches the needle, when its fields read joined settle it; nothing when the
// record is not in the plain form or a field holds the separator.
std::optional<bool> joined_fields_settle(int64_t record_number,
                                         const interchange::SearchNeedle& needle,
                                         std::string& joined, std::string& scratch) {
  joined.clear();
  if (!contacts::read_joined_fields(record_number, interchange::joined_field_separator, &joined)) {
    return std::nullopt;
  }
  return interchange::joined_fields_contain(joined, needle, scratch);
}

// What a contact's details add to its fields for the search: every phone, every e-mail, and the
// text of every other detail a person would look for it by, each on a line of its own so that
// no word spans two of them.
struct DetailText {
  std::string phones;
  std::string emails;
  std::string others;
};

bool is_searched(std::string_view name) {
  static constexpr std::string_view searched[] = {
      "ORG", "TITLE", "ROLE", "NICKNAME", "NOTE", "CATEGORIES", "ADR", "URL", "IMPP", "RELATED"};
  for (std::string_view one : searched) {
    if (name == one) return true;
  }
  return false;
}

void append_line(std::string& to, std::string_view text) {
  to += '\n';
  to += text;
}

// One stored line's property name (without its group) and value, without reading its
// parameters.
std::pair<std::string_view, std::string_view> name_and_value(std::string_view line) {
  size_t colon = 0;
  for (bool quoted = false; colon < line.size(); ++colon) {
    if (line[colon] == '"') quoted = !quoted;
    if (!quoted && line[colon] == ':') break;
  }
  std::string_view name = line.substr(0, std::min(colon, line.find(';')));
  if (const size_t dot = name.find('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  return {name, colon < line.size() ? line.substr(colon + 1) : std::string_view()};
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The longest run of the word's bytes that lowering leaves as they are (no ASCII letter).
std::string_view caseless_run(std::string_view word) {
  std::string_view longest;
  size_t start = 0;
  for (size_t i = 0; i <= word.size(); ++i) {
    if (i < word.size() && !is_ascii_letter(word[i])) continue;
    if (i - start > longest.size()) longest = word.substr(start, i - start);
    start = i + 1;
  }
  return longest;
}

// Whether a word holds a character the stored lines hold escaped (',', ';', '\\'), which the
// lines as stored cannot show: the details are then searched as their values read.
bool words_hold_escaped(const interchange::SearchNeedle& needle) {
  return std::any_of(needle.words.begin(), needle.words.end(), [](const std::string& word) {
    return word.find_first_of(",;\\") != std::string::npos;
  });
}

// False when no word of the query can be in these stored lines: they are ASCII, hold none of
// the words (lowered) and, for a run of phone digits, not its digits. Most contacts' details
// are told apart so, without reading them apart: a word with two bytes or more that lowering
// leaves alone (digits, '@', '.') is looked for first by them in the lines as they are, and the
// lines are lowered only for a word that may be there.
bool lines_may_hold_a_word(std::string_view lines, const interchange::SearchNeedle& needle,
                           std::string& scratch) {
  if (!contact::is_ascii(lines) || words_hold_escaped(needle)) return true;
  bool lowered = false;
  for (const std::string& word : needle.words) {
    const std::string_view run = caseless_run(word);
    if (run.size() >= 2 && !interchange::text_holds(lines, run)) continue;
    if (!lowered) {
      scratch.clear();
      contact::append_ascii_lowered(scratch, lines);
      lowered = true;
    }
    if (interchange::text_holds(scratch, word)) return true;
  }
  if (needle.phone_runs.empty()) return false;
  scratch.clear();
  for (char c : lines) {
    if (c >= '0' && c <= '9') scratch += c;
  }
  return std::any_of(needle.phone_runs.begin(), needle.phone_runs.end(),
                     [&](const interchange::PhoneRun& run) {
                       return scratch.find(run.digits) != std::string::npos;
                     });
}

// The details' text of every contact whose details may hold a word of the query, by its key:
// one pass over the details table. A contact left out can match by its fields alone.
std::unordered_map<int64_t, DetailText> detail_texts(const interchange::SearchNeedle& needle) {
  std::unordered_map<int64_t, DetailText> texts;
  std::string scratch;
  contacts::visit_details_text([&](int64_t key, std::string_view lines) {
    if (!lines_may_hold_a_word(lines, needle, scratch)) return true;
    DetailText& text = texts[key];
    size_t start = 0;
    while (start < lines.size()) {
      size_t end = lines.find('\n', start);
      if (end == std::string_view::npos) end = lines.size();
      const auto [name, value] = name_and_value(lines.substr(start, end - start));
      start = end + 1;
      if (name == "TEL") {
        append_line(text.phones, contact::unescaped_text(value));
      } else if (name == "EMAIL") {
        append_line(text.emails, contact::unescaped_text(value));
      } else if (is_searched(name)) {
        for (const std::string& part : contact::components_of(value)) {
          if (!part.empty()) append_line(text.others, part);
        }
      }
    }
    return true;
  });
  return texts;
}

// False when the contact cannot match: its fields and details are ASCII (where folding is
// lowering) and some word of the query is in none of them. True when it may; the search then
// decides. A query of phone digits is always left to the search, which matches digits apart.
bool may_contain(const contacts::Contact& contact, const DetailText& text,
                 const interchange::SearchNeedle& needle, std::string& lowered) {
  if (!needle.phone_runs.empty()) return true;
  lowered.clear();
  for (const std::string& field : contact.fields) {
    if (!contact::is_ascii(field)) return true;
    contact::append_ascii_lowered(lowered, field);
    lowered += '\n';
  }
  for (const std::string* part : {&text.phones, &text.emails, &text.others}) {
    if (!contact::is_ascii(*part)) return true;
    contact::append_ascii_lowered(lowered, *part);
  }
  return std::all_of(needle.words.begin(), needle.words.end(), [&](const std::string& word) {
    return interchange::text_holds(lowered, word);
  });
}

// True when the contact with its details' text matches: every word in some field or detail.
bool contains_with_details(contacts::Contact contact, const DetailText& text,
                           const interchange::SearchNeedle& needle, std::string& scratch) {
  if (!may_contain(contact, text, needle, scratch)) return false;
  contact[contacts::Field::phone] += text.phones;
  contact[contacts::Field::email] += text.emails;
  contact[contacts::Field::street] += text.others;
  return interchange::contact_contains(contact, needle, scratch);
}

}  // namespace

std::vector<contacts::Contact> contacts_containing(const interchange::SearchNeedle* needle) {
  std::vector<contacts::Contact> found;
  visit_contacts_containing(needle, [&found](const contacts::Contact& contact, int64_t) {
    found.push_back(contact);
    return true;
  });
  return found;
}

void visit_contacts_containing(const interchange::SearchNeedle* needle, const ContactVisit& visit) {
  std::string joined;
  std::string scratch;
  contacts::Contact contact;
  const int64_t count = contacts::record_count();
  const std::unordered_map<int64_t, DetailText> details =
      needle && contacts::has_details_table() ? detail_texts(*needle)
                                              : std::unordered_map<int64_t, DetailText>();
  for (int64_t i = 1; i <= count; ++i) {
    const std::optional<bool> settled =
        needle ? joined_fields_settle(i, *needle, joined, scratch) : std::optional<bool>(true);
    // A contact its fields do not match may match with its details.
    const DetailText* text = nullptr;
    if (settled != true && !details.empty()) {
      const auto found = details.find(contacts::record_key(i).value_or(0));
      if (found != details.end()) text = &found->second;
    }
    if (settled == false && text == nullptr) continue;
    if (!contacts::read_contact(i, &contact)) continue;
    const bool matches =
        settled == true ||
        (settled != false && interchange::contact_contains(contact, *needle, scratch)) ||
        (text != nullptr && contains_with_details(contact, *text, *needle, scratch));
    if (matches && !visit(contact, contacts::record_key(i).value_or(0))) return;
  }
}

}  // namespace nw::cli
