// UTF-8 validation and the conversion of legacy single-byte text to UTF-8 (see encoding.h).
#include "interchange/encoding.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "interchange/file_text.h"

namespace nw::interchange {
namespace {

// Lists the eight bytes where ISO-8859-15 departs from ISO-8859-1; the rest keep their own number.
// So 0xA4 gives U+20AC, while 0xE9 stays U+00E9.
char32_t iso_8859_15_code(unsigned char byte) {
  switch (byte) {
    case 0xA4:
      return 0x20AC;
    case 0xA6:
      return 0x0160;
    case 0xA8:
      return 0x0161;
    case 0xB4:
      return 0x017D;
    case 0xB8:
      return 0x017E;
    case 0xBC:
      return 0x0152;
    case 0xBD:
      return 0x0153;
    case 0xBE:
      return 0x0178;
    default:
      return byte;
  }
}

char32_t single_byte_code(unsigned char byte, Encoding encoding) {
  if (byte < 0x80) return byte;
  switch (encoding) {
    case Encoding::windows_1252:
      return contact::windows_1252_code(byte);
    case Encoding::iso_8859_15:
      return iso_8859_15_code(byte);
    case Encoding::iso_8859_1:
    case Encoding::utf8:
      break;
  }
  return byte;
}

// Strips separators and lowers ASCII letters, so "ISO-8859-1" becomes "iso88591". The keys
// compared in encoding_named must be spelled in this reduced form.
std::string normalized_name(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

}  // namespace

void append_decoded(std::string& out, std::string_view bytes, Encoding encoding) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[pos]);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++pos;
    } else if (encoding != Encoding::utf8) {
      append_utf8(out, single_byte_code(byte, encoding));
      ++pos;
    } else {
      const Utf8Step step = next_utf8(bytes, pos);
      if (step.length == 0) {
        append_utf8(out, 0xFFFD);
        // Steps over one byte only, so a good character right after a broken sequence survives: E2
        // 82 41 gives U+FFFD twice, then "A".
        ++pos;
      } else {
        out.append(bytes.substr(pos, step.length));
        pos += step.length;
      }
    }
  }
}

namespace {

// True when every byte is ASCII; one pass without a branch a byte, so that it runs many bytes
// at a time.
bool is_ascii(std::string_view text) {
  unsigned all = 0;
  for (const char c : text) all |= static_cast<unsigned char>(c);
  return all < 0x80;
}

// True when a byte is a C0 control or DEL (tab and line breaks among them), told the same way.
bool has_control_or_del(std::string_view text) {
  unsigned found = 0;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    found |= static_cast<unsigned>(code < 0x20) | static_cast<unsigned>(code == 0x7F);
  }
  return found != 0;
}

}  // namespace

void append_as_utf8(std::string& out, std::string_view field, Encoding legacy) {
  if (is_ascii(field) || is_valid_utf8(field)) {
    out.append(field);
  } else {
    append_decoded(out, field, legacy);
  }
}

std::string to_utf8(std::string_view field, Encoding legacy) {
  std::string out;
  append_as_utf8(out, field, legacy);
  return out;
}

EncodingChoice encoding_named(std::string_view name) {
  const std::string key = normalized_name(name);
  if (key == "utf8") return {Encoding::utf8, {}};
  if (key == "windows1252" || key == "cp1252") return {Encoding::windows_1252, {}};
  if (key == "iso88591" || key == "latin1") return {Encoding::iso_8859_1, {}};
  if (key == "iso885915" || key == "latin9") return {Encoding::iso_8859_15, {}};
  return {std::nullopt, "unknown encoding \"" + std::string(name) +
                            "\" (known: utf-8, windows-1252, iso-8859-1, iso-8859-15)"};
}

size_t remove_controls(std::string& text) {
  // Most texts hold no control at all: one pass without a call a byte tells, and only a text
  // with one is rewritten.
  if (!has_control_or_del(text)) return 0;
  return std::erase_if(text, is_unwritable_control);
}

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

