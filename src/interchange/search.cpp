// The search over contacts (see search.h).
#include "interchange/search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "contact/search_folding.h"

namespace nw::interchange {
namespace {

using FieldViews = std::array<std::string_view, contacts::field_count>;

struct LoweredJoined {
  unsigned char bits;  // the bitwise or of the bytes
  size_t separators;   // how many of them are joined_field_separator
};

// lower_ascii that also counts the separators, in the same pass.
LoweredJoined lower_joined(std::string& joined) {
  unsigned char bits = 0;
  size_t separators = 0;
  for (char& byte : joined) {
    const auto c = static_cast<unsigned char>(byte);
    bits |= c;
    separators += c == static_cast<unsigned char>(joined_field_separator) ? 1 : 0;
    const bool upper = static_cast<unsigned char>(c - 'A') < 26;
    byte = static_cast<char>(c + (upper ? 'a' - 'A' : 0));
  }
  return LoweredJoined{bits, separators};
}

// Case folding maps A-Z to a-z, no code point folds to an ASCII capital and no base letter is
// one, so folded text never holds this byte: fields joined by it cannot produce a match that
// spans two of them.
constexpr char field_separator = 'A';

bool is_blank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !is_blank(text[pos])) ++pos;
    if (pos > start) words.emplace_back(text.substr(start, pos - start));
  }
  return words;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

void append_digits(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (is_digit(c)) out += c;
  }
}

// Whether the digits of `phone`, read without whatever stands between them, hold `digits`.
bool phone_holds_digits(std::string_view phone, std::string_view digits) {
  for (size_t start = 0; start < phone.size(); ++start) {
    if (phone[start] != digits.front()) continue;
    size_t matched = 1;
    for (size_t i = start + 1; i < phone.size() && matched < digits.size(); ++i) {
      if (!is_digit(phone[i])) continue;
      if (phone[i] != digits[matched]) break;
      ++matched;
    }
    if (matched == digits.size()) return true;
  }
  return false;
}

// Digits and the signs a phone number is written with, at least one digit.
bool reads_as_phone_number(std::string_view word) {
  const bool only_phone_signs = std::all_of(word.begin(), word.end(), [](char c) {
    return is_digit(c) || std::string_view("+-().").find(c) != std::string_view::npos;
  });
  return only_phone_signs && std::any_of(word.begin(), word.end(), is_digit);
}

std::vector<PhoneRun> phone_runs_of(const std::vector<std::string>& words) {
  std::vector<PhoneRun> runs;
  size_t i = 0;
  while (i < words.size()) {
    if (!reads_as_phone_number(words[i])) {
      ++i;
      continue;
    }
    PhoneRun run{i, i, ""};
    for (; i < words.size() && reads_as_phone_number(words[i]); ++i) {
      append_digits(run.digits, words[i]);
    }
    run.end_word = i;
    runs.push_back(std::move(run));
  }
  return runs;
}

bool words_found(const SearchNeedle& needle, size_t first, size_t end, std::string_view text) {
  for (size_t i = first; i < end; ++i) {
    if (!text_holds(text, needle.words[i])) return false;
  }
  return true;
}

// Whether a contact folded into `text` (its fields, each followed by a separator) with the phone
// field `phone` (as stored; read only when the query has a phone run) matches.
bool matches(const SearchNeedle& needle, std::string_view text, std::string_view phone) {
  size_t next = 0;
  for (const PhoneRun& run : needle.phone_runs) {
    if (!words_found(needle, next, run.first_word, text)) return false;
    if (!phone_holds_digits(phone, run.digits) &&
        !words_found(needle, run.first_word, run.end_word, text)) {
      return false;
    }
    next = run.end_word;
  }
  return words_found(needle, next, needle.words.size(), text);
}

// Folds the fields into scratch, each followed by the separator, and matches them.
bool fields_match(const FieldViews& fields, const SearchNeedle& needle, std::string& scratch) {
  scratch.clear();
  for (const std::string_view field : fields) {
    contact::append_search_folded(scratch, field);
    scratch += field_separator;
  }
  return matches(needle, scratch, fields[contacts::phone]);
}

// The fields of `joined`; false unless it is exactly field_count fields each followed by the
// separator (a field that holds the separator itself cannot be told apart).
bool split_joined(std::string_view joined, FieldViews& fields) {
  size_t start = 0;
  for (std::string_view& field : fields) {
    const size_t end = joined.find(joined_field_separator, start);
    if (end == std::string_view::npos) return false;
    field = joined.substr(start, end - start);
    start = end + 1;
  }
  return start == joined.size();
}

// The phone field of `joined`, found from its end (only e-mail follows it); nothing unless the
// fields can be told apart.
std::optional<std::string_view> joined_phone(std::string_view joined, size_t separators) {
  if (separators != contacts::field_count) return std::nullopt;
  const size_t phone_end = joined.rfind(joined_field_separator, joined.size() - 2);
  const size_t phone_start = joined.rfind(joined_field_separator, phone_end - 1) + 1;
  return joined.substr(phone_start, phone_end - phone_start);
}

}  // namespace

// Whether `text` holds `word` (not empty): each place of its first byte found by memchr is
// tested on its second byte before the rest is compared, which over short fields is faster than
// string_view::find and a prepared Boyer-Moore-Horspool search alike.
bool text_holds(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  if (word.size() == 1) return text.find(word.front()) != std::string_view::npos;
  const char* place = text.data();
  const char* const end = text.data() + (text.size() - word.size() + 1);
  while (place < end) {
    place = static_cast<const char*>(std::memchr(place, word[0], static_cast<size_t>(end - place)));
    if (place == nullptr) return false;
    if (place[1] == word[1] && std::memcmp(place + 2, word.data() + 2, word.size() - 2) == 0) {
      return true;
    }
    ++place;
  }
  return false;
}

SearchNeedle make_search_needle(std::string_view query) {
  std::string folded;
  contact::append_search_folded(folded, query);
  SearchNeedle needle;
  needle.words = words_of(folded);
  needle.phone_runs = phone_runs_of(needle.words);
  return needle;
}

std::optional<bool> joined_fields_contain(std::string& joined, const SearchNeedle& needle,
                                          std::string& scratch) {
  // Without the separator in a word, a match lies inside one field; in ASCII, folding is
  // lowering. Lowering, the test for ASCII and the count of separators share one pass.
  const bool word_holds_separator =
      std::any_of(needle.words.begin(), needle.words.end(), [](const std::string& word) {
        return word.find(joined_field_separator) != std::string::npos;
      });
  if (word_holds_separator) return std::nullopt;
  // Only a phone run needs the phone field, and so the count of separators (which costs the
  // lowering pass its speed).
  if (needle.phone_runs.empty()) {
    if (contact::lower_ascii(joined.data(), joined.size()) < 0x80)
      return matches(needle, joined, {});
  } else if (const LoweredJoined lowered = lower_joined(joined); lowered.bits < 0x80) {
    const std::optional<std::string_view> phone = joined_phone(joined, lowered.separators);
    if (!phone) return std::nullopt;
    return matches(needle, joined, *phone);
  }
  FieldViews fields;
  if (!split_joined(joined, fields)) return std::nullopt;
  return fields_match(fields, needle, scratch);
}

bool contact_contains(const contacts::Contact& contact, const SearchNeedle& needle,
                      std::string& scratch) {
  FieldViews fields;
  std::copy(contact.fields.begin(), contact.fields.end(), fields.begin());
  return fields_match(fields, needle, scratch);
}

}  // namespace nw::interchange
