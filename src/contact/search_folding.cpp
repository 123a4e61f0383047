// The search folding (see search_folding.h).
#include "contact/search_folding.h"

#include <algorithm>

#include "contact/base_letter_table.h"
#include "contact/case_fold_table.h"
#include "contact/utf8.h"

namespace nw::contact {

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

bool is_ascii(std::string_view text) {
  unsigned char bits = 0;
  for (const char c : text) bits |= static_cast<unsigned char>(c);
  return bits < 0x80;
}

namespace {

char32_t simple_fold(char32_t code) {
  const auto found =
      std::lower_bound(case_fold_pairs.begin(), case_fold_pairs.end(), code,
                       [](const CaseFoldPair& pair, char32_t value) { return pair.from < value; });
  return (found != case_fold_pairs.end() && found->from == code) ? found->to : code;
}

// The table's entry for the code point; null when it stays itself.
const BaseLetters* base_letters_of(char32_t code) {
  const auto found =
      std::lower_bound(base_letter_table.begin(), base_letter_table.end(), code,
                       [](const BaseLetters& entry, char32_t value) { return entry.from < value; });
  return found == base_letter_table.end() || found->from != code ? nullptr : &*found;
}

// Appends the code point case-folded and then made its base letters. An accent mark is dropped
// before it is folded: U+0345 (the iota subscript) folds to the letter iota, which a composed
// "ᾳ" never holds.
void append_folded_code(std::string& out, char32_t code) {
  if (const BaseLetters* mark = base_letters_of(code); mark != nullptr && mark->to[0] == 0) return;
  const char32_t folded = simple_fold(code);
  const BaseLetters* found = base_letters_of(folded);
  if (found == nullptr) {
    append_utf8(out, folded);
    return;
  }
  for (const char32_t letter : found->to) {
    if (letter == 0) break;
    append_utf8(out, letter);
  }
}

// Appends UTF-8 text folded; false (with `out` unspecified) when it is not valid UTF-8.
bool append_folded_utf8(std::string& out, std::string_view text) {
  if (is_ascii(text)) {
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
    append_folded_code(out, step.code);
    pos += step.length;
  }
  return true;
}

}  // namespace

void append_search_folded(std::string& out, std::string_view text) {
  const size_t start = out.size();
  if (append_folded_utf8(out, text)) return;
  out.resize(start);
  std::string decoded;
  for (const char byte : text) {
    append_utf8(decoded, windows_1252_code(static_cast<unsigned char>(byte)));
  }
  append_folded_utf8(out, decoded);
}

}  // namespace nw::contact
