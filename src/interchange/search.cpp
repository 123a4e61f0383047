// Case-insensitive substring search (see search.h).
#include "interchange/search.h"

#include <algorithm>
#include <cstddef>

#include "interchange/case_fold_table.h"
#include "interchange/encoding.h"

namespace nw::interchange {
namespace {

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char32_t simple_fold(char32_t code) {
  const auto found =
      std::lower_bound(case_fold_pairs.begin(), case_fold_pairs.end(), code,
                       [](const CaseFoldPair& pair, char32_t value) { return pair.from < value; });
  return (found != case_fold_pairs.end() && found->from == code) ? found->to : code;
}

// Appends a run of bytes lower-cased as ASCII, sized once instead of byte by byte.
void append_ascii_lowered(std::string& out, std::string_view run) {
  const size_t start = out.size();
  out.resize(start + run.size());
  std::transform(run.begin(), run.end(), out.begin() + static_cast<std::ptrdiff_t>(start),
                 ascii_lower);
}

}  // namespace

bool append_case_folded(std::string& out, std::string_view text) {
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

SearchNeedle make_search_needle(std::string_view needle) {
  SearchNeedle result;
  append_ascii_folded(result.ascii_folded, needle);
  // A needle that is not UTF-8 can only meet UTF-8 text in its ASCII form.
  if (!append_case_folded(result.unicode_folded, needle)) {
    result.unicode_folded = result.ascii_folded;
  }
  return result;
}

bool contains_ignoring_case(std::string_view text, const SearchNeedle& needle,
                            std::string& scratch) {
  scratch.clear();
  if (append_case_folded(scratch, text)) {
    return scratch.find(needle.unicode_folded) != std::string::npos;
  }
  scratch.clear();
  append_ascii_folded(scratch, text);
  return scratch.find(needle.ascii_folded) != std::string::npos;
}

bool contact_contains(const contacts::Contact& contact, const SearchNeedle& needle,
                      std::string& scratch) {
  return std::any_of(contact.fields.begin(), contact.fields.end(), [&](const std::string& field) {
    return contains_ignoring_case(field, needle, scratch);
  });
}

}  // namespace nw::interchange
