/*
 * Converts between bytes and base64 text. Both directions move the bits through a 32-bit integer,
 * six per digit and eight per byte.
 */
#include "interchange/base64.h"

#include <cstdint>

namespace nw::interchange {

namespace {

int digit_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> base64_decoded(std::string_view text, Base64Blanks blanks) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    if (c == ' ' && blanks == Base64Blanks::skipped) continue;
    const int value = digit_value(c);
    if (value < 0) return std::nullopt;
    // The low `count` bits are still to be given out; older ones drop off the top unused. Fewer
    // than 8 remain after each digit, so one byte per digit is enough.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  // Leftover bits are dropped: "TWE=" holds 18 bits, which give "Ma" and 2 bits over.
  return out;
}

void append_base64(std::string& out, std::string_view bytes) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t k = 0;
  for (; k + 2 < bytes.size(); k += 3) {
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over their
    // neighbours.
    const uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(bytes[k + 1])) << 8 |
                       static_cast<unsigned char>(bytes[k + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += digits[(n >> shift) & 63];
  }
  // One byte left gives two digits and "==", as "M" gives "TQ=="; two give three digits and "=".
  if (k < bytes.size()) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])) << 16;
    if (k + 1 < bytes.size())
      n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[k + 1])) << 8;
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += k + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
    out += '=';
  }
}

}  // namespace nw::interchange
