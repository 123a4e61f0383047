// Case-insensitive substring search (see search.h).
#include "interchange/search.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "interchange/case_fold_table.h"
#include "interchange/encoding.h"

namespace nw::interchange {
namespace {

char32_t simple_fold(char32_t code) {
  const auto found =
      std::lower_bound(case_fold_pairs.begin(), case_fold_pairs.end(), code,
                       [](const CaseFoldPair& pair, char32_t value) { return pair.from < value; });
  return (found != case_fold_pairs.end() && found->from == code) ? found->to : code;
}

// Lower-cases A-Z in place and gives the bitwise or of the bytes (below 0x80 when all are
// ASCII); plain arithmetic on bytes, which the compiler turns into vector instructions.
unsigned char lower_ascii(char* bytes, size_t n) {
  unsigned char bits = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    bits |= c;
    const bool upper = static_cast<unsigned char>(c - 'A') < 26;
    bytes[i] = static_cast<char>(c + (upper ? 'a' - 'A' : 0));
  }
  return bits;
}

// Appends a run of bytes lower-cased as ASCII, sized once instead of byte by byte.
void append_ascii_lowered(std::string& out, std::string_view run) {
  const size_t start = out.size();
  out.append(run);
  lower_ascii(out.data() + start, run.size());
}

bool all_ascii(std::string_view text) {
  unsigned char bits = 0;
  for (const char c : text) bits |= static_cast<unsigned char>(c);
  return bits < 0x80;
}

// Both foldings map A-Z to a-z and no code point folds to an ASCII capital, so a folded needle
// never holds this byte: fields joined by it cannot produce a match that spans two of them.
constexpr char field_separator = 'A';

}  // namespace

bool append_case_folded(std::string& out, std::string_view text) {
  if (all_ascii(text)) {
    append_ascii_lowered(out, text);
    return true;
  }
  size_t pos = 0;
  while (pos < text.size()) {
    size_t ascii_end = pos;
    while (ascii_end < text.size() && static_cast<unsigned char>(text[ascii_end]) < 0x80) {
      ++ascii_end;
    }
    append_ascii_lowered(out, text.substr(pos, ascii_end - pos));
    pos = ascii_end;
    if (pos == text.size()) break;
    const Utf8Step step = next_utf8(text, pos);
    if (step.length == 0) return false;
    append_utf8(out, simple_fold(step.code));
    pos += step.length;
  }
  return true;
}

void append_ascii_folded(std::string& out, std::string_view text) {
  append_ascii_lowered(out, text);
}

SearchNeedle::SearchNeedle(std::string unicode, std::string ascii)
    : unicode_folded(std::move(unicode)),
      ascii_folded(std::move(ascii)),
      unicode_searcher(unicode_folded.begin(), unicode_folded.end()) {}

bool SearchNeedle::found_in(std::string_view folded) const {
  return unicode_folded.empty() ||
         std::search(folded.begin(), folded.end(), unicode_searcher) != folded.end();
}

SearchNeedle make_search_needle(std::string_view needle) {
  std::string ascii;
  append_ascii_folded(ascii, needle);
  // A needle that is not UTF-8 can only meet UTF-8 text in its ASCII form.
  std::string unicode;
  if (!append_case_folded(unicode, needle)) unicode = ascii;
  return SearchNeedle(std::move(unicode), std::move(ascii));
}

bool contains_ignoring_case(std::string_view text, const SearchNeedle& needle,
                            std::string& scratch) {
  scratch.clear();
  if (append_case_folded(scratch, text)) return needle.found_in(scratch);
  scratch.clear();
  append_ascii_folded(scratch, text);
  return scratch.find(needle.ascii_folded) != std::string::npos;
}

std::optional<bool> joined_fields_contain(std::string& joined, const SearchNeedle& needle) {
  // Without the separator in the needle, a match lies inside one field; in ASCII, folding is
  // lowering, and every field is valid UTF-8. Lowering and the test for ASCII share one pass.
  if (needle.unicode_folded.find(joined_field_separator) != std::string::npos) return std::nullopt;
  if (lower_ascii(joined.data(), joined.size()) >= 0x80) return std::nullopt;
  return needle.found_in(joined);
}

// The fields that are valid UTF-8 are folded into one buffer, each followed by the separator,
// and searched at once: one search per contact instead of eight. A field that is not UTF-8 is
// searched on its own, in its ASCII form.
bool contact_contains(const contacts::Contact& contact, const SearchNeedle& needle,
                      std::string& scratch) {
  scratch.clear();
  for (const std::string& field : contact.fields) {
    const size_t start = scratch.size();
    if (append_case_folded(scratch, field)) {
      scratch += field_separator;
      continue;
    }
    scratch.resize(start);
    std::string ascii;
    append_ascii_folded(ascii, field);
    if (ascii.find(needle.ascii_folded) != std::string::npos) return true;
  }
  return needle.found_in(scratch);
}

}  // namespace nw::interchange