namespace {

enum class ByteOrder { little, big };

// The byte order of an input without a byte order mark: the half of its first characters that
// most often holds NUL, when that is most of them and the other half almost never does.
std::optional<ByteOrder> byte_order_from_nuls(std::string_view input) {
  constexpr size_t sample_pairs = 256;
  const size_t pairs = std::min(input.size() / 2, sample_pairs);
  if (pairs == 0) return std::nullopt;
  size_t even = 0;
  size_t odd = 0;
  for (size_t i = 0; i < pairs; ++i) {
    if (input[2 * i] == '\0') ++even;
    if (input[2 * i + 1] == '\0') ++odd;
  }
  // ASCII in little-endian UTF-16 has its NULs at odd offsets. Sixteen such letters give odd 16
  // and even 0, so 32 > 16 and 0 < 16 hold. Exactly half is not enough, and NULs in both halves
  // give no answer.
  if (odd * 2 > pairs && even * 8 < pairs) return ByteOrder::little;
  if (even * 2 > pairs && odd * 8 < pairs) return ByteOrder::big;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> utf16_as_utf8(std::string_view input) {
  std::optional<Utf16Decoder> decoder = Utf16Decoder::for_input(input);
  if (!decoder) return std::nullopt;
  std::string out;
  out.reserve(input.size());
  decoder->append(out, input, true);
  return out;
}

std::optional<Utf16Decoder> Utf16Decoder::for_input(std::string_view first_piece) {
  if (first_piece.starts_with("\xFF\xFE")) return Utf16Decoder(true, 2);
  if (first_piece.starts_with("\xFE\xFF")) return Utf16Decoder(false, 2);
  const std::optional<ByteOrder> order = byte_order_from_nuls(first_piece);
  if (!order) return std::nullopt;
  return Utf16Decoder(*order == ByteOrder::little, 0);
}

void Utf16Decoder::append(std::string& out, std::string_view piece, bool last) {
  const size_t skipped = std::min(skip_, piece.size());
  skip_ -= skipped;
  piece.remove_prefix(skipped);
  std::string joined;
  std::string_view input = piece;
  if (!held_.empty()) {
    joined = std::move(held_) + std::string(piece);
    input = joined;
  }
  held_.clear();
  const auto unit_at = [&](size_t i) {
    const auto a = static_cast<unsigned char>(input[i]);
    const auto b = static_cast<unsigned char>(input[i + 1]);
    return static_cast<char32_t>(little_ ? a | (b << 8) : (a << 8) | b);
  };
  size_t i = 0;
  while (i + 1 < input.size()) {
    const char32_t unit = unit_at(i);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    if (high && i + 3 >= input.size() && !last) break;  // its low half may come next
    i += 2;
    if (high && i + 1 < input.size()) {
      const char32_t low = unit_at(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
  }
  if (!last) held_.assign(input.substr(i));
}

namespace {

// The byte of a single-byte encoding that stands for the code point, or nothing when it has none.
// The upper 128 bytes of an encoding by the code points they stand for, sorted for a search.
using UpperBytes = std::array<std::pair<char32_t, unsigned char>, 128>;

UpperBytes upper_bytes_of(Encoding encoding) {
  UpperBytes bytes{};
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    bytes[byte - 0x80] = {single_byte_code(static_cast<unsigned char>(byte), encoding),
                          static_cast<unsigned char>(byte)};
  }
  std::sort(bytes.begin(), bytes.end());
  return bytes;
}

std::optional<unsigned char> single_byte_of(char32_t code, Encoding encoding) {
  if (code < 0x80) return static_cast<unsigned char>(code);
  static const UpperBytes tables[] = {upper_bytes_of(Encoding::windows_1252),
                                      upper_bytes_of(Encoding::iso_8859_1),
                                      upper_bytes_of(Encoding::iso_8859_15)};
  const UpperBytes& table = tables[encoding == Encoding::windows_1252 ? 0
                                   : encoding == Encoding::iso_8859_1 ? 1
                                                                      : 2];
  const auto found =
      std::lower_bound(table.begin(), table.end(), std::pair<char32_t, unsigned char>{code, 0});
  if (found == table.end() || found->first != code) return std::nullopt;
  return found->second;
}

}  // namespace

size_t append_encoded(std::string& out, std::string_view utf8, Encoding encoding) {
  if (encoding == Encoding::utf8) {
    out.append(utf8);
    return 0;
  }
  size_t replaced = 0;
  for (size_t i = 0; i < utf8.size();) {
    const Utf8Step step = next_utf8(utf8, i);
    const char32_t code = step.length == 0 ? 0xFFFD : step.code;
    i += step.length == 0 ? 1 : step.length;
    if (const std::optional<unsigned char> byte = single_byte_of(code, encoding)) {
      out += static_cast<char>(*byte);
    } else {
      out += '?';
      ++replaced;
    }
  }
  return replaced;
}

}  // namespace nw::interchange
